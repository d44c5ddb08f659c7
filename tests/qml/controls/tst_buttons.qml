import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 800
    height: 600

    Component { id: buttonMaker; Button {} }
    Component { id: actionMaker; ActionButton {} }
    Component { id: checkMaker; Check {} }
    Component { id: chipMaker; Chip {} }

    SignalSpy { id: clicks; signalName: "clicked" }
    SignalSpy { id: toggles; signalName: "toggled" }

    TestCase {
        name: "Buttons"
        when: windowShown

        function init() {
            Theme.scheme = 2
            clicks.clear()
            toggles.clear()
        }

        // The focus ring among an item's children: a 2-pixel frame with nothing filled.
        function ringOf(item) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.border !== undefined && child.border.width === 2 && child.color.a === 0)
                    return child
            }
            return null
        }

        function test_buttonSize_data() {
            return [
                { tag: "empty", props: {}, width: 32, padding: 0 },
                { tag: "symbol", props: { symbol: "power" }, width: 32, padding: 0 },
                { tag: "symbol and arrow", props: { symbol: "power", drops: true }, width: 32, padding: 0 },
                { tag: "unknown symbol keeps its room", props: { symbol: "Check", text: "Go" }, extra: 14 + 6 + 24, padding: 12 },
                { tag: "words", props: { text: "Cancel" }, extra: 24, padding: 12 },
                { tag: "symbol and words", props: { symbol: "plus", text: "Add KVMs" }, extra: 44, padding: 12 },
                { tag: "symbol, words and arrow", props: { symbol: "grid", text: "View", drops: true }, extra: 62, padding: 12 }
            ]
        }

        function test_buttonSize(data) {
            const button = createTemporaryObject(buttonMaker, root, data.props)
            compare(button.implicitHeight, 32)
            compare(button.leftPadding, data.padding)
            compare(button.rightPadding, data.padding)
            if (data.width !== undefined) {
                compare(button.implicitWidth, data.width)
            } else {
                const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", button)
                metrics.font = button.font
                metrics.text = button.text
                fuzzyCompare(button.implicitWidth, Math.max(32, metrics.advanceWidth + data.extra), 1)
            }
        }

        function test_buttonAccessibleTexts() {
            const icon = createTemporaryObject(buttonMaker, root, { symbol: "lock", hint: "Ctrl+L" })
            compare(icon.Accessible.name, "Ctrl+L")
            compare(icon.Accessible.description, "")
            icon.text = "Lock"
            compare(icon.Accessible.name, "Lock")
            compare(icon.Accessible.description, "Ctrl+L")
            compare(icon.leftPadding, 12)
        }

        function test_buttonLooks_data() {
            return [
                { tag: "plain", props: {}, fill: "panel", border: "lineStrong", ink: "text" },
                { tag: "primary", props: { primary: true }, fill: "accent", border: "accentLine", ink: "textOnAccent" },
                { tag: "danger", props: { danger: true }, fill: "bad", border: "bad", ink: "textOnAccent" },
                { tag: "risky", props: { risky: true }, fill: "panel", border: "riskyLine", ink: "bad" },
                { tag: "ghost", props: { ghost: true }, fill: "transparent", border: "transparent", ink: "text" },
                { tag: "ghost checked", props: { ghost: true, checked: true }, fill: "hover", border: "transparent", ink: "text" },
                { tag: "primary checked keeps its fill", props: { primary: true, checked: true }, fill: "accent", border: "accentLine", ink: "textOnAccent" },
                { tag: "noted", props: { noted: true }, fill: "panel", border: "lineStrong", ink: "warn" },
                { tag: "primary and risky", props: { primary: true, risky: true }, fill: "accent", border: "riskyLine", ink: "textOnAccent" }
            ]
        }

        function colourOf(word) {
            if (word === "transparent")
                return Qt.rgba(0, 0, 0, 0)
            if (word === "riskyLine")
                return Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.55)
            return Theme[word]
        }

        function test_buttonLooks(data) {
            const button = createTemporaryObject(buttonMaker, root, data.props)
            button.text = "Words"
            verify(Qt.colorEqual(button.background.color, colourOf(data.fill)), "fill " + button.background.color)
            verify(Qt.colorEqual(button.background.border.color, colourOf(data.border)), "border")
            verify(Qt.colorEqual(button.ink, colourOf(data.ink)), "ink")
        }

        function test_buttonHoverAndDisabled() {
            // The fill animates over Theme.fast: wait for it to arrive.
            const button = createTemporaryObject(buttonMaker, root, { text: "Refresh", x: 100, y: 100 })
            mouseMove(button, 5, 5)
            tryVerify(() => Qt.colorEqual(button.background.color, Theme.hover))
            mouseMove(root, 1, 1)
            tryVerify(() => Qt.colorEqual(button.background.color, Theme.panel))
            button.risky = true
            mouseMove(button, 5, 5)
            tryVerify(() => Qt.colorEqual(button.background.color, Theme.badSoft))
            button.enabled = false
            compare(button.opacity, 0.5)
        }

        // The tip of a button of a symbol alone: the hint's words, a moment after the pointer
        // rests on it, and at once while the keyboard is on it; none for a button with words.
        function tipMakerOf(button) {
            for (let i = 0; i < button.data.length; ++i) {
                const part = button.data[i]
                if (part.sourceComponent !== undefined)
                    return part
            }
            return null
        }
        function tipOf(button) {
            return tipMakerOf(button).item
        }
        function test_symbolButtonTip() {
            const button = createTemporaryObject(buttonMaker, root, { symbol: "settings", hint: "Settings", x: 300, y: 100 })
            const worded = createTemporaryObject(buttonMaker, root, { text: "Refresh", hint: "Reload the list", x: 300, y: 200 })
            mouseMove(button, 5, 5)
            compare(tipOf(button), null, "not at once")
            tryVerify(() => tipOf(button) !== null && tipOf(button).opened)
            compare(tipOf(button).text, "Settings")
            mouseMove(root, 1, 1)
            tryCompare(button, "hovered", false)
            compare(tipOf(button), null)
            // A button with words has nothing to add in a tip, however long the pointer rests.
            compare(tipMakerOf(worded).text, "")
            button.forceActiveFocus(Qt.TabFocusReason)
            verify(button.visualFocus)
            tryVerify(() => tipOf(button) !== null && tipOf(button).opened)
        }

        function test_buttonKeyboard() {
            const first = createTemporaryObject(buttonMaker, root, { text: "One", x: 10, y: 300 })
            const second = createTemporaryObject(buttonMaker, root, { text: "Two", x: 120, y: 300 })
            clicks.target = second
            mouseClick(first)
            verify(first.activeFocus)
            verify(!first.visualFocus, "a click shows no ring")
            keyClick(Qt.Key_Tab)
            verify(second.activeFocus)
            verify(second.visualFocus)
            const ring = ringOf(second.background)
            verify(ring.visible)
            compare(ring.x, -4)
            compare(ring.width, second.width + 8)
            keyClick(Qt.Key_Space)
            compare(clicks.count, 1)
            second.text = "<b>markup</b>"
            const words = second.contentItem.children[0].children[1]
            compare(words.text, "<b>markup</b>")
            compare(words.textFormat, Text.PlainText)
        }

        function test_actionButton() {
            const action = createTemporaryObject(actionMaker, root, { x: 0, y: 0, text: "Press Ctrl+Alt+Del", symbol: "command", hint: "Ctrl+Alt+Del" })
            compare(action.width, 230)
            compare(action.height, 42)
            const box = action.contentItem.children[0]
            compare(box.x, 6)
            compare(box.y, 7)
            const label = action.contentItem.children[1]
            compare(label.x, 44)
            const keys = action.contentItem.children[2]
            verify(keys.visible)
            compare(keys.x + keys.width, 220)
            compare(keys.y, 11)
            compare(keys.height, 20)
            compare(label.x + label.width, keys.x - 10)
            action.hint = ""
            compare(label.x + label.width, 220)
            compare(action.Accessible.name, "Press Ctrl+Alt+Del")

            action.danger = true
            verify(Qt.colorEqual(box.color, Theme.badSoft))
            verify(Qt.colorEqual(label.color, Theme.text))

            // Return clicks on the press, without the pressed state; Space on the release.
            clicks.target = action
            action.forceActiveFocus(Qt.TabFocusReason)
            keyPress(Qt.Key_Return)
            compare(clicks.count, 1)
            verify(!action.down)
            keyRelease(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(clicks.count, 2)
            keyPress(Qt.Key_Space)
            verify(action.down)
            compare(clicks.count, 2)
            keyRelease(Qt.Key_Space)
            compare(clicks.count, 3)
            action.enabled = false
            compare(action.opacity, 0.5)
            mouseClick(action)
            compare(clicks.count, 3)
        }

        function test_check() {
            const check = createTemporaryObject(checkMaker, root, { x: 40, y: 40 })
            compare(check.implicitWidth, 24)
            verify(check.implicitHeight >= 20)
            compare(check.Accessible.name, "")
            check.width = 22
            check.height = 22
            compare(check.indicator.y, 3)
            compare(check.indicator.x, 0)
            const tick = check.indicator.children[0]
            compare(tick.name, "check")
            verify(!tick.visible)
            verify(Qt.colorEqual(check.indicator.color, Theme.inset))

            toggles.target = check
            mouseClick(check)
            verify(check.checked)
            verify(tick.visible)
            verify(Qt.colorEqual(check.indicator.color, Theme.accent))
            verify(!ringOf(check.indicator).visible, "a click shows no ring")
            keyClick(Qt.Key_Space)
            verify(!check.checked)
            compare(toggles.count, 2)

            check.text = "<i>kvm</i> one two three four five six seven eight nine ten eleven twelve"
            check.width = 120
            check.height = check.implicitHeight
            verify(check.implicitHeight > 20, "a long text wraps")
            compare(check.contentItem.textFormat, Text.PlainText)
            compare(check.indicator.y, Math.round((check.height - 16) / 2))
            check.spacing = 4
            compare(check.contentItem.leftPadding, 20)
            // A tick that cannot be changed looks it, and takes no press.
            check.enabled = false
            compare(check.opacity, 0.5)
            mouseClick(check)
            compare(toggles.count, 2)
        }

        function test_chipNeverTogglesItself() {
            const chip = createTemporaryObject(chipMaker, root, { x: 300, y: 40, text: "Ctrl" })
            clicks.target = chip
            const words = chip.contentItem
            fuzzyCompare(chip.implicitWidth, words.implicitWidth + 24, 0.01)
            compare(chip.implicitHeight, 32)
            verify(chip.Accessible.checkable)
            compare(chip.Accessible.checked, false)
            mouseMove(chip)
            mouseClick(chip)
            compare(clicks.count, 1)
            compare(chip.on, false)
            compare(chip.checked, false)
            verify(Qt.colorEqual(chip.background.color, Theme.hover), "off and hovered")

            chip.on = true
            compare(chip.Accessible.checked, true)
            verify(Qt.colorEqual(chip.background.color, Theme.accent), "on stays accent under the pointer")
            verify(Qt.colorEqual(chip.background.border.color, Theme.accentLine))
            verify(Qt.colorEqual(words.color, Theme.textOnAccent))
            mousePress(chip)
            verify(Qt.colorEqual(chip.background.color, Theme.accent), "held down")
            mouseRelease(chip)
            compare(chip.on, true)

            const empty = createTemporaryObject(chipMaker, root)
            compare(empty.implicitWidth, 24)
            compare(empty.Accessible.name, "")
        }
    }
}
