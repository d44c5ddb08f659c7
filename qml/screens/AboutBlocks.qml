pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// What the program is, under which licence, where its source and its local reports are, and
// the libraries it ships with: the About box and the settings' About section show it alike.
Column {
    id: blocks

    required property AboutModel about
    readonly property string shape: "blocks"

    width: parent ? parent.width : 0
    spacing: 24

    Block {
        Line {
            objectName: "aboutProgram"
            label: Words.appName
            hint: Words.whatThisProgramIs
            value: Words.version.arg(blocks.about.version)
        }
    }

    Block {
        title: Words.whereToFindIt

        Line {
            label: Words.zorvSite
            hint: Words.website
        }
        Line {
            objectName: "aboutSource"
            label: Words.itsSource
            hint: blocks.about.source
        }
    }

    Block {
        objectName: "aboutLicence"
        title: Words.licence
        text: blocks.about.licenceTold
    }

    Block {
        title: qsTr("Diagnostics")
        visible: blocks.about.diagnosticsAvailable || blocks.about.diagnosticsNote !== ""
                 || blocks.about.libraryCaches !== ""

        // A folder that was refused is not offered to be opened: what is not kept says why.
        Line {
            objectName: "aboutDiagnostics"
            label: qsTr("Local reports")
            hint: blocks.about.diagnosticsProblem !== "" ? blocks.about.diagnosticsProblem
                : blocks.about.diagnosticsNote !== "" ? blocks.about.diagnosticsNote
                : qsTr("Crash summaries and video diagnostics stay on this PC. Nothing is uploaded automatically.")
            tone: blocks.about.diagnosticsProblem !== "" || blocks.about.diagnosticsNote !== "" ? "bad" : ""
            // Read out as the words it shows, as a screen reader reads a line of text.
            Accessible.role: Accessible.StaticText
            Accessible.name: hint
            Accessible.description: label

            Button {
                objectName: "openDiagnostics"
                visible: blocks.about.diagnosticsAvailable
                text: qsTr("Open folder")
                onClicked: blocks.about.openDiagnostics()
            }
        }

        // Where the libraries keep their caches when the user's cache folder was refused.
        Line {
            objectName: "aboutLibraryCaches"
            visible: blocks.about.libraryCaches !== ""
            label: qsTr("Libraries' caches")
            hint: blocks.about.libraryCaches
            Accessible.role: Accessible.StaticText
            Accessible.name: hint
            Accessible.description: label
        }
    }

    Block {
        objectName: "aboutLibraries"
        title: Words.runsOn
        // The libraries are read once, as the first list of them shows (in whichever window):
        // asking their versions starts GStreamer, which nothing before needs.
        onVisibleChanged: if (visible) blocks.about.readLibraries()
        Component.onCompleted: if (visible) blocks.about.readLibraries()

        Repeater {
            model: blocks.about

            delegate: Rectangle {
                id: library

                required property int index
                required property string name
                required property string version
                required property string licence
                required property string source

                objectName: "aboutLibrary"
                width: parent ? parent.width : 0
                implicitHeight: Math.max(first.implicitHeight, second.implicitHeight, third.implicitHeight) + 20
                color: "transparent"
                Accessible.role: Accessible.Row
                Accessible.name: [name, Words.sourceAt.arg(source), version, licence].join("\n")

                Rectangle {
                    visible: library.index > 0
                    width: parent.width
                    height: 1
                    color: Theme.line
                }
                Column {
                    id: first
                    x: 14
                    y: 10
                    width: (library.width - 28) * 0.5 - 8
                    spacing: 2

                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        text: library.name
                        elide: Text.ElideRight
                        color: Theme.text
                        font.family: Application.font.family
                        font.pixelSize: Theme.textSize
                        font.weight: Font.Medium
                    }
                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        text: Words.sourceAt.arg(library.source)
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: Theme.muted
                        font.family: Application.font.family
                        font.pixelSize: Theme.smallSize
                    }
                }
                Text {
                    id: second
                    x: 14 + (library.width - 28) * 0.5
                    y: 10
                    width: (library.width - 28) * 0.2
                    textFormat: Text.PlainText
                    text: library.version
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                }
                Text {
                    id: third
                    x: 14 + (library.width - 28) * 0.7 + 8
                    y: 10
                    width: (library.width - 28) * 0.3 - 8
                    textFormat: Text.PlainText
                    text: library.licence
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                }
            }
        }
    }

    Footnote {
        text: Words.theseLibraries
    }
}
