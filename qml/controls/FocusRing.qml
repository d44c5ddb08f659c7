import QtQuick
import Zorv

// Where the keyboard is on a control: a 2-pixel ring 4 pixels outside its parent's shape,
// whose corners follow the parent's radius.
Rectangle {
    property real around: Theme.radius

    anchors.fill: parent
    anchors.margins: -4
    radius: around + 4
    color: "transparent"
    border.width: 2
    border.color: Theme.accentText
}
