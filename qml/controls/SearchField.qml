import QtQuick
import QtQuick.Templates as T
import Zorv

// The narrow find field of the bars: 120 pixels at rest, 230 while it has the keyboard or
// holds text, the change of width animated.
T.TextField {
    id: control

    // A short description for assistive technology: the field's accessible name.
    property string hint

    implicitWidth: activeFocus || text !== "" ? 230 : 120
    implicitHeight: Theme.controlHeight
    leftPadding: 30
    rightPadding: 10
    verticalAlignment: TextInput.AlignVCenter
    color: Theme.text
    placeholderTextColor: Theme.muted
    selectionColor: Theme.accent
    selectedTextColor: Theme.textOnAccent
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    selectByMouse: true

    Accessible.name: hint

    Behavior on implicitWidth {
        NumberAnimation {
            duration: Theme.medium
            easing.type: Easing.OutCubic
        }
    }

    background: Rectangle {
        radius: Theme.radius
        color: Theme.inset
        border.width: 1
        border.color: control.activeFocus ? Theme.accentText : Theme.lineStrong

        InputRing {
            visible: control.activeFocus
        }
    }

    Icon {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        color: Theme.muted
    }

    Text {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: control.text === "" && control.preeditText === ""
        textFormat: Text.PlainText
        text: control.placeholderText
        color: control.placeholderTextColor
        font: control.font
    }
}
