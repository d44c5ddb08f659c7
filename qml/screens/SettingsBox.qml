import QtQuick
import Zorv

// The program's settings in one box over a wall window: the sections listed for what the
// window shows, in their groups, at the side (in a narrow window, in a row above), and the one
// chosen beside them. The box holds still whatever a section holds; it opens where it was left
// and closes when its window comes to show another wall.
Dialog {
    id: box

    required property SettingsView settings
    required property Look look
    required property OwnKvmsView kvms
    required property AboutModel about
    required property QtObject session
    // Its KVMs section offers Add KVMs.
    property bool addOffered: true

    readonly property bool locked: settings.security !== null && settings.security.restricted
    readonly property string shows: session === null || session.stage !== "wall" ? "none"
                                  : session.ownWall ? "pc"
                                  : session.manages && !locked ? "managed" : "server"
    property string listedFor: "none"
    // The box has been about to show once: until then no section is made.
    property bool shownOnce: false
    property string current
    readonly property bool narrow: (parent ? parent.width : 1280) < Theme.narrowWindow
    readonly property bool inSight: inside.Window.window !== null && inside.Window.window.visibility !== Window.Hidden
                                    && inside.Window.window.visibility !== Window.Minimized
    readonly property string unsavedEdit: current === "actions" && shown.item !== null && shown.item.unsavedTitle !== undefined
                                          ? shown.item.unsavedTitle : ""
    readonly property var names: ({
        kvms: { name: Words.kvms, icon: "grid" },
        files: { name: Words.exportAndImport, icon: "archive" },
        actions: { name: qsTr("Saved actions"), icon: "command" },
        security: { name: qsTr("App lock"), icon: "lock" },
        general: { name: Words.general, icon: "sliders" },
        video: { name: Words.video, icon: "zap" },
        updates: { name: qsTr("Updates"), icon: "download" },
        alerts: { name: qsTr("Alerts and incidents"), icon: "alert" },
        about: { name: Words.about, icon: "info" }
    })
    readonly property var headings: ({ pc: Words.thisPcsWall, server: Words.theServersWall, program: Words.thisProgram })

    signal addAsked()
    signal exportAsked()
    signal importAsked()
    // The server's wall as a file, from its Export and import section.
    signal serverExportAsked()
    signal serverImportAsked()
    signal editAsked(string machine)
    signal removeAsked(string machine)
    signal closedForAnotherWall()

    function choose(key) {
        current = key
        settings.show(key)
    }

    title: Words.settings
    padding: 1
    width: parent ? Math.min(1080, parent.width - 24) : 1080
    height: parent ? Math.min(780, parent.height - 24) : 780

    onAboutToShow: {
        shownOnce = true
        settings.lookAgain()
        listedFor = shows
        current = settings.opensAt(listedFor)
        if (shown.item !== null && shown.item.shape === "section")
            shown.item.flickable.contentY = 0
    }
    onOpened: sections.takeKeyboard(false)
    onClosed: settings.closed()
    onShowsChanged: {
        if (!visible || shows === listedFor)
            return
        if (listedFor === "server" && shows === "managed") {
            listedFor = "managed"
            return
        }
        close()
        closedForAnotherWall()
    }

    Item {
        id: inside
        implicitWidth: box.availableWidth
        implicitHeight: box.height - box.implicitHeaderHeight - box.topPadding - box.bottomPadding

        Rectangle {
            id: aside
            width: box.narrow ? inside.width : 212
            height: box.narrow ? sections.implicitHeight + 1 : inside.height
            color: Theme.inset

            Rectangle {
                x: box.narrow ? 0 : aside.width - 1
                y: box.narrow ? aside.height - 1 : 0
                width: box.narrow ? aside.width : 1
                height: box.narrow ? 1 : aside.height
                color: Theme.line
            }

            SectionList {
                id: sections
                objectName: "settingsSections"
                width: box.narrow ? aside.width : aside.width - 1
                height: box.narrow ? aside.height - 1 : aside.height
                inRow: box.narrow
                current: box.current
                groups: box.settings.sectionsFor(box.listedFor).map(group => ({
                    title: box.headings[group.group] !== undefined ? box.headings[group.group] : "",
                    sections: group.sections.map(key => ({
                        key: key,
                        name: box.names[key] !== undefined ? box.names[key].name : key,
                        icon: box.names[key] !== undefined ? box.names[key].icon : ""
                    }))
                }))
                onChosen: key => box.choose(key)
            }
        }

        Loader {
            id: shown
            objectName: "settingsShown"
            active: box.shownOnce
            x: box.narrow ? 0 : aside.width
            y: box.narrow ? aside.height : 0
            width: inside.width - x
            height: inside.height - y
            sourceComponent: box.current === "kvms" ? kvmsSection
                           : box.current === "actions" ? actionsSection
                           : box.current === "security" ? securitySection
                           : box.current === "files" ? (box.listedFor === "managed" ? serverFilesSection : filesSection)
                           : box.current === "alerts" ? alertsSection
                           : box.current === "updates" ? updatesSection
                           : box.current === "about" ? aboutSection
                           : box.current === "video" ? videoSection
                           : generalSection
        }
    }

    Component {
        id: kvmsSection
        SettingsKvms {
            kvms: box.kvms
            shown: box.visible && box.inSight
            addOffered: box.addOffered
            changeOffered: !box.locked
            onAddAsked: box.addAsked()
            onEditAsked: machine => box.editAsked(machine)
            onRemoveAsked: machine => box.removeAsked(machine)
            onKeyboardToTheList: sections.takeKeyboard(false)
        }
    }
    Component {
        id: filesSection
        SettingsFiles {
            allowed: !box.locked
            onExportAsked: box.exportAsked()
            onImportAsked: box.importAsked()
        }
    }
    Component {
        id: serverFilesSection
        SettingsServerFiles {
            onExportAsked: box.serverExportAsked()
            onImportAsked: box.serverImportAsked()
        }
    }
    Component {
        id: generalSection
        SettingsGeneral {
            settings: box.settings
            look: box.look
            session: box.session
            atAServersWall: box.listedFor === "server" || box.listedFor === "managed"
            onPageAsked: box.session.openPage()
        }
    }
    Component {
        id: videoSection
        SettingsVideo {
            settings: box.settings
        }
    }
    Component {
        id: alertsSection
        SettingsAlerts {
            alerts: box.settings.alerts
            settings: box.settings
        }
    }
    Component {
        id: updatesSection
        SettingsUpdates {
            updates: box.settings.updates
            version: box.about.version
        }
    }
    Component {
        id: actionsSection
        SettingsActions {
            actions: box.settings.savedActions
            shown: box.visible && box.inSight
        }
    }
    Component {
        id: securitySection
        SettingsSecurity {
            security: box.settings.security
        }
    }
    Component {
        id: aboutSection
        SettingsAbout {
            program: box.about
        }
    }
}
