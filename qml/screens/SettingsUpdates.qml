import QtQuick
import Zorv

// The settings' Updates section: the version that runs here and, where this build has an
// updater, its last check, automatic checks, and checking for, downloading and installing a
// new version. A build without one says so and offers nothing to do.
Section {
    id: section

    // The update state and its operations; null in a build without an updater.
    required property QtObject updates
    // The version that runs here, for a build without an updater.
    property string version

    readonly property bool there: updates !== null

    objectName: "settingsUpdates"
    name: qsTr("Updates")
    about: there && updates.showsFile ? qsTr("Check for a new version of Zorv. You choose when to download it, and unpack it yourself.")
         : there && updates.restarts ? qsTr("Check for a new version of Zorv. You choose when to download it, and when Zorv restarts to install it.")
         : qsTr("Check for a new version of Zorv. You choose when to download and install it.")
    does: Button {
        objectName: "checkForUpdates"
        visible: section.there
        enabled: section.there && section.updates.canCheck
        text: qsTr("Check for updates")
        onClicked: section.updates.check()
    }

    Block {
        title: qsTr("This version")

        Line {
            label: qsTr("Installed version")
            value: section.there ? section.updates.currentVersion : section.version
        }
        Line {
            visible: section.there
            label: qsTr("Last successful check")
            value: section.there ? section.updates.lastChecked : qsTr("Never")
        }
        Line {
            visible: section.there
            label: qsTr("Check automatically")
            hint: qsTr("At startup and once a day while Zorv is running. Installation always waits for you.")

            Check {
                id: automatic
                objectName: "checkUpdatesAutomatically"
                enabled: section.there
                checked: section.there && section.updates.automatic
                Accessible.name: qsTr("Check automatically")
                onToggled: {
                    section.updates.automatic = checked
                    checked = Qt.binding(() => section.there && section.updates.automatic)
                }
            }
        }
    }

    Block {
        title: qsTr("Update status")

        Line {
            objectName: "afterSetup"
            visible: section.there && section.updates.afterSetup !== ""
            label: section.there ? section.updates.afterSetup : ""
            tone: section.there && section.updates.afterSetupWentWrong ? "bad" : ""
        }
        Line {
            objectName: "updateStatus"
            label: section.there ? section.updates.status : qsTr("Updates are not available for this build.")
            hint: section.there ? section.updates.details : ""

            Button {
                objectName: "downloadUpdate"
                visible: section.there && section.updates.canDownload
                text: qsTr("Download update")
                onClicked: section.updates.download()
            }
            Button {
                objectName: "installUpdate"
                visible: section.there && section.updates.ready && !section.updates.showsFile
                text: section.there && section.updates.restarts ? qsTr("Install and restart") : qsTr("Install update...")
                onClicked: section.updates.install()
            }
            Button {
                objectName: "showUpdate"
                visible: section.there && section.updates.ready && section.updates.showsFile
                text: qsTr("Show the verified file")
                onClicked: section.updates.showFile()
            }
            Button {
                objectName: "cancelUpdate"
                visible: section.there && (section.updates.busy || section.updates.ready)
                text: section.there && section.updates.ready ? qsTr("Later") : qsTr("Cancel")
                onClicked: section.updates.cancel()
            }
        }
        Line {
            visible: section.there && section.updates.ready && section.updates.restarts
            label: qsTr("Zorv closes to install it")
            hint: qsTr("Zorv Setup installs the update into the folder Zorv runs from, and starts Zorv again. Finish control, actions and file transfers in every window first. Your machines and settings stay on this PC.")
        }
        Line {
            visible: section.there && section.updates.ready && section.updates.showsFile
            label: qsTr("Unpack it into a new folder")
            hint: qsTr("Quit Zorv from its tray, unpack the file into a folder of your choice, and start Zorv from there. Your machines and settings stay on this PC.")
        }
        Line {
            visible: section.there && section.updates.notes !== ""
            label: qsTr("What's new")
            hint: section.there ? section.updates.notes : ""
        }
        Line {
            visible: section.there && section.updates.problem !== ""
            label: section.there ? section.updates.problem : ""
            tone: "bad"
            // What went wrong is read out as it comes, as a screen reader reads an alert.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: label
        }
    }
}
