import QtQuick
import Zorv

// The background of a drop-down.
Rectangle {
    radius: Theme.radius + 2
    color: Theme.panel
    border.width: 1
    border.color: Theme.lineStrong
}
