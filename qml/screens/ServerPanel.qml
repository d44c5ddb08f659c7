pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Zorv

// How a server seen through its management controller is doing, in place of its screen: on or
// off with a light and a glow in the colour of its health, what it is or that its locator light
// is on, its readings, its hardware, a setup warning and why no picture is shown. Every size is
// a share of the width, held within bounds, so it reads on small cards and large alike.
Rectangle {
    id: panel
    objectName: "serverPanel"

    required property var server

    readonly property real unit: width / 100
    readonly property bool isOn: server.power === "on"
    readonly property bool small: width <= 250
    readonly property real powerSize: between(18, 11 * unit, 72)
    readonly property real tagSize: between(10, 2.6 * unit, 14)
    readonly property real labelSize: between(9, 2.5 * unit, 13)
    readonly property color glow: !isOn ? "transparent"
                                : server.tone === "bad" ? Qt.rgba(239 / 255, 68 / 255, 68 / 255, 0.18)
                                : server.tone === "warn" ? Qt.rgba(245 / 255, 158 / 255, 11 / 255, 0.13)
                                : Qt.rgba(34 / 255, 197 / 255, 94 / 255, 0.13)

    function between(least: real, wanted: real, most: real): real {
        return Math.max(least, Math.min(wanted, most))
    }

    function toneColor(tone: string): color {
        if (tone === "ok")
            return Theme.screenOk
        if (tone === "warn")
            return Theme.screenWarn
        if (tone === "bad")
            return Theme.screenBad
        return Theme.screenText
    }

    color: Theme.screen
    clip: true

    Repeater {
        model: panel.height > 0 ? Math.max(0, Math.ceil(panel.height / lines.step)) : 0

        Rectangle {
            required property int index
            x: 0
            y: index * lines.step
            width: panel.width
            height: 1
            color: Qt.rgba(148 / 255, 163 / 255, 184 / 255, 0.05)
        }
    }

    QtObject {
        id: lines
        readonly property real step: Math.round(panel.between(10, 4 * panel.unit, 26))
    }

    Shape {
        x: -0.9 * panel.width
        y: -0.9 * panel.width
        width: 1.8 * panel.width
        height: 1.8 * panel.width
        visible: panel.isOn
        transform: Scale {
            origin.x: 0.9 * panel.width
            origin.y: 0.9 * panel.width
            xScale: 1
            yScale: panel.width > 0 ? (1.2 * panel.height) / (0.9 * panel.width) : 1
        }

        ShapePath {
            strokeColor: "transparent"
            startX: 0
            startY: 0
            fillGradient: RadialGradient {
                centerX: 0.9 * panel.width
                centerY: 0.9 * panel.width
                centerRadius: 0.9 * panel.width
                focalX: 0.9 * panel.width
                focalY: 0.9 * panel.width
                focalRadius: 0
                spread: ShapeGradient.PadSpread
                GradientStop { position: 0; color: panel.glow }
                GradientStop { position: 0.62; color: Qt.rgba(panel.glow.r, panel.glow.g, panel.glow.b, 0) }
            }
            PathLine { x: 1.8 * panel.width; y: 0 }
            PathLine { x: 1.8 * panel.width; y: 1.8 * panel.width }
            PathLine { x: 0; y: 1.8 * panel.width }
            PathLine { x: 0; y: 0 }
        }
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: panel.between(10, 6 * panel.unit, 56)
        anchors.rightMargin: anchors.leftMargin
        anchors.verticalCenter: parent.verticalCenter
        spacing: panel.between(6, 3.2 * panel.unit, 22)

        Item {
            id: powerLine
            width: parent.width
            height: power.implicitHeight

            Rectangle {
                id: light
                readonly property real dot: panel.between(8, 3 * panel.unit, 18)
                width: dot + 6
                height: width
                radius: width / 2
                anchors.verticalCenter: parent.verticalCenter
                color: panel.isOn ? Qt.rgba(34 / 255, 197 / 255, 94 / 255, 0.18) : Qt.rgba(71 / 255, 85 / 255, 105 / 255, 0.25)

                Rectangle {
                    anchors.centerIn: parent
                    width: light.dot
                    height: width
                    radius: width / 2
                    color: panel.isOn ? "#22c55e" : "#475569"
                }
            }

            Text {
                id: power
                x: light.width + panel.between(6, 2.4 * panel.unit, 16)
                y: 0
                textFormat: Text.PlainText
                text: panel.isOn ? Words.powerOn : Words.powerOff
                color: panel.isOn ? Theme.screenText : Theme.screenMuted
                font.pixelSize: panel.powerSize
                font.weight: Font.DemiBold
                font.letterSpacing: -0.02 * panel.powerSize
            }

            Row {
                anchors.right: parent.right
                anchors.baseline: power.baseline
                spacing: 6
                visible: !panel.small || panel.server.locating === true

                Rectangle {
                    width: panel.small ? 9 : 0.75 * panel.tagSize
                    height: width
                    radius: width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#3b82f6"
                    visible: panel.server.locating === true
                }

                Text {
                    id: tag
                    visible: !panel.small
                    textFormat: Text.PlainText
                    text: panel.server.locating === true ? Words.locatorLightOn : Words.server
                    color: panel.server.locating === true ? "#93c5fd" : Theme.screenFaint
                    font.pixelSize: panel.tagSize
                    font.capitalization: Font.AllUppercase
                    font.letterSpacing: 0.12 * panel.tagSize
                }
            }
        }

        Row {
            spacing: panel.between(8, 4 * panel.unit, 36)

            Repeater {
                model: Array.isArray(panel.server.readings) ? panel.server.readings : []

                Column {
                    id: reading
                    required property var modelData
                    required property int index
                    spacing: 2
                    visible: !panel.small || index < 2

                    Text {
                        textFormat: Text.PlainText
                        text: reading.modelData.label ?? ""
                        color: reading.modelData.tone === "warn" ? Theme.screenWarn : Theme.screenMuted
                        font.pixelSize: panel.labelSize
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.08 * panel.labelSize
                    }

                    Text {
                        textFormat: Text.PlainText
                        text: reading.modelData.value ?? ""
                        color: panel.toneColor(reading.modelData.tone ?? "")
                        font.pixelSize: panel.between(12, 4.4 * panel.unit, 26)
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        Text {
            width: parent.width
            visible: !panel.small
            textFormat: Text.PlainText
            text: panel.server.hardware ?? ""
            color: Theme.screenMuted
            font.pixelSize: panel.between(10, 2.9 * panel.unit, 15)
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Text {
            objectName: "serverPanelSetupLeft"
            width: parent.width
            visible: text !== ""
            textFormat: Text.PlainText
            text: panel.server.setupLeft ?? ""
            color: Theme.screenWarn
            font.pixelSize: panel.between(10, 2.7 * panel.unit, 14)
            font.weight: Font.DemiBold
            lineHeight: 1.35
            wrapMode: Text.WordWrap
            maximumLineCount: panel.small ? 2 : 3
            elide: Text.ElideRight
        }

        Text {
            objectName: "serverPanelWhy"
            width: parent.width
            visible: text !== ""
            textFormat: Text.PlainText
            text: panel.server.why ?? ""
            color: Theme.screenText
            font.pixelSize: panel.between(10, 2.7 * panel.unit, 14)
            lineHeight: 1.35
            wrapMode: Text.WordWrap
            maximumLineCount: panel.small ? 2 : 3
            elide: Text.ElideRight
        }
    }
}
