import QtQuick
import QtQuick.Templates as T
import Zorv

// A row of a drop-down panel that does something when chosen: an icon and words at the left,
// and the key that does the same at the right.
T.Button {
    id: control

    property string symbol
    // The key or shortcut that does the same; the row only shows it.
    property string key

    implicitWidth: 9 + (symbol !== "" ? 24 : 0) + words.implicitWidth + 8 + (keyMark.visible ? keyMark.width + 14 : 0)
    implicitHeight: Theme.controlHeight
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    font.weight: Font.Medium

    Accessible.name: text
    Accessible.description: key

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Item {
        Icon {
            id: sign
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== ""
            name: control.symbol
        }

        Text {
            id: words
            x: sign.visible ? 33 : 9
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, control.width - x - (keyMark.visible ? keyMark.width + 14 : 8))
            textFormat: Text.PlainText
            text: control.text
            font: control.font
            color: Theme.text
            elide: Text.ElideRight
        }

        KeyMark {
            id: keyMark
            visible: control.key !== ""
            text: control.key
        }
    }

    background: Rectangle {
        radius: Theme.radius
        color: control.activeFocus || control.hovered ? Theme.hover : "transparent"
    }
}
