import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: fieldMaker
        Field { x: 20; y: 20; width: 300; label: "Password" }
    }
    Component {
        id: boxMaker
        TextBox { x: 20; y: 200; width: 300; label: "Text" }
    }
    Component {
        id: searchMaker
        SearchField { x: 400; y: 20; placeholderText: "Find a KVM"; hint: "Find a KVM by name or address" }
    }
    Component {
        id: buttonMaker
        Button { x: 400; y: 300; text: "Next" }
    }
    Component {
        id: filtersMaker
        Filters { x: 20; y: 400; machines: counts }
    }
    QtObject {
        id: counts
        property int all: 48
        property int online: 40
        property int noSignal: 0
        property int attention: 8
    }

    SignalSpy { id: edits; signalName: "edited" }
    SignalSpy { id: accepts; signalName: "accepted" }
    SignalSpy { id: picks; signalName: "picked" }

    TestCase {
        name: "Inputs"
        when: windowShown

        function init() {
            edits.clear()
            accepts.clear()
            picks.clear()
            counts.all = 48
            counts.online = 40
            counts.noSignal = 0
            counts.attention = 8
        }

        function test_secretFieldMasksAndShows() {
            const field = createTemporaryObject(fieldMaker, root, { secret: true })
            const next = createTemporaryObject(buttonMaker, root)
            const line = findChild(field, "line")
            const eye = findChild(field, "eye")
            edits.target = field
            field.text = "hunter2"
            compare(edits.count, 0, "a write by the program is no edit")
            compare(line.echoMode, TextInput.Password)
            compare(line.rightPadding, 38)
            verify(line.inputMethodHints & Qt.ImhSensitiveData)
            verify(line.inputMethodHints & Qt.ImhNoPredictiveText)
            verify(line.inputMethodHints & Qt.ImhNoAutoUppercase)
            compare(eye.Accessible.name, "Show password")
            compare(eye.Accessible.role, Accessible.Button)
            compare(line.Accessible.name, "Password")

            next.forceActiveFocus()
            mouseClick(eye)
            verify(field.shown)
            compare(line.echoMode, TextInput.Normal)
            compare(eye.Accessible.name, "Hide password")
            compare(eye.contentItem.children[0].name, "eyeOff")
            verify(line.activeFocus, "the eye moves the keyboard into the line")
            verify(field.hasKeyboard)
            verify(line.inputMethodHints & Qt.ImhSensitiveData, "hints stay while on show")
            keyClick(Qt.Key_Tab)
            verify(next.activeFocus, "Tab passes over the eye")

            // Out of sight, or secret changed, or the form sends: masked again.
            field.visible = false
            field.visible = true
            verify(!field.shown)
            mouseClick(eye)
            verify(field.shown)
            field.secret = false
            field.secret = true
            verify(!field.shown)
            mouseClick(eye)
            field.conceal()
            verify(!field.shown)
            compare(line.echoMode, TextInput.Password)
        }

        function test_plainFieldEditsAndValidator() {
            const field = createTemporaryObject(fieldMaker, root, { label: "Minutes", placeholder: "5" })
            const line = findChild(field, "line")
            compare(line.rightPadding, 10)
            compare(line.inputMethodHints, Qt.ImhNone)
            verify(!findChild(field, "eye").visible)
            field.validator = Qt.createQmlObject("import QtQuick; IntValidator { bottom: 0; top: 1440 }", field)
            edits.target = field
            accepts.target = field
            field.takeFocus()
            verify(line.activeFocus)
            const placeholder = line.children[0]
            verify(placeholder.visible, "the placeholder stays while the empty line has the keyboard")
            keyClick(Qt.Key_Return)
            compare(accepts.count, 0, "an empty line is not acceptable")
            keyClick(Qt.Key_A)
            compare(field.text, "")
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_5)
            compare(field.text, "15")
            compare(edits.count, 2)
            verify(!placeholder.visible)
            keyClick(Qt.Key_Return)
            compare(accepts.count, 1)
            // The ring and the border follow the keyboard.
            const frame = line.background
            verify(Qt.colorEqual(frame.border.color, Theme.accentText))
            verify(frame.children[0].visible)
            compare(frame.children[0].x, -3)
            line.focus = false
            verify(Qt.colorEqual(frame.border.color, Theme.lineStrong))
            verify(!frame.children[0].visible)
        }

        function test_textBoxCap_data() {
            const astral = "\uD83D\uDE00"
            return [
                { tag: "cut at the cap", most: 5, text: "abcdefgh", kept: "abcde" },
                { tag: "surrogate pair counts once", most: 1, text: astral + "b", kept: astral },
                { tag: "lone high surrogate at the end stays", most: 3, text: "ab\uD83D", kept: "ab\uD83D" },
                { tag: "lone low surrogate counts one", most: 2, text: "\uDE00ab", kept: "\uDE00a" },
                { tag: "zero empties", most: 0, text: "abc", kept: "" },
                { tag: "line break counts one", most: 3, text: "a\nbc", kept: "a\nb" }
            ]
        }

        function test_textBoxCap(data) {
            const box = createTemporaryObject(boxMaker, root, { most: data.most })
            box.text = data.text
            compare(box.text, data.kept)
        }

        function test_textBoxTypingAndTab() {
            const box = createTemporaryObject(boxMaker, root, { most: 4, hint: "", sensitive: true })
            const next = createTemporaryObject(buttonMaker, root)
            const area = findChild(box, "textBox")
            verify(area.inputMethodHints & Qt.ImhSensitiveData)
            box.sensitive = false
            compare(area.inputMethodHints, Qt.ImhNone)
            box.takeFocus()
            for (const key of [Qt.Key_A, Qt.Key_B, Qt.Key_C, Qt.Key_D, Qt.Key_E])
                keyClick(key)
            compare(box.text, "abcd", "a character beyond the cap is removed at once")
            area.cursorPosition = 0
            keyClick(Qt.Key_Z)
            compare(box.text, "zabc", "the end falls off, not what was inserted")
            keyClick(Qt.Key_Tab)
            compare(box.text, "zabc")
            verify(next.activeFocus, "Tab moves on instead of typing")
            box.most = 2
            compare(box.text, "zabc", "lowering the cap waits for the next change")
            // The hint line takes no room while it is empty.
            const hintLine = box.children[2]
            verify(!hintLine.visible)
            box.hint = "Typed as on its keyboard"
            verify(hintLine.visible)
            compare(area.Accessible.description, "Typed as on its keyboard")
            box.most = 4000
            box.text = "This is a long text\n".repeat(20)
            verify(area.implicitHeight > 96)
            compare(box.children[1].contentHeight, area.implicitHeight)
            compare(box.children[1].height, 96)
        }

        function test_searchFieldWidths() {
            Theme.scheme = 2
            const search = createTemporaryObject(searchMaker, root)
            const other = createTemporaryObject(buttonMaker, root)
            compare(search.implicitWidth, 120)
            compare(search.Accessible.name, "Find a KVM by name or address")
            search.forceActiveFocus()
            tryCompare(search, "implicitWidth", 230)
            verify(search.background.children[0].visible)
            other.forceActiveFocus()
            tryCompare(search, "implicitWidth", 120)
            search.text = "  "
            tryCompare(search, "implicitWidth", 230, 1000, "blanks count as text")
            search.text = ""
            tryCompare(search, "implicitWidth", 120)
            const made = createTemporaryObject(searchMaker, root, { text: "lab" })
            compare(made.implicitWidth, 230, "made with text: wide at once")
        }

        function test_filtersCountsAndPicks() {
            const filters = createTemporaryObject(filtersMaker, root)
            picks.target = filters
            const noSignal = findChild(filters, "filter-no_signal")
            const attention = findChild(filters, "filter-attention")
            verify(!noSignal.visible, "no machine without signal: hidden")
            verify(attention.visible)
            compare(attention.Accessible.name, "Attention 8")
            mouseClick(attention)
            compare(picks.signalArguments[0][0], "attention")
            compare(filters.chosen, "all", "the control never chooses itself")
            filters.chosen = "attention"
            verify(attention.Accessible.checked)
            mouseClick(attention)
            compare(picks.signalArguments[1][0], "all")
            // A chosen choice with no machines stays shown; pressed from the keyboard it hands
            // the keys to All.
            attention.forceActiveFocus(Qt.TabFocusReason)
            counts.attention = 0
            verify(attention.visible)
            verify(attention.activeFocus, "a count that changes leaves the keyboard where it is")
            findChild(filters, "filter-online").forceActiveFocus()
            attention.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(picks.signalArguments[2][0], "all")
            const all = findChild(filters, "filter-all")
            verify(all.activeFocus)
            verify(all.visualFocus)
            filters.chosen = "all"
            verify(!attention.visible)
        }

        function test_filtersWritten_data() {
            return [
                { tag: "999", count: 999, wall: 999, whole: "999", short: "999" },
                { tag: "1000", count: 1000, wall: 5000, whole: "1000", short: "1k" },
                { tag: "1234 of 5000", count: 1234, wall: 5000, whole: "1234", short: "1.2k" },
                { tag: "1234 of 12000", count: 1234, wall: 12000, whole: "1234", short: "1k" },
                { tag: "1999", count: 1999, wall: 5000, whole: "1999", short: "1.9k" },
                { tag: "9999 of 9999", count: 9999, wall: 9999, whole: "9999", short: "9.9k" },
                { tag: "9500 of 12000", count: 9500, wall: 12000, whole: "9500", short: "9k" },
                { tag: "999999", count: 999999, wall: 999999, whole: "999999", short: "999k" },
                { tag: "1000000", count: 1000000, wall: 1000000, whole: "1000000", short: "1M" },
                { tag: "25400000", count: 25400000, wall: 25400000, whole: "25400000", short: "25M" }
            ]
        }

        function test_filtersWritten(data) {
            const filters = createTemporaryObject(filtersMaker, root)
            counts.all = data.wall
            compare(filters.written(data.count), data.whole)
            filters.compact = true
            compare(filters.written(data.count), data.short)
        }

        function test_filtersWidths() {
            const filters = createTemporaryObject(filtersMaker, root)
            verify(filters.widestFigure > 0)
            compare(filters.beyondTwoFigures, 0, "a wall of 48")
            compare(filters.longestWritten(48), 2)
            const before = filters.widthWithAll
            verify(before > 12)
            counts.online = 41
            compare(filters.widthWithAll, before, "a count within its room moves nothing")
            counts.all = 1234
            compare(filters.beyondTwoFigures, 4 * (Math.ceil(filters.widestFigure * 4) - Math.ceil(filters.widestFigure * 2)))
            filters.compact = true
            counts.all = 12345
            compare(filters.longestWritten(12345), 3)
            compare(filters.longestWritten(1000000), 4)
            const online = findChild(filters, "filter-online")
            const withWords = online.widthShown
            filters.words = false
            verify(online.widthShown < withWords)
            compare(findChild(filters, "filter-all").contentItem.children[0].children[1].visible, true, "All keeps its word")
        }
    }
}
