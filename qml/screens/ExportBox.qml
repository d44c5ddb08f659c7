import QtQuick
import Zorv

// The box in which whoever manages a Zorv server's wall has that wall written to a file: what
// the file is to hold, a passphrase for it or none, and the user's own password once more. The
// server makes the file and the window's files view keeps it where the user chooses; the box
// only collects what is asked and shows what comes of it. Closed, it keeps nothing and gives up
// a request under way.
Dialog {
    id: box

    required property FilesView files
    required property ActionsView actions

    readonly property real room: Math.max(80, (parent ? parent.height : 600) - 24 - 56 - 36 - 14 - Theme.controlHeight
                                               - (problem.visible ? problem.height + 14 : 0))

    component Part: Check {
        required property var modelData
        readonly property string key: modelData.key

        objectName: "exportPart-" + key
        width: parent ? parent.width : 0
        text: modelData.label
        checked: true
    }

    // Scrolls the list so that the line, its label included, is seen.
    function show(line) {
        const top = line.mapToItem(asked, 0, 0).y + asked.y
        const bottom = top + line.height
        if (top < list.contentY)
            list.contentY = Math.max(0, top - 6)
        else if (bottom > list.contentY + list.height)
            list.contentY = Math.min(list.contentHeight - list.height, bottom - list.height + 6)
    }

    function wanted() {
        const keys = []
        for (let i = 0; i < ticks.count; ++i) {
            const tick = ticks.itemAt(i)
            if (tick !== null && tick.checked)
                keys.push(tick.key)
        }
        return keys
    }

    function send() {
        passphrase.conceal()
        own.conceal()
        files.exportWall(wanted(), passphrase.text, own.text)
    }

    title: Words.exportToAFile
    width: parent ? Math.min(520, parent.width - 24) : 520
    closesBeside: !files.busy

    onAboutToShow: {
        for (let i = 0; i < ticks.count; ++i) {
            const tick = ticks.itemAt(i)
            if (tick !== null)
                tick.checked = true
        }
    }
    onOpened: passphrase.takeFocus()
    onClosed: {
        passphrase.text = ""
        own.text = ""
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

        Flickable {
            id: list
            objectName: "exportAsked"
            width: parent.width
            height: Math.min(asked.height + 8, box.room)
            contentHeight: asked.height + 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            onHeightChanged: {
                if (own.hasKeyboard)
                    box.show(own)
                else if (passphrase.hasKeyboard)
                    box.show(passphrase)
            }

            Column {
                id: asked
                objectName: "asked"
                x: 4
                y: 4
                width: list.width - 14
                spacing: 14
                enabled: !box.files.busy

                Column {
                    width: parent.width
                    spacing: 4

                    Repeater {
                        id: ticks
                        model: box.files.partsOfAFile()
                        delegate: Part {}
                    }
                }
                Column {
                    width: parent.width
                    spacing: 4

                    Field {
                        id: passphrase
                        objectName: "exportPassphrase"
                        width: parent.width
                        label: Words.passphraseForTheFile
                        secret: true
                        onHasKeyboardChanged: {
                            if (hasKeyboard)
                                box.show(passphrase)
                        }
                        onAccepted: own.takeFocus()
                    }
                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.muted
                        font.family: Application.font.family
                        font.pixelSize: Theme.smallSize
                        text: Words.whatAPassphraseDoes
                    }
                }
                Field {
                    id: own
                    objectName: "exportPassword"
                    width: parent.width
                    label: Words.yourPassword
                    secret: true
                    onHasKeyboardChanged: {
                        if (hasKeyboard)
                            box.show(own)
                    }
                    onAccepted: box.send()
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.muted
                    font.family: Application.font.family
                    font.pixelSize: Theme.smallSize
                    text: Words.whatIsInNoFile
                }
            }
        }

        Text {
            id: problem
            objectName: "exportProblem"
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
                    objectName: "exportCancel"
                    text: Words.cancel
                    onClicked: box.close()
                }
                Button {
                    objectName: "exportSave"
                    primary: true
                    text: Words.saveDots
                    enabled: !box.files.busy
                    onClicked: box.send()
                }
            }
        }
    }

    ScrollMark {
        objectName: "exportScrollMark"
        flickable: list
    }
}
