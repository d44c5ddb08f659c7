import QtQuick
import QtTest
import Zorv

TestCase {
    name: "Words"

    function test_textsAsWritten_data() {
        return [
            { tag: "appName", text: "Zorv" },
            { tag: "inTheTitle", text: "%1 - Zorv" },
            { tag: "close", text: "Close" },
            { tag: "showPassword", text: "Show password" },
            { tag: "hidePassword", text: "Hide password" },
            { tag: "arrangeTheTiles", text: "Arrange the tiles…" },
            { tag: "compareWithZorv", text: "Zorv prints this when it starts, after \"certificate SHA-256:\". Where the two are alike, this is your Zorv." },
            { tag: "freeSoftware", text: "" },
            { tag: "pressEnterToEnlarge", text: "%1. Press Enter to enlarge." },
            { tag: "typedAsOnItsKeyboard", text: "Typed on the connected computer as if on its keyboard (US layout; on a JetKVM, the layout set on its own page). It is not saved, and its content is not written to the activity log." },
            // Texts that named Windows as the system name this one.
            { tag: "startWithWindows", text: "Start Zorv when I sign in" },
            { tag: "certificateNotKnown", text: "%1 shows a certificate that the system does not know, as a Zorv does that made its own. Nothing has been sent to it yet." },
            { tag: "asSetInWindows", text: "As set in the system" }
        ]
    }

    function test_textsAsWritten(data) {
        compare(Words[data.tag], data.text)
    }

    function test_placeholdersAreFilledWithArg() {
        compare(Words.inTheTitle.arg("kvm-3"), "kvm-3 - Zorv")
        compare(Words.selectNamed.arg("<b>x</b>"), "Select <b>x</b>")
    }

    function test_tables() {
        compare(Object.keys(Words.states), ["connecting", "online", "no_signal", "offline", "auth", "error", "busy"])
        compare(Words.states.auth, "Login failed")
        compare(Words.states.busy, "In use elsewhere")
        compare(Words.serverStates.no_signal, "Powered off")
        compare(Object.keys(Words.codes).length, 23)
        compare(Object.keys(Words.refusals).length, 82)
        compare(Object.keys(Words.kinds), ["kvmd", "jetkvm", "redfish", "amt", "vnc", "proxmox"])
        compare(Object.keys(Words.can).length, 18)
        compare(Words.can.bios_setup, "Start into BIOS setup")
        // Every code is shown under one of the seven states.
        for (const code in Words.codes)
            verify(Words.states[Words.codes[code]] !== undefined, code)
        compare(Words.codes.power_led_unwired, "online")
        compare(Words.states[Words.codes.power_led_unwired], "Online")
        compare(Words.codes.no_stream, "connecting")
        compare(Words.states[Words.codes.in_use], "In use elsewhere")
        compare(Words.codes.nothing_like_this, undefined)
        compare(Words.states.live, undefined)
        verify(Qt.colorEqual(Theme.stateColor(Words.codes.power_led_unwired), Theme.ok))
    }

    function test_refusalsAreLists_data() {
        return [
            { tag: "disconnected", statuses: [400] },
            { tag: "timeout", statuses: [408, 504] },
            { tag: "busy", statuses: [409, 429, 503] },
            { tag: "action_failed", statuses: [409, 502] },
            { tag: "not_saved", statuses: [507] }
        ]
    }

    function test_refusalsAreLists(data) {
        verify(Array.isArray(Words.refusals[data.tag]))
        compare(Words.refusals[data.tag], data.statuses)
    }
}
