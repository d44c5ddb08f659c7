import QtQuick
import QtQuick.Templates as T
import Zorv

// The box to tick, with the text that says what ticking it means.
T.CheckBox {
    id: control

    implicitWidth: implicitContentWidth
    implicitHeight: Math.max(20, implicitContentHeight)
    spacing: 8
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    // A tick that cannot be changed now looks it, as every control does.
    opacity: enabled ? 1 : 0.5

    Accessible.name: text

    indicator: Rectangle {
        y: Math.round((control.height - height) / 2)
        width: 16
        height: 16
        radius: 3
        color: control.checked ? Theme.accent : Theme.inset
        border.width: 1
        border.color: control.checked ? Theme.accentLine : Theme.lineStrong

        Icon {
            anchors.centerIn: parent
            visible: control.checked
            name: "check"
            size: 12
            color: Theme.textOnAccent
        }

        FocusRing {
            around: 3
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: 16 + control.spacing
        text: control.text
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }
}
