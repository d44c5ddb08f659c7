import QtQuick
import Zorv

// A text to type on a machine as if on its keyboard, with Enter afterwards or not. The actions
// view checks it and asks about it once more before anything is typed.
Dialog {
    id: box

    required property ActionsView actions
    readonly property var form: actions.form
    readonly property bool there: form.kind === "text"
    readonly property bool unsaved: opened && words.text !== ""

    title: Words.typeText
    width: parent ? Math.min(520, parent.width - 24) : 520

    onThereChanged: {
        if (there) {
            open()
            return
        }
        words.text = ""
        close()
    }
    onAboutToShow: enterAfter.checked = true
    onOpened: Qt.callLater(words.takeFocus)
    onClosed: {
        words.text = ""
        if (there)
            actions.closeForm()
    }

    Connections {
        target: box.actions
        function onClipboardLoaded(text) {
            if (!box.opened)
                return
            words.text = text
            enterAfter.checked = false
            words.takeFocus()
        }
    }

    Column {
        id: column

        readonly property bool windowShown: Window.window === null
                                            || (Window.window.visible && Window.window.visibility !== Window.Minimized)

        width: box.availableWidth
        spacing: 14

        onWindowShownChanged: {
            if (!windowShown && box.there)
                box.actions.closeForm()
        }

        TextBox {
            id: words
            width: parent.width
            label: Words.text
            placeholder: "ipconfig /all"
            hint: Words.typedAsOnItsKeyboard
            most: 2000
            sensitive: true
        }

        Button {
            objectName: "loadClipboard"
            text: qsTr("Paste from clipboard")
            enabled: box.actions.allowed && !box.actions.busy
            onClicked: box.actions.loadClipboard()
        }

        Check {
            id: enterAfter
            objectName: "pressEnter"
            text: Words.pressEnterAfterwards
            checked: true
        }

        Text {
            objectName: "textProblem"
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
                    objectName: "textCancel"
                    text: Words.cancel
                    onClicked: box.actions.closeForm()
                }
                Button {
                    objectName: "textContinue"
                    primary: true
                    text: Words.carryOn
                    onClicked: box.actions.typeText(words.text, enterAfter.checked)
                }
            }
        }
    }
}
