pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// What the program is, under which licence, where its source and its local reports are, and
// the libraries it ships with: the About box and the settings' About section show it alike.
Column {
    id: blocks

    required property AboutModel about
    readonly property string shape: "blocks"

    // One line of a block: its label with a hint under it at the left, a value or controls at
    // the right.
    component Line: Rectangle {
        id: line

        property string label
        property string hint
        property string value
        property string tone
        default property alias does: controls.data

        width: parent ? parent.width : 0
        implicitHeight: Math.max(58, words.implicitHeight + 24, controls.implicitHeight + 24)
        color: "transparent"

        Column {
            id: words
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: right.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: line.label
                wrapMode: Text.Wrap
                color: line.tone === "bad" ? Theme.bad : Theme.text
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                visible: text !== ""
                textFormat: Text.PlainText
                text: line.hint
                wrapMode: Text.Wrap
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.smallSize
            }
        }

        Item {
            id: right
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(420, Math.max(valueText.visible ? valueText.implicitWidth : 0, controls.implicitWidth))
            height: Math.max(valueText.implicitHeight, controls.implicitHeight)

            Text {
                id: valueText
                anchors.right: parent.right
                width: parent.width
                visible: line.value !== ""
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: line.value
                wrapMode: Text.Wrap
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
            }
            Row {
                id: controls
                anchors.right: parent.right
                spacing: 8
            }
        }
    }

    // A block: a small heading over a frame of lines, or over a text to read.
    component Block: Column {
        id: block

        property string title
        property string text
        default property alias lines: frame.data

        width: parent ? parent.width : 0
        spacing: 8

        Text {
            visible: block.title !== ""
            textFormat: Text.PlainText
            text: block.title
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.headingSize
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.9
        }
        Text {
            width: Math.min(640, block.width)
            visible: block.text !== ""
            textFormat: Text.PlainText
            text: block.text
            wrapMode: Text.WordWrap
            color: Theme.text
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
        }
        Rectangle {
            width: block.width
            visible: block.text === ""
            implicitHeight: frame.implicitHeight
            radius: Theme.radius + 2
            color: "transparent"
            border.width: 1
            border.color: Theme.lineStrong

            Column {
                id: frame
                width: parent.width
            }
        }
    }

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
        Rectangle {
            width: parent ? parent.width : 0
            height: 1
            color: Theme.line
        }
        Line {
            objectName: "aboutSource"
            label: Words.itsSource
            hint: blocks.about.source
        }
    }

    Block {
        title: Words.licence
        text: blocks.about.licence
    }

    Block {
        title: qsTr("Diagnostics")
        visible: blocks.about.diagnosticsAvailable

        Line {
            objectName: "aboutDiagnostics"
            label: qsTr("Local reports")
            hint: blocks.about.diagnosticsProblem !== "" ? blocks.about.diagnosticsProblem
                : qsTr("Crash summaries and video diagnostics stay on this PC. Nothing is uploaded automatically.")
            tone: blocks.about.diagnosticsProblem !== "" ? "bad" : ""

            Button {
                objectName: "openDiagnostics"
                text: qsTr("Open folder")
                onClicked: blocks.about.openDiagnostics()
            }
        }
    }

    Block {
        objectName: "aboutLibraries"
        title: Words.runsOn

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

    Column {
        width: blocks.width
        spacing: 12

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.line
        }
        Text {
            width: Math.min(640, parent.width)
            textFormat: Text.PlainText
            text: Words.theseLibraries
            wrapMode: Text.WordWrap
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
        }
    }
}
