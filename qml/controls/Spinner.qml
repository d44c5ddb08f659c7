import QtQuick
import QtQuick.Shapes
import Zorv

// A turning three-quarter ring: something is under way. It stands still while the desktop
// asks for no animations.
Item {
    id: spinner

    property color color: Theme.accentText
    property real size: 14

    implicitWidth: size
    implicitHeight: size

    Shape {
        id: ring
        width: spinner.size
        height: spinner.size
        // Multisampled into a layer, so that the ring stays smooth.
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeColor: spinner.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: spinner.size / 2
                centerY: spinner.size / 2
                radiusX: spinner.size / 2 - 1
                radiusY: spinner.size / 2 - 1
                startAngle: 0
                sweepAngle: 270
            }
        }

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
