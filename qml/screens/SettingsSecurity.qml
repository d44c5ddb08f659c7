import QtQuick
import Zorv

// The settings' App lock section: signing in by itself on this PC, changing the app password,
// locking at once and signing a wall screen out. It only asks the app lock; the app lock box
// asks for every password.
Section {
    id: section

    // The program's app lock; null leaves every control without a click.
    required property AppLock security

    objectName: "settingsSecurity"
    name: qsTr("App lock")
    about: qsTr("One app password protects actions and saved secrets in every Zorv window on this PC.")

    Block {
        title: qsTr("Access on this PC")

        Line {
            label: qsTr("Sign in automatically on this PC")
            hint: qsTr("When off, Zorv asks for the app password at every start. Locking always requires the password again, even after a restart.")

            Check {
                id: automatic
                objectName: "automaticAppSignIn"
                checked: section.security !== null && section.security.automatic
                enabled: section.security !== null && !section.security.restricted && !section.security.busy
                Accessible.name: qsTr("Sign in automatically on this PC")
                onToggled: {
                    if (checked)
                        section.security.ask("automatic")
                    else
                        section.security.disableAutomatic()
                    checked = Qt.binding(() => section.security !== null && section.security.automatic)
                }
            }
        }

        Line {
            label: qsTr("App password")
            hint: qsTr("Required to unlock, change the password, sign out a wall screen, or export saved secrets.")

            Button {
                objectName: "changeAppPassword"
                text: qsTr("Change password")
                enabled: section.security !== null && !section.security.restricted
                onClicked: section.security.ask("password")
            }
            Button {
                objectName: "lockNow"
                // Not offered while locked: there is nothing more to lock.
                visible: section.security === null || !section.security.locked
                text: qsTr("Lock now")
                enabled: section.security !== null
                onClicked: section.security.lock()
            }
        }

        Line {
            visible: section.security !== null && section.security.wallScreen
            label: qsTr("This PC is a wall screen")
            hint: qsTr("Sign out with the local app password, even when the server is unavailable.")

            Button {
                objectName: "signOutWallScreen"
                text: qsTr("Sign out wall screen")
                onClicked: section.security.ask("endScreen")
            }
        }
    }
}
