import QtQuick
import Zorv

// The soft ring of a typed input that has the keyboard, 3 pixels beyond its frame.
Rectangle {
    anchors.fill: parent
    anchors.margins: -3
    radius: Theme.radius + 3
    color: "transparent"
    border.width: 3
    border.color: Theme.accentSoft
}
