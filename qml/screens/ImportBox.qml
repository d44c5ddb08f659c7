import QtQuick
import Zorv

// The box in which a Zorv server's wall takes in a file, step by step: a file is chosen, the
// server reads it, the box shows what it holds part by part (each device and saved action by
// itself, what a saved action types only on request), and the server takes in the ticked parts.
// A part that would replace settings begins unticked. While the server takes the file in, the
// box cannot be closed from within. Closed, it keeps neither the file nor the passphrase.
Dialog {
    id: box

    required property FilesView files
    required property ActionsView actions

    readonly property real room: Math.max(40, (parent ? parent.height : 600) - 24 - 56 - 36 - choosing.height - 14
                                               - (passphrase.visible ? passphrase.height + 14 : 0)
                                               - (problem.visible ? problem.height + 14 : 0)
                                               - 14 - Theme.controlHeight)

    component Part: Column {
        id: row

        required property var modelData
        readonly property string key: modelData.key
        readonly property bool ticked: tick.checked && tick.enabled

        width: parent ? parent.width : 0
        spacing: 3

        Check {
            id: tick
            objectName: "importPart-" + row.key
            width: parent.width
            text: row.modelData.label
            enabled: row.modelData.can
            checked: row.modelData.ticked
        }
        Text {
            x: 24
            width: row.width - 24
            visible: text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.smallSize
            text: row.modelData.hint
        }
        Repeater {
            model: row.modelData.lines
            delegate: Column {
                id: entry

                required property var modelData
                property bool shown: false

                x: 24
                width: row.width - 24
                spacing: 2

                Text {
                    objectName: "importLine"
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.smallSize
                    text: entry.modelData.text
                }
                Button {
                    objectName: "importShowTyped"
                    visible: entry.modelData.typed !== ""
                    ghost: true
                    text: entry.shown ? Words.hideIt : Words.showWhatItTypes
                    onClicked: entry.shown = !entry.shown
                }
                Note {
                    objectName: "importTyped"
                    width: parent.width
                    visible: entry.shown
                    code: true
                    text: entry.modelData.typed
                }
            }
        }
    }

    function wanted() {
        const keys = []
        for (let i = 0; i < found.count; ++i) {
            const part = found.itemAt(i)
            if (part !== null && part.ticked)
                keys.push(part.key)
        }
        return keys
    }

    function read() {
        passphrase.conceal()
        files.readFile(passphrase.text)
    }

    title: Words.importFromAFile
    width: parent ? Math.min(620, parent.width - 24) : 620
    canClose: !files.taking
    closesBeside: !files.busy

    onClosed: {
        passphrase.text = ""
        files.reset()
    }

    Connections {
        target: box.files
        function onDone(said, good) {
            if (!box.visible)
                return
            box.close()
            box.actions.tell(said, good)
        }
    }

    Column {
        width: box.availableWidth
        spacing: 14

        Column {
            id: choosing
            width: parent.width
            spacing: 4

            Row {
                width: parent.width
                spacing: 10

                Button {
                    id: choose
                    objectName: "importChoose"
                    text: Words.chooseAFile
                    enabled: !box.files.busy
                    onClicked: box.files.chooseFile()
                }
                Text {
                    objectName: "importFileName"
                    width: parent.width - choose.width - 10
                    height: choose.height
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    text: box.files.fileName
                }
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.smallSize
                text: Words.aFileZorvExported
            }
        }

        Field {
            id: passphrase
            objectName: "importPassphrase"
            width: parent.width
            label: Words.passphraseOfTheFile
            secret: true
            visible: box.files.sealed
            enabled: !box.files.busy
            onTextChanged: box.files.readAnew()
            onAccepted: {
                if (!box.files.wasRead)
                    box.read()
            }
        }

        Flickable {
            id: list
            objectName: "importFound"
            width: parent.width
            height: Math.min(rows.height, box.room)
            contentHeight: rows.height
            visible: box.files.wasRead
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: rows
                width: list.width - 10
                spacing: 10

                Text {
                    objectName: "importAbout"
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.muted
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    text: box.files.about
                }
                Note {
                    objectName: "importPlainSecrets"
                    width: parent.width
                    visible: box.files.plainSecrets
                    tone: "warn"
                    text: Words.thisFileHoldsPasswordsInPlainText
                }
                Repeater {
                    id: found
                    model: box.files.parts
                    delegate: Part {}
                }
                Text {
                    objectName: "importNothing"
                    width: parent.width
                    visible: found.count === 0
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    text: Words.nothingInThisFileToTakeIn
                }
                Note {
                    objectName: "importLeftOut"
                    width: parent.width
                    visible: text !== ""
                    tone: "warn"
                    text: box.files.leftOut
                }
            }
        }

        Text {
            id: problem
            objectName: "importProblem"
            width: parent.width
            visible: text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.bad
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            text: box.files.problem
        }

        Item {
            width: parent.width
            height: Theme.controlHeight

            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    objectName: "importCancel"
                    text: Words.cancel
                    enabled: box.canClose
                    onClicked: box.close()
                }
                Button {
                    objectName: "importRead"
                    primary: true
                    text: Words.readTheFile
                    visible: !box.files.wasRead
                    enabled: !box.files.busy
                    onClicked: box.read()
                }
                Button {
                    objectName: "importTake"
                    primary: true
                    text: Words.takeIn
                    visible: box.files.wasRead && box.files.canTake
                    enabled: !box.files.busy
                    onClicked: {
                        passphrase.conceal()
                        box.files.takeIn(box.wanted(), passphrase.text)
                    }
                }
            }
        }
    }

    ScrollMark {
        objectName: "importScrollMark"
        flickable: list
    }
}
