import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: dialogMaker
        Dialog {
            title: "Add a KVM"
            width: 460
            Item { implicitWidth: 200; implicitHeight: 100 }
        }
    }

    Component {
        id: nestedMaker
        Dialog {
            property alias inner: inner
            title: "Add a KVM"
            width: 700
            Item {
                implicitWidth: 600
                implicitHeight: 300
                Dialog { id: inner; title: "Find devices"; width: 300 }
            }
        }
    }

    // A box of a field, a tick and two buttons over a window that has a button of its own, as
    // the sign-in screen has "Sources…" under the app lock box.
    Component {
        id: formMaker
        Item {
            id: form
            property alias box: box
            property alias behind: behind
            property alias line: line
            property alias tick: tick
            property alias first: first
            property alias second: second
            property int presses: 0
            anchors.fill: parent

            Button { id: behind; x: 700; y: 640; text: "Sources…"; onClicked: form.presses += 100 }

            Dialog {
                id: box
                title: "Saved secrets not available"
                width: 460
                Column {
                    spacing: 8
                    Field { id: line; width: 300; label: "Passphrase" }
                    Check { id: tick; text: "Keep it" }
                    Row {
                        spacing: 8
                        Button { id: first; text: "Quit"; onClicked: form.presses += 1 }
                        Button { id: second; text: "Try again"; primary: true; onClicked: form.presses += 10 }
                    }
                }
            }
        }
    }

    Component {
        id: menuButtonMaker
        Button {
            id: button
            property alias menu: menu
            x: 40
            y: 20
            text: "Groups"
            drops: true
            checked: menu.opened
            onClicked: menu.toggle()
            Menu {
                id: menu
                objectName: "groupsMenu"
                rows: [
                    { text: "All groups", kind: "group", value: "", chosen: false },
                    { heading: "Groups" },
                    { text: "Lab", kind: "group", value: "Lab", chosen: true },
                    { divider: true },
                    { text: "Fullscreen", kind: "fullScreen", value: true, hint: "F11" },
                    { text: "Chosen one", kind: "group", value: "x", chosen: 1 }
                ]
            }
        }
    }

    Component {
        id: panelButtonMaker
        Button {
            property alias panel: panel
            property alias order: order
            property alias displayRow: displayRow
            property alias newWindow: newWindow
            x: 600
            y: 20
            text: "View"
            checked: panel.opened
            onClicked: panel.toggle()
            Panel {
                id: panel
                first: order
                Panel.Heading { text: "Order" }
                Choice {
                    id: order
                    width: parent.width
                    arrowsStep: true
                    choices: [{ value: "", label: "As arranged" }, { value: "name", label: "By name" }]
                    value: ""
                }
                Panel.Divider { objectName: "divider" }
                Panel.Row { id: displayRow; objectName: "display"; text: "Display mode"; symbol: "tv"; key: "D"; onClicked: panel.pick("display", true) }
                Panel.Row { id: newWindow; objectName: "window"; text: "New window"; symbol: "external"; key: "Ctrl+N"; onClicked: panel.pick("window", true) }
            }
        }
    }

    Component {
        id: tipMaker
        Rectangle {
            property alias tip: tip
            x: 100
            y: 400
            width: 200
            height: 30
            Tip { id: tip }
        }
    }

    SignalSpy { id: picks; signalName: "picked" }
    SignalSpy { id: closings; signalName: "closed" }

    TestCase {
        name: "Popups"
        when: windowShown

        function init() {
            picks.clear()
            closings.clear()
        }

        function within(item, around) {
            for (let at = item; at !== null; at = at.parent) {
                if (at === around)
                    return true
            }
            return false
        }

        function childWith(item, test) {
            for (let i = 0; i < item.children.length; ++i) {
                if (test(item.children[i]))
                    return item.children[i]
            }
            return null
        }

        function test_dialogClosingRules_data() {
            return [
                { tag: "defaults", canClose: true, closesBeside: true, cross: true, escape: true },
                { tag: "not beside", canClose: true, closesBeside: false, cross: true, escape: false },
                { tag: "neither", canClose: false, closesBeside: false, cross: false, escape: false },
                { tag: "beside only", canClose: false, closesBeside: true, cross: false, escape: true }
            ]
        }

        function test_dialogClosingRules(data) {
            const box = createTemporaryObject(dialogMaker, root, { canClose: data.canClose, closesBeside: data.closesBeside })
            box.open()
            tryVerify(() => box.opened)
            const cross = findChild(box, "closeBox")
            compare(cross.enabled, data.canClose)
            compare(cross.Accessible.name, "Close")
            compare(cross.text, "\u2715")
            // Centred in the window, 56-pixel title line, 18 pixels of padding.
            const frame = cross.parent.parent
            compare(box.implicitHeaderHeight, 56)
            compare(box.padding, 18)
            compare(Math.round(box.x), Math.round((root.width - box.width) / 2))
            compare(cross.mapToItem(frame, 0, 0).x + cross.width, box.width - 12)

            keyClick(Qt.Key_Escape)
            compare(box.opened, !data.escape)
            if (box.opened) {
                mouseClick(root, 5, 5)
                verify(box.opened, "a press beside it keeps it")
                mouseClick(cross)
                compare(box.opened, !data.canClose)
            }
            if (box.opened) {
                box.close()
                tryVerify(() => !box.visible, 1000, "close() always closes")
            }
        }

        function test_dialogInsideADialogStandsInTheWindow() {
            const outer = createTemporaryObject(nestedMaker, root)
            outer.open()
            tryVerify(() => outer.opened)
            outer.inner.open()
            tryVerify(() => outer.inner.opened)
            compare(outer.inner.parent, outer.parent)
            compare(Math.round(outer.inner.x), Math.round((root.width - 300) / 2))
            keyClick(Qt.Key_Escape)
            tryVerify(() => !outer.inner.visible)
            verify(outer.opened, "Esc closes the box on top only")
            outer.close()
        }

        // Something under the box that takes the keyboard (a screen that puts it into its field
        // as it comes) hands it back to the box at once; Tab goes round the box's own controls,
        // each showing its ring, and never reaches what lies under the box.
        function test_dialogKeepsTheKeyboard() {
            const form = createTemporaryObject(formMaker, root)
            form.box.open()
            tryVerify(() => form.box.opened)
            form.behind.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => !form.behind.activeFocus)
            const inTheBox = item => within(item, form.box.header.parent)
            tryVerify(() => inTheBox(form.box.keysAt))
            const reached = []
            for (let i = 0; i < 8; ++i) {
                keyClick(Qt.Key_Tab)
                const at = form.box.keysAt
                verify(inTheBox(at), "Tab " + (i + 1) + " left the box")
                if (!reached.includes(at))
                    reached.push(at)
            }
            for (const control of [form.first, form.second, form.tick]) {
                verify(reached.includes(control), control.text + " was never reached")
                control.forceActiveFocus(Qt.TabFocusReason)
                verify(control.visualFocus)
            }
            keyClick(Qt.Key_Space)
            compare(form.presses, 0, "Space never reaches what lies under the box")
            // What had the keyboard in the box has it again when something outside took it.
            form.second.forceActiveFocus(Qt.TabFocusReason)
            form.behind.forceActiveFocus()
            tryVerify(() => form.second.activeFocus)
            form.box.close()
            tryVerify(() => !form.box.visible)
            form.behind.forceActiveFocus()
            wait(50)
            verify(form.behind.activeFocus, "a closed box keeps nothing")
        }

        // Two boxes open at once (the app lock asking while a question came): the keyboard is
        // the one's that lies over the other, whichever opened last; once it closes, the other's.
        function test_dialogKeysGoToTheBoxOnTop() {
            const low = createTemporaryObject(formMaker, root)
            const high = createTemporaryObject(formMaker, root)
            high.box.z = 2
            high.box.open()
            tryVerify(() => high.box.opened)
            high.second.forceActiveFocus(Qt.TabFocusReason)
            low.box.open()
            tryVerify(() => low.box.opened)
            tryVerify(() => high.second.activeFocus)
            keyClick(Qt.Key_Return)
            compare(high.presses, 10)
            compare(low.presses, 0)
            high.box.close()
            tryVerify(() => !high.box.visible)
            tryVerify(() => within(low.box.keysAt, low.box.header.parent))
            low.first.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(low.presses, 1)
        }

        // Return and Enter press the box's button that has the keyboard, as Space does; in a
        // line or on a tick they press nothing.
        function test_dialogReturnPressesTheFocusedButton_data() {
            return [
                { tag: "Return on Try again", on: "second", key: Qt.Key_Return, presses: 10 },
                { tag: "Enter on Try again", on: "second", key: Qt.Key_Enter, presses: 10 },
                { tag: "Space on Try again", on: "second", key: Qt.Key_Space, presses: 10 },
                { tag: "Return on Quit", on: "first", key: Qt.Key_Return, presses: 1 },
                { tag: "Return in the line", on: "line", key: Qt.Key_Return, presses: 0 },
                { tag: "Return on the tick", on: "tick", key: Qt.Key_Return, presses: 0 },
            ]
        }

        function test_dialogReturnPressesTheFocusedButton(data) {
            const form = createTemporaryObject(formMaker, root)
            form.box.open()
            tryVerify(() => form.box.opened)
            if (data.on === "line")
                form.line.takeFocus()
            else
                form[data.on].forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            compare(form.presses, data.presses)
            compare(form.tick.checked, false)
            form.first.enabled = false
            form.first.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(form.presses, data.presses, "a button that cannot act is not pressed")
        }

        function test_dialogTitleLine() {
            const box = createTemporaryObject(dialogMaker, root, { title: "A very long title that will never fit into the title line of this box at all, not even close" })
            box.open()
            tryVerify(() => box.opened)
            compare(box.width, 460)
            const cross = findChild(box, "closeBox")
            const header = cross.parent
            const title = header.children[0]
            const row = header.children[1]
            compare(row.width, 0)
            compare(title.elide, Text.ElideRight)
            compare(title.x + title.width, cross.x - 10)
            compare(title.x, 18)
            box.inTitle = [Qt.createQmlObject("import Zorv; Button { text: \"Find devices\" }", row)]
            tryVerify(() => row.width > 0)
            compare(row.x + row.width, cross.x - 16)
            compare(title.x + title.width, row.x - 10)
            box.close()
        }

        function test_menuRowsAndKeys() {
            const button = createTemporaryObject(menuButtonMaker, root)
            const menu = button.menu
            picks.target = menu
            let openedWhenPicked = true
            menu.picked.connect(() => openedWhenPicked = menu.opened)
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => menu.opened)
            verify(button.checked)
            verify(menu.byKeys)
            compare(menu.width, Math.max(180, menu.width))
            // The chosen row is marked first; Down passes over the divider; Up wraps.
            const column = menu.contentItem.children[0].children[0]
            const slotOf = at => column.children[at]
            verify(slotOf(2).item.activeFocus)
            verify(slotOf(2).item.Accessible.checked)
            verify(!slotOf(5).item.Accessible.checked, "chosen 1 is not chosen")
            compare(slotOf(3).height, 9)
            keyClick(Qt.Key_Down)
            verify(slotOf(4).item.activeFocus)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            verify(slotOf(0).item.activeFocus, "Down at the last row wraps, passing over the heading")
            keyClick(Qt.Key_Up)
            verify(slotOf(5).item.activeFocus)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Return)
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0], "fullScreen")
            compare(picks.signalArguments[0][1], true)
            verify(!openedWhenPicked, "the menu closes before picked")
            tryVerify(() => button.visualFocus, 1000, "the keys show again on the button")
            // New rows while open close the menu without a pick.
            mouseClick(button)
            tryVerify(() => menu.opened)
            menu.rows = [{ text: "Only", kind: "k", value: 1 }]
            verify(!menu.opened)
            compare(picks.count, 1)
        }

        function test_menuKeyMarkWidth() {
            const button = createTemporaryObject(menuButtonMaker, root)
            const menu = button.menu
            menu.rows = [{ text: "Fullscreen", kind: "fullScreen", value: true, hint: "F11" }]
            menu.open()
            tryVerify(() => menu.opened)
            const row = menu.contentItem.children[0].children[0].children[0].item
            const words = childWith(row.contentItem, c => c.text === "Fullscreen")
            const key = childWith(row.contentItem, c => c.text === "F11")
            fuzzyCompare(row.implicitWidth, 13 + words.implicitWidth + 31 + key.width + 14, 0.01)
            compare(menu.width, Math.max(180, row.implicitWidth + 10))
            menu.close()
        }

        function test_menuScrollsInItsRoom() {
            const button = createTemporaryObject(menuButtonMaker, root, { y: root.height - 100 })
            const many = []
            for (let i = 0; i < 30; ++i)
                many.push({ text: "Group " + i, kind: "group", value: "g" + i, chosen: i === 25 })
            button.menu.rows = many
            button.menu.open()
            tryVerify(() => button.menu.opened)
            compare(button.menu.room, 100)
            compare(button.menu.height, 100)
            const mark = findChild(button.menu.contentItem, "menuScrollMark")
            verify(mark.visible)
            compare(mark.height, 24)
            verify(button.menu.contentItem.contentY > 0, "the chosen row is brought into sight")
            button.menu.close()
        }

        function test_panelStepsAndPicks() {
            const button = createTemporaryObject(panelButtonMaker, root)
            const panel = button.panel
            picks.target = panel
            compare(panel.width, 264)
            panel.widest = 250.3
            compare(panel.width, 279)
            panel.widest = 236
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => panel.opened)
            compare(Math.round(panel.x + panel.width), Math.round(button.width))
            compare(panel.y, button.height + 8)
            verify(button.order.activeFocus)
            verify(button.order.visualFocus, "opened from the keyboard: the first part shows its outline")
            const stops = panel.stops()
            compare(stops.length, 3)
            keyClick(Qt.Key_Down)
            verify(findChild(button.displayRow, "").activeFocus || button.displayRow.activeFocus)
            keyClick(Qt.Key_Down)
            verify(button.newWindow.activeFocus)
            keyClick(Qt.Key_Down)
            verify(button.order.activeFocus, "Down on the last stop wraps to the first")
            keyClick(Qt.Key_Up)
            verify(button.newWindow.activeFocus)
            keyClick(Qt.Key_Return)
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0], "window")
            verify(!panel.opened)
            // The divider reaches across the margins; a row slot is 24 high with its row 4 above.
            const divider = findChild(panel.flick, "divider")
            compare(divider.x, -14)
            compare(divider.width, panel.width)
            compare(button.displayRow.height, 24)
        }

        function test_panelScrollsInItsRoom() {
            // 50 pixels under the button: the room is held at 100.
            const button = createTemporaryObject(panelButtonMaker, root, { y: root.height - 32 - 50 })
            const panel = button.panel
            const rows = []
            for (let i = 0; i < 12; ++i)
                rows.push(Qt.createQmlObject("import Zorv; Panel.Row { text: \"Row " + i + "\"; symbol: \"grid\" }", panel.flick.contentItem.children[0]))
            panel.flick.contentY = 40
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => panel.opened)
            compare(panel.room, 100)
            compare(panel.height, 100)
            compare(panel.flick.contentY, 0, "it opens at the top")
            verify(panel.flick.scrolls)
            verify(panel.flick.interactive)
            const mark = panel.flick.children[panel.flick.children.length - 1]
            verify(mark.visible)
            compare(mark.width, 3)
            compare(mark.x, panel.flick.width - 5)
            // Up from the first stop wraps to the last, which is brought into sight at the end.
            keyClick(Qt.Key_Up)
            verify(rows[11].activeFocus || rows[11].children[0].activeFocus)
            compare(panel.flick.contentY, panel.flick.contentHeight - panel.flick.height)
            keyClick(Qt.Key_Down)
            verify(button.order.activeFocus)
            compare(panel.flick.contentY, button.order.y, "14 pixels above it in sight")
            rows[3].visible = false
            compare(panel.stops().length, 14)
            panel.close()
            for (const row of rows)
                row.destroy()
        }

        function test_tipWidthAndPlace() {
            const host = createTemporaryObject(tipMaker, root)
            const tip = host.tip
            tip.text = "Short"
            tip.open()
            tryVerify(() => tip.opened)
            compare(tip.x, 18)
            compare(tip.y, 26)
            fuzzyCompare(tip.width, tip.contentItem.implicitWidth + 20, 0.01)
            tip.text = "A long line of words ".repeat(40)
            compare(tip.width, 440)
            verify(tip.contentItem.lineCount > 1)
            tip.text = "<b>bold</b>\nnext line"
            compare(tip.contentItem.textFormat, Text.PlainText)
            compare(tip.contentItem.lineCount, 2)
            mouseClick(host, 5, 5)
            verify(tip.opened, "a press on its parent keeps it")
            mouseClick(root, 600, 600)
            verify(!tip.opened)
        }
    }
}
