import QtQuick
import QtTest
import Zorv

// The readout of a server in place of its screen: its sizes held by its width, what a small one
// leaves out, the light and glow of a server that is on, and the faint lines over its height.
Item {
    id: root
    width: 1200
    height: 800

    readonly property var readings: [{label: "Health", value: "Critical", tone: "bad"},
                                     {label: "Temp", value: "48 °C", tone: ""},
                                     {label: "Fans · 1 not well", value: "5 running", tone: "warn"}]

    Component {
        id: maker
        ServerPanel {}
    }

    TestCase {
        name: "ServerPanel"
        when: windowShown

        function made(width, height, server) {
            return createTemporaryObject(maker, root, {width: width, height: height, server: server})
        }

        function server(more) {
            return Object.assign({power: "on", tone: "ok", locating: false, readings: root.readings,
                                  hardware: "2 × Xeon · 64 GiB", why: "", setupLeft: ""}, more ?? {})
        }

        // Every text item of the readout that is shown, by its words.
        function shownTexts(item) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible)
                    continue
                if (child.text !== undefined)
                    found.push(child)
                found = found.concat(shownTexts(child))
            }
            return found
        }

        function shown(panel, words) {
            return shownTexts(panel).find(text => text.text === words) ?? null
        }

        function test_sizesFollowTheWidth_data() {
            return [
                {tag: "narrow", width: 100, power: 18, tagSize: 10, label: 9},
                {tag: "between", width: 400, power: 44, tagSize: 10.4, label: 10},
                {tag: "wide", width: 1000, power: 72, tagSize: 14, label: 13}
            ]
        }

        function test_sizesFollowTheWidth(data) {
            const panel = made(data.width, data.width * 9 / 16, server())
            fuzzyCompare(panel.powerSize, data.power, 0.001)
            fuzzyCompare(panel.tagSize, data.tagSize, 0.001)
            fuzzyCompare(panel.labelSize, data.label, 0.001)
        }

        // 250 wide is small: no kind tag, no hardware line, two readings; 251 shows them all.
        function test_smallLeavesOut_data() {
            return [
                {tag: "small", width: 250, small: true},
                {tag: "not small", width: 251, small: false}
            ]
        }

        function test_smallLeavesOut(data) {
            const panel = made(data.width, 140, server())
            compare(panel.small, data.small)
            compare(shown(panel, "Critical") !== null, true)
            compare(shown(panel, "48 °C") !== null, true)
            compare(shown(panel, "5 running") !== null, !data.small)
            compare(shown(panel, "2 × Xeon · 64 GiB") !== null, !data.small)
            compare(shown(panel, "Server") !== null, !data.small)
        }

        // The locator light is told by the tag on a wide readout and by its dot alone on a small one.
        function test_locator() {
            const wide = made(400, 225, server({locating: true}))
            verify(shown(wide, "Locator light on") !== null)
            verify(shown(wide, "Server") === null)
            const small = made(200, 112, server({locating: true}))
            verify(shown(small, "Locator light on") === null)
        }

        // On is only the exact word; the glow takes the health's colour while on.
        function test_powerAndGlow_data() {
            return [
                {tag: "on, ok", power: "on", tone: "ok", isOn: true, glow: Qt.rgba(34 / 255, 197 / 255, 94 / 255, 0.13)},
                {tag: "on, warn", power: "on", tone: "warn", isOn: true, glow: Qt.rgba(245 / 255, 158 / 255, 11 / 255, 0.13)},
                {tag: "on, bad", power: "on", tone: "bad", isOn: true, glow: Qt.rgba(239 / 255, 68 / 255, 68 / 255, 0.18)},
                {tag: "on, no tone", power: "on", tone: "", isOn: true, glow: Qt.rgba(34 / 255, 197 / 255, 94 / 255, 0.13)},
                {tag: "capital On", power: "On", tone: "bad", isOn: false, glow: "transparent"},
                {tag: "off", power: "off", tone: "bad", isOn: false, glow: "transparent"}
            ]
        }

        function test_powerAndGlow(data) {
            const panel = made(400, 225, server({power: data.power, tone: data.tone}))
            compare(panel.isOn, data.isOn)
            verify(Qt.colorEqual(panel.glow, data.glow), String(panel.glow))
            verify(shown(panel, data.isOn ? "On" : "Off") !== null)
        }

        // Each reading takes its own tone; a bad one keeps a muted label.
        function test_readingColours() {
            const panel = made(600, 338, server())
            verify(Qt.colorEqual(shown(panel, "Critical").color, Theme.screenBad))
            verify(Qt.colorEqual(shown(panel, "Health").color, Theme.screenMuted))
            verify(Qt.colorEqual(shown(panel, "48 °C").color, Theme.screenText))
            verify(Qt.colorEqual(shown(panel, "5 running").color, Theme.screenWarn))
            verify(Qt.colorEqual(shown(panel, "Fans · 1 not well").color, Theme.screenWarn))
        }

        // One faint line for every started step of the height, the step a share of the width.
        function test_faintLines_data() {
            return [
                {tag: "card", width: 250, height: 140, lines: 14},
                {tag: "larger", width: 400, height: 225, lines: 15},
                {tag: "no height", width: 400, height: 0, lines: 0}
            ]
        }

        function test_faintLines(data) {
            const panel = made(data.width, data.height, server())
            let lines = 0
            for (let i = 0; i < panel.children.length; ++i)
                if (panel.children[i].height === 1 && panel.children[i].width === data.width)
                    ++lines
            compare(lines, data.lines)
        }

        // The setup warning stands before why no picture is shown; both go where they are empty.
        function test_setupLeftAndWhy() {
            const panel = made(400, 225, server({setupLeft: "The BIOS setup boot may still be set.",
                                                 why: "Its screen is not shown: health only"}))
            const setup = findChild(panel, "serverPanelSetupLeft")
            const why = findChild(panel, "serverPanelWhy")
            verify(setup.visible && why.visible)
            verify(setup.y < why.y)
            const plain = made(400, 225, server())
            verify(!findChild(plain, "serverPanelSetupLeft").visible)
            verify(!findChild(plain, "serverPanelWhy").visible)
        }
    }
}
