pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// Keys of one's own choosing, pressed together on a machine: any of the held keys and at
// most one other key. The actions view says whether the combination can be sent.
Dialog {
    id: box

    required property ActionsView actions
    readonly property var form: actions.form
    readonly property bool there: form.kind === "keys"
    property var held: ({})
    property string other: ""
    readonly property string chosen: {
        const codes = []
        for (const entry of actions.heldKeys) {
            if (held[entry.value] === true)
                codes.push(entry.value)
        }
        if (other !== "")
            codes.push(other)
        return codes.join(",")
    }

    title: Words.sendKeys
    width: parent ? Math.min(520, parent.width - 24) : 520

    onThereChanged: there ? open() : close()
    onAboutToShow: {
        held = ({})
        other = ""
    }
    onClosed: {
        if (there)
            actions.closeForm()
    }

    Column {
        width: box.availableWidth
        spacing: 14

        Text {
            width: parent.width
            textFormat: Text.PlainText
            text: Words.pressedTogether
            color: Theme.muted
            font.pixelSize: Theme.textSize
            wrapMode: Text.WordWrap
        }

        Flow {
            width: parent.width
            spacing: 8

            Repeater {
                model: box.actions.heldKeys

                Chip {
                    required property var modelData

                    objectName: "held:" + modelData.value
                    text: modelData.label
                    on: box.held[modelData.value] === true
                    onClicked: {
                        const next = Object.assign({}, box.held)
                        next[modelData.value] = !on
                        box.held = next
                    }
                }
            }

            Choice {
                objectName: "otherKey"
                hint: Words.key
                choices: box.actions.otherKeys
                value: box.other
                onPicked: value => box.other = value
            }

            Rectangle {
                width: chosenText.implicitWidth + 16
                height: Theme.controlHeight
                radius: 3
                color: Theme.inset
                border.width: 1
                border.color: Theme.line

                Text {
                    id: chosenText
                    objectName: "keysChosen"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: box.chosen === "" ? Words.nothingChosen : box.actions.read(box.chosen)
                    color: box.chosen === "" ? Theme.muted : Theme.text
                    font.pixelSize: Theme.smallSize
                }
            }
        }

        Text {
            objectName: "keysProblem"
            width: parent.width
            visible: text !== ""
            textFormat: Text.PlainText
            text: box.form.problem ?? ""
            color: Theme.bad
            font.pixelSize: Theme.textSize
            wrapMode: Text.WordWrap
        }

        Item {
            width: parent.width
            height: Theme.controlHeight

            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    objectName: "keysCancel"
                    text: Words.cancel
                    onClicked: box.actions.closeForm()
                }
                Button {
                    objectName: "keysContinue"
                    primary: true
                    text: Words.carryOn
                    onClicked: box.actions.sendKeys(box.chosen)
                }
            }
        }
    }
}
