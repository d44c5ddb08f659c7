import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 500
    height: 400

    readonly property var temperatures: ({title: "Temperature", unit: "°C", since: 0, until: 3600, low: 38, high: 52.5,
                  lines: [{name: "CPU", latest: "41.5", points: [[0, 38, 37, 39], [900, 45, 44, 46], [3600, 52, 51, 52.5]]},
                          {name: "Board", latest: "40.0", points: [[0, 40, 40, 40]]}]})

    HistoryGraph {
        id: graph
        width: 400
        values: root.temperatures
    }

    TestCase {
        name: "HistoryGraph"
        when: windowShown

        function init() {
            graph.values = root.temperatures
        }

        function plot() {
            return findChild(graph, "historyPlot")
        }

        // The plot's pixels: the grid rows at 8, 60 and 112 px, and what else is drawn.
        function drawn() {
            waitForRendering(plot())
            return grabImage(plot())
        }

        function inked(image, x, y) {
            // 30 px: between two grid lines, where nothing is drawn
            return !Qt.colorEqual(image.pixel(x, y), image.pixel(200, 30))
        }

        function test_textsAndLegend() {
            compare(graph.children[0].text, "Temperature · °C")
            compare(graph.children[2].text, "Range: 38.0 to 52.5 °C, averages over the last day")
            const legend = []
            for (let i = 0; i < graph.children.length; ++i)
                if (graph.children[i].text !== undefined && graph.children[i].text.startsWith("● "))
                    legend.push(graph.children[i])
            compare(legend.map(line => line.text), ["● CPU: 41.5 °C", "● Board: 40.0 °C"])
            verify(Qt.colorEqual(legend[0].color, graph.colors[0]))
            verify(Qt.colorEqual(legend[1].color, graph.colors[1]))
            compare(plot().Accessible.name, "Temperature history. Latest readings are listed below.")
        }

        function test_gridAndLines() {
            let image = drawn()
            for (const y of [8, 60, 112])
                verify(inked(image, 250, y), "grid line at " + y)
            // Board's one reading at the left edge, CPU's last at the right edge near the top.
            verify(inked(image, 0, 97))
            verify(inked(image, 399, 11))
            verify(!inked(image, 200, 97))
        }

        // Samples that span under a second count as a second: what was read stands at the left
        // edge, and nothing is divided by nothing.
        function test_emptySpan_data() {
            return [
                {tag: "half a second", since: 500, until: 500.5},
                {tag: "one instant", since: 500, until: 500}
            ]
        }

        function test_emptySpan(data) {
            graph.values = {title: "Fans", unit: "RPM", since: data.since, until: data.until, low: 1790, high: 1810,
                            lines: [{name: "Fan 1", latest: "1795.0", points: [[500, 1795, 1790, 1810]]}]}
            let image = drawn()
            for (const y of [8, 60, 112])
                verify(inked(image, 250, y))
            // 1795 lies a quarter up from 1790 to 1810: y 112 - 26 = 86.
            verify(inked(image, 0, 86))
            verify(!inked(image, 200, 86))
            compare(graph.children[2].text, "Range: 1790.0 to 1810.0 RPM, averages over the last day")
            compare(graph.children[3].text, "● Fan 1: 1795.0 RPM")
            graph.values = {title: "Power", unit: "W", since: 0, until: 0, low: -3, high: 1, lines: []}
            compare(graph.children[2].text, "Range: -3.0 to 1.0 W, averages over the last day")
            drawn()
        }
    }
}
