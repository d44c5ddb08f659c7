import QtQuick
import Zorv

// The settings' General section: the theme, the release key, what the program does while its
// window is out of sight and whether it starts when the user signs in, each shown as the view
// models hold it and changed straight through them. At a server's wall it first says where
// that server's own settings are.
Section {
    id: section

    required property SettingsView settings
    required property Look look
    required property QtObject session
    property bool atAServersWall: false

    signal pageAsked()

    objectName: "settingsGeneral"
    name: Words.general
    about: Words.generalAbout

    Block {
        objectName: "settingsServer"
        visible: section.atAServersWall
        title: Words.zorvServer

        Line {
            label: Words.theZorvServerAt.arg(section.session && section.session.address ? String(section.session.address) : "")
            hint: Words.managedOnItsPage

            Button {
                objectName: "settingsOpenPage"
                symbol: "external"
                text: Words.openItsPage
                onClicked: section.pageAsked()
            }
        }
    }

    Block {
        title: Words.look

        Line {
            label: Words.theme

            Choice {
                objectName: "themeChoice"
                hint: Words.theme
                width: Math.max(160, Math.ceil(widest) + 44)
                choices: [
                    { value: "dark", label: Words.themeDark },
                    { value: "light", label: Words.themeLight },
                    { value: "system", label: Words.themeAsWindows }
                ]
                value: section.look.theme
                onPicked: value => section.look.choose(value)
            }
        }
    }

    Block {
        title: Words.controlSettings

        Line {
            label: Words.releaseKey
            hint: Words.releaseKeyHelp

            Choice {
                objectName: "releaseKeyChoice"
                hint: Words.releaseKey
                width: Math.max(160, Math.ceil(widest) + 44)
                choices: [
                    { value: "right-ctrl", label: qsTr("Right Ctrl") },
                    { value: "scroll-lock", label: qsTr("Scroll Lock") },
                    { value: "f12", label: qsTr("F12") }
                ]
                value: section.settings.releaseKey
                onPicked: value => section.settings.releaseKey = value
            }
        }
    }

    Block {
        title: Words.whileTheWindowIsOutOfSight

        Line {
            label: Words.keepRunningInTray

            Check {
                objectName: "staysInTray"
                checked: section.settings.staysInTray
                Accessible.name: Words.keepRunningInTray
                onToggled: section.settings.staysInTray = checked
            }
        }

        Line {
            label: Words.tellMeNews

            Check {
                objectName: "tellsNews"
                checked: section.settings.tellsNews
                Accessible.name: Words.tellMeNews
                onToggled: section.settings.tellsNews = checked
            }
        }
    }

    Block {
        title: Words.windows

        Line {
            label: Words.startWithWindows

            Check {
                objectName: "startsWithWindows"
                checked: section.settings.startsWithWindows
                Accessible.name: Words.startWithWindows
                onToggled: section.settings.startsWithWindows = checked
            }
        }

        Line {
            objectName: "settingsProblem"
            visible: section.settings.problem !== ""
            label: section.settings.problem
            tone: "bad"
        }
    }
}
