pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// One graph of a machine's sensor readings in one unit: its title, the plot of each sensor's
// averages over the samples' time span, the range of the readings and a legend line per sensor.
Column {
    id: graph

    // One map of the details view's graphs: title, unit, since, until, low, high, lines.
    required property var values
    readonly property var colors: Theme.dark
        ? [Theme.accentText, "#e6a261", "#6cc29b", "#ba8be0", "#e9879e", "#78becf", "#d5c65d", "#b0b0b0"]
        : [Theme.accentText, "#98501c", "#23764d", "#7d3dab", "#a33650", "#287286", "#75681d", "#555555"]

    spacing: 6

    Text {
        width: parent.width
        text: graph.values.title + " · " + graph.values.unit
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: Theme.textSize
        font.bold: true
    }

    Canvas {
        id: plot
        objectName: "historyPlot"

        // Where a reading lies on the plot: the samples' span across its width (a span under
        // one second counts as one, so the readings of one instant stand at the left edge), the
        // readings' range between the outer grid lines (a range under one unit is one unit tall,
        // from half a unit under the lowest reading).
        function place(time: real, value: real): point {
            const span = Math.max(1, graph.values.until - graph.values.since)
            const spread = graph.values.high - graph.values.low
            const range = Math.max(1, spread)
            const floor = spread < 1 ? graph.values.low - 0.5 : graph.values.low
            return Qt.point((time - graph.values.since) / span * width,
                            height - 8 - (value - floor) / range * (height - 16))
        }

        width: parent.width
        height: 120
        Accessible.role: Accessible.Graphic
        Accessible.name: graph.values.title + qsTr(" history. Latest readings are listed below.")
        onWidthChanged: requestPaint()

        onPaint: {
            const context = getContext("2d")
            context.clearRect(0, 0, width, height)
            context.strokeStyle = Theme.lineStrong
            context.lineWidth = 1
            context.beginPath()
            for (let row = 0; row < 3; ++row) {
                const y = 8 + row * (height - 16) / 2
                context.moveTo(0, y)
                context.lineTo(width, y)
            }
            context.stroke()
            const lines = graph.values.lines ?? []
            for (let line = 0; line < lines.length; ++line) {
                const colour = graph.colors[line % graph.colors.length]
                context.strokeStyle = colour
                context.fillStyle = colour
                context.lineWidth = 1.5
                context.beginPath()
                const points = lines[line].points ?? []
                for (let i = 0; i < points.length; ++i) {
                    const at = place(points[i][0], points[i][1])
                    if (i === 0 || points[i][0] - points[i - 1][0] > 1800)
                        context.moveTo(at.x, at.y)
                    else
                        context.lineTo(at.x, at.y)
                    context.fillRect(at.x - 1.5, at.y - 1.5, 3, 3)
                }
                context.stroke()
            }
        }

        Connections {
            target: graph
            function onValuesChanged() { plot.requestPaint() }
            function onColorsChanged() { plot.requestPaint() }
        }
    }

    Text {
        width: parent.width
        text: qsTr("Range: %1 to %2 %3, averages over the last day")
                  .arg(Number(graph.values.low).toFixed(1)).arg(Number(graph.values.high).toFixed(1)).arg(graph.values.unit)
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: Theme.smallSize
        wrapMode: Text.Wrap
    }

    Repeater {
        model: graph.values.lines
        delegate: Text {
            required property var modelData
            required property int index
            width: graph.width
            text: "● " + modelData.name + ": " + modelData.latest + " " + graph.values.unit
            textFormat: Text.PlainText
            color: graph.colors[index % graph.colors.length]
            font.pixelSize: Theme.smallSize
            wrapMode: Text.Wrap
        }
    }
}
