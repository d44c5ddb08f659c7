import QtQuick
import QtTest
import Zorv

TestCase {
    name: "Theme"

    function cleanup() {
        Theme.scheme = 1
    }

    // [property, dark, light]; a colour as "#rrggbb" or [r, g, b, a].
    function test_colours_data() {
        return [
            { tag: "bg", dark: "#080b11", light: "#edf0f5" },
            { tag: "bgGlow", dark: [90, 169, 255, 0.09], light: [31, 102, 209, 0.1] },
            { tag: "panel", dark: "#1e293b", light: "#ffffff" },
            { tag: "inset", dark: "#0f172a", light: "#f8fafc" },
            { tag: "hover", dark: "#334155", light: "#eff6ff" },
            { tag: "line", dark: [203, 213, 225, 0.16], light: [30, 41, 59, 0.16] },
            { tag: "lineStrong", dark: [203, 213, 225, 0.24], light: [30, 41, 59, 0.3] },
            { tag: "text", dark: "#f8fafc", light: "#0f172a" },
            { tag: "muted", dark: "#94a3b8", light: "#64748b" },
            { tag: "accent", dark: "#1d4ed8", light: "#1d4ed8" },
            { tag: "accentHover", dark: "#1e40af", light: "#1e40af" },
            { tag: "accentActive", dark: "#1e3a8a", light: "#1e3a8a" },
            { tag: "accentLine", dark: "#2563eb", light: [30, 58, 138, 0.6] },
            { tag: "accentText", dark: "#60a5fa", light: "#1d4ed8" },
            { tag: "accentSoft", dark: [59, 130, 246, 0.14], light: [29, 78, 216, 0.08] },
            { tag: "textOnAccent", dark: "#ffffff", light: "#ffffff" },
            { tag: "ok", dark: "#22c55e", light: "#16a34a" },
            { tag: "warn", dark: "#f59e0b", light: "#d97706" },
            { tag: "bad", dark: "#ef4444", light: "#dc2626" },
            { tag: "badSoft", dark: [239, 68, 68, 0.12], light: [220, 38, 38, 0.07] },
            { tag: "scrim", dark: [2, 6, 23, 0.6], light: [2, 6, 23, 0.6] },
            { tag: "lines", dark: [24.3, 34.16, 52.54, 1], light: [252.34, 253.1, 253.86, 1] },
            { tag: "screen", dark: "#020617", light: "#020617" },
            { tag: "screenVeil", dark: [2, 6, 23, 0.86], light: [2, 6, 23, 0.86] },
            { tag: "screenText", dark: "#f8fafc", light: "#f8fafc" },
            { tag: "screenMuted", dark: "#94a3b8", light: "#94a3b8" },
            { tag: "screenFaint", dark: "#64748b", light: "#64748b" },
            { tag: "screenLine", dark: [203, 213, 225, 0.3], light: [203, 213, 225, 0.3] },
            { tag: "screenPanel", dark: [15, 23, 42, 0.88], light: [15, 23, 42, 0.88] },
            { tag: "screenOk", dark: "#4ade80", light: "#4ade80" },
            { tag: "screenWarn", dark: "#fbbf24", light: "#fbbf24" },
            { tag: "screenBad", dark: "#f87171", light: "#f87171" }
        ]
    }

    function sameColour(actual, wanted, what) {
        const w = typeof wanted === "string" ? Qt.color(wanted) : Qt.rgba(wanted[0] / 255, wanted[1] / 255, wanted[2] / 255, wanted[3])
        // A colour keeps 16 bits a channel: 1/255 is far above its rounding.
        verify(Math.abs(actual.r - w.r) < 0.002 && Math.abs(actual.g - w.g) < 0.002 && Math.abs(actual.b - w.b) < 0.002
               && Math.abs(actual.a - w.a) < 0.002, what + ": " + actual + " is not " + w)
    }

    function test_colours(data) {
        Theme.scheme = 2
        verify(Theme.dark)
        sameColour(Theme[data.tag], data.dark, "dark " + data.tag)
        Theme.scheme = 1
        verify(!Theme.dark)
        sameColour(Theme[data.tag], data.light, "light " + data.tag)
    }

    function test_unknownSchemeIsDark() {
        Theme.scheme = 0
        verify(Theme.dark)
        sameColour(Theme.bg, "#080b11", "bg")
    }

    function test_linesLiesBetweenInsetAndPanelNearerPanel() {
        for (const scheme of [1, 2]) {
            Theme.scheme = scheme
            compare(Theme.lines.a, 1)
            const toInset = Math.abs(Theme.lines.r - Theme.inset.r) + Math.abs(Theme.lines.b - Theme.inset.b)
            const toPanel = Math.abs(Theme.lines.r - Theme.panel.r) + Math.abs(Theme.lines.b - Theme.panel.b)
            verify(toPanel < toInset)
        }
    }

    function test_sizesAndMotion() {
        compare(Theme.radius, 4)
        compare(Theme.controlHeight, 32)
        compare(Theme.barHeight, 36)
        compare(Theme.gap, 12)
        compare(Theme.narrowWindow, 784)
        compare(Theme.textSize, 13)
        compare(Theme.smallSize, 12)
        compare(Theme.titleSize, 15)
        compare(Theme.headingSize, 11)
        // No portal answers on the test's bus: animations are shown.
        verify(!Theme.still)
        compare(Theme.fast, 150)
        compare(Theme.medium, 220)
    }

    function test_stateColor_data() {
        return [
            { tag: "online", colour: "ok" },
            { tag: "no_signal", colour: "warn" },
            { tag: "busy", colour: "warn" },
            { tag: "connecting", colour: "warn" },
            { tag: "offline", colour: "bad" },
            { tag: "auth", colour: "bad" },
            { tag: "error", colour: "bad" },
            { tag: "", colour: "muted" },
            { tag: "live", colour: "muted" },
            { tag: "Online", colour: "muted" }
        ]
    }

    function test_stateColor(data) {
        for (const scheme of [1, 2]) {
            Theme.scheme = scheme
            verify(Qt.colorEqual(Theme.stateColor(data.tag), Theme[data.colour]), data.tag + " in scheme " + scheme)
        }
    }

    // A card's colour follows the class it is counted in: a machine that is off says "no_signal"
    // and counts in none.
    function test_classColor_data() {
        return [
            { tag: "online", shownClass: "online", state: "online", colour: "ok" },
            { tag: "no signal", shownClass: "no_signal", state: "no_signal", colour: "warn" },
            { tag: "powered off", shownClass: "", state: "no_signal", colour: "muted" },
            { tag: "connecting", shownClass: "", state: "connecting", colour: "warn" },
            { tag: "busy", shownClass: "attention", state: "busy", colour: "warn" },
            { tag: "offline", shownClass: "attention", state: "offline", colour: "bad" },
            { tag: "error", shownClass: "attention", state: "error", colour: "bad" },
            { tag: "an unknown word", shownClass: "", state: "rebooting", colour: "muted" }
        ]
    }

    function test_classColor(data) {
        for (const scheme of [1, 2]) {
            Theme.scheme = scheme
            verify(Qt.colorEqual(Theme.classColor(data.shownClass, data.state), Theme[data.colour]),
                   data.tag + " in scheme " + scheme)
        }
    }

    Rectangle {
        id: dot
        color: Theme.stateColor("online")
    }

    function test_stateColorBindingFollowsTheScheme() {
        Theme.scheme = 2
        verify(Qt.colorEqual(dot.color, "#22c55e"))
        Theme.scheme = 1
        verify(Qt.colorEqual(dot.color, "#16a34a"))
    }
}
