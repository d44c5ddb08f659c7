import QtQuick
import QtQuick.Templates as T
import Zorv

// The labelled one-line input of the forms. A secret field masks what is typed and has an
// eye that puts it on show; it is masked again when the field goes out of sight, when
// secret changes, and by the form as it sends (conceal()).
Column {
    id: field

    property string label
    property alias text: input.text
    property alias placeholder: input.placeholderText
    property alias validator: input.validator
    property bool secret: false
    property bool shown: false
    readonly property bool hasKeyboard: input.activeFocus

    signal accepted()
    signal edited()

    function takeFocus() {
        input.forceActiveFocus()
    }

    function conceal() {
        shown = false
    }

    spacing: 6

    onVisibleChanged: {
        if (!visible)
            conceal()
    }
    onSecretChanged: conceal()

    Text {
        textFormat: Text.PlainText
        text: field.label
        color: Theme.text
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        font.weight: Font.Medium
    }

    T.TextField {
        id: input
        objectName: "line"
        width: field.width
        implicitHeight: 34
        leftPadding: 10
        rightPadding: field.secret ? eye.width + 4 : 10
        verticalAlignment: TextInput.AlignVCenter
        color: Theme.text
        placeholderTextColor: Theme.muted
        selectionColor: Theme.accent
        selectedTextColor: Theme.textOnAccent
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        selectByMouse: true
        echoMode: field.secret && !field.shown ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.secret ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase : Qt.ImhNone

        Accessible.name: field.label

        onAccepted: field.accepted()
        onTextEdited: field.edited()

        Text {
            x: input.leftPadding
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text === "" && input.preeditText === ""
            textFormat: Text.PlainText
            text: input.placeholderText
            color: input.placeholderTextColor
            font: input.font
        }

        T.AbstractButton {
            id: eye
            objectName: "eye"
            visible: field.secret
            anchors.right: parent.right
            anchors.rightMargin: 1
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: input.height - 2
            focusPolicy: Qt.NoFocus
            hoverEnabled: true

            Accessible.role: Accessible.Button
            Accessible.name: field.shown ? Words.hidePassword : Words.showPassword

            onClicked: {
                field.shown = !field.shown
                input.forceActiveFocus()
            }

            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    name: field.shown ? "eyeOff" : "eye"
                    color: eye.hovered ? Theme.text : Theme.muted
                    size: 16
                }
            }
        }

        background: Rectangle {
            radius: Theme.radius
            color: Theme.inset
            border.width: 1
            border.color: input.activeFocus ? Theme.accentText : Theme.lineStrong

            InputRing {
                visible: input.activeFocus
            }
        }
    }
}
