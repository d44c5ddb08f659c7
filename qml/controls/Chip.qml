import QtQuick
import QtQuick.Templates as T
import Zorv

// A word in a frame that is on or off. Its owner says which through on; a click only asks
// for the other state, through clicked.
T.Button {
    id: control

    property bool on: false

    implicitWidth: words.implicitWidth + 24
    implicitHeight: Theme.controlHeight
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    font.weight: Font.Medium

    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: on

    contentItem: Text {
        id: words
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.on ? Theme.textOnAccent : Theme.text
    }

    background: Rectangle {
        radius: Theme.radius
        border.width: 1
        color: control.on ? Theme.accent : control.hovered ? Theme.hover : Theme.panel
        border.color: control.on ? Theme.accentLine : Theme.lineStrong

        FocusRing {
            visible: control.visualFocus
        }
    }
}
