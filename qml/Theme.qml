pragma Singleton
import QtQuick
import Zorv

// The interface's looks: every colour, size and motion time the QML files share, in a dark
// and a light form where the two differ.
QtObject {
    // Qt's numbering: 0 unknown, 1 light, 2 dark. It follows the desktop until somebody
    // sets it, which replaces the binding.
    property int scheme: DesktopLook.scheme
    readonly property bool dark: scheme !== 1

    readonly property color bg: dark ? "#080b11" : "#edf0f5"
    readonly property color bgGlow: dark ? Qt.rgba(90 / 255, 169 / 255, 1, 0.09) : Qt.rgba(31 / 255, 102 / 255, 209 / 255, 0.1)
    readonly property color panel: dark ? "#1e293b" : "#ffffff"
    readonly property color inset: dark ? "#0f172a" : "#f8fafc"
    readonly property color hover: dark ? "#334155" : "#eff6ff"
    readonly property color line: dark ? Qt.rgba(203 / 255, 213 / 255, 225 / 255, 0.16) : Qt.rgba(30 / 255, 41 / 255, 59 / 255, 0.16)
    readonly property color lineStrong: dark ? Qt.rgba(203 / 255, 213 / 255, 225 / 255, 0.24) : Qt.rgba(30 / 255, 41 / 255, 59 / 255, 0.3)
    readonly property color text: dark ? "#f8fafc" : "#0f172a"
    readonly property color muted: dark ? "#94a3b8" : "#64748b"
    readonly property color accent: "#1d4ed8"
    readonly property color accentHover: "#1e40af"
    readonly property color accentActive: "#1e3a8a"
    readonly property color accentLine: dark ? "#2563eb" : Qt.rgba(30 / 255, 58 / 255, 138 / 255, 0.6)
    readonly property color accentText: dark ? "#60a5fa" : "#1d4ed8"
    readonly property color accentSoft: dark ? Qt.rgba(59 / 255, 130 / 255, 246 / 255, 0.14) : Qt.rgba(29 / 255, 78 / 255, 216 / 255, 0.08)
    readonly property color textOnAccent: "#ffffff"
    readonly property color ok: dark ? "#22c55e" : "#16a34a"
    readonly property color warn: dark ? "#f59e0b" : "#d97706"
    readonly property color bad: dark ? "#ef4444" : "#dc2626"
    readonly property color badSoft: dark ? Qt.rgba(239 / 255, 68 / 255, 68 / 255, 0.12) : Qt.rgba(220 / 255, 38 / 255, 38 / 255, 0.07)
    readonly property color scrim: Qt.rgba(2 / 255, 6 / 255, 23 / 255, 0.6)
    readonly property color lines: Qt.rgba(inset.r * 0.38 + panel.r * 0.62, inset.g * 0.38 + panel.g * 0.62, inset.b * 0.38 + panel.b * 0.62, 1)

    // A machine's screen and what stands in for one: the same in both schemes.
    readonly property color screen: "#020617"
    readonly property color screenVeil: Qt.rgba(2 / 255, 6 / 255, 23 / 255, 0.86)
    readonly property color screenText: "#f8fafc"
    readonly property color screenMuted: "#94a3b8"
    readonly property color screenFaint: "#64748b"
    readonly property color screenLine: Qt.rgba(203 / 255, 213 / 255, 225 / 255, 0.3)
    readonly property color screenPanel: Qt.rgba(15 / 255, 23 / 255, 42 / 255, 0.88)
    readonly property color screenOk: "#4ade80"
    readonly property color screenWarn: "#fbbf24"
    readonly property color screenBad: "#f87171"

    readonly property int radius: 4
    readonly property int controlHeight: 32
    readonly property int barHeight: 36
    readonly property int gap: 12
    readonly property int narrowWindow: 784
    readonly property int textSize: 13
    readonly property int smallSize: 12
    readonly property int titleSize: 15
    readonly property int headingSize: 11

    // The desktop asks for no animations.
    readonly property bool still: DesktopLook.still
    readonly property int fast: still ? 0 : 150
    readonly property int medium: still ? 0 : 220

    // The colour of a machine's state word, as the wall and the Zorv server name states.
    function stateColor(state: string): color {
        if (state === "online")
            return ok
        if (state === "no_signal" || state === "busy" || state === "connecting")
            return warn
        if (state === "offline" || state === "auth" || state === "error")
            return bad
        return muted
    }

    // The colour of a card's state by the class it is counted in (`shownClass`), as the wall's
    // filters count it: a machine whose card says it is off counts in no class, and is drawn
    // as one whose state is not known, whatever its state word says.
    function classColor(shownClass: string, state: string): color {
        if (shownClass === "online")
            return ok
        if (shownClass === "no_signal")
            return warn
        if (shownClass === "attention")
            return state === "busy" ? warn : bad
        return state === "connecting" ? warn : muted
    }
}
