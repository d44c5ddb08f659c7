import QtQuick
import QtQuick.Shapes
import Zorv

// The soft light at the top of the window's background: an ellipse of the glow colour,
// centred 180 pixels above the top edge, fading out at 0.7 of its radii.
Item {
    id: glow

    readonly property real across: 1100
    readonly property real down: 460

    clip: true

    Shape {
        x: glow.width / 2 - glow.across
        y: -180 - glow.down
        width: 2 * glow.across
        height: 2 * glow.across
        transform: Scale {
            yScale: glow.down / glow.across
        }

        ShapePath {
            strokeColor: "transparent"
            startX: 0
            startY: 0
            fillGradient: RadialGradient {
                centerX: glow.across
                centerY: glow.across
                focalX: glow.across
                focalY: glow.across
                centerRadius: glow.across
                GradientStop { position: 0; color: Theme.bgGlow }
                GradientStop { position: 0.7; color: Qt.rgba(Theme.bgGlow.r, Theme.bgGlow.g, Theme.bgGlow.b, 0) }
            }

            PathLine { x: 2 * glow.across; y: 0 }
            PathLine { x: 2 * glow.across; y: 2 * glow.across }
            PathLine { x: 0; y: 2 * glow.across }
            PathLine { x: 0; y: 0 }
        }
    }
}
