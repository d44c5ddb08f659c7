import QtQuick
import Zorv

// A turning three-quarter ring: something is under way. It stands still while the desktop
// asks for no animations.
Item {
    id: spinner

    property color color: Theme.accentText
    property real size: 14

    implicitWidth: size
    implicitHeight: size

    // Three quarters of a ring from its right, turning clockwise, 2 pixels wide at any size.
    LineDrawing {
        id: ring

        readonly property real radius: spinner.size / 2 - 1

        width: spinner.size
        height: spinner.size
        path: spinner.size > 2 ? "M %1 %2 A %3 %3 0 1 1 %2 %4".arg(spinner.size - 1).arg(spinner.size / 2).arg(radius).arg(1) : ""
        grid: spinner.size
        lineWidth: 2
        color: spinner.color

        RotationAnimator on rotation {
            objectName: "turn"
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: !Theme.still && spinner.visible
            // Every turn starts anew from 0 degrees.
            onRunningChanged: {
                if (!running)
                    ring.rotation = 0
            }
        }
    }
}
