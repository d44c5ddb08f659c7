import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    MachineMenu {
        id: menu
        objectName: "machineMenu"
        actions: rig.actions
    }

    Question {
        id: question
        actions: rig.actions
    }

    SignalSpy {
        id: closes
        target: rig.actions
        signalName: "closeAsked"
    }

    TestCase {
        name: "MachineMenu"
        when: windowShown

        function init() {
            rig.fresh(["pc/a", "pc/b"])
            closes.clear()
        }

        function row(id) {
            return findChild(menu.contentItem, "row:" + id)
        }

        function test_opensWithTheMenuAndChooses() {
            compare(menu.opened, false)
            rig.actions.open("pc/a")
            tryCompare(menu, "opened", true)
            compare(menu.title, "a")
            compare(menu.width, 760)
            const about = findChild(menu.contentItem, "menuAbout")
            compare(about.text, "a.lan")
            verify(row("reboot") !== null)
            compare(row("reboot").danger, true)
            // A row below the visible part comes into sight as the keyboard reaches it.
            waitForRendering(menu.contentItem)
            row("power:jiggler_on").forceActiveFocus()
            waitForRendering(menu.contentItem)
            mouseClick(row("power:jiggler_on"))
            compare(rig.acted(), ["a jiggler_on"])
            // Busy holds the rows still and faded.
            compare(rig.actions.busy, true)
            compare(row("power:jiggler_off").enabled, false)
            rig.answer(true)
            compare(rig.actions.busy, false)
            compare(menu.opened, true)
            compare(closes.count, 0)
        }

        function test_escapeTellsTheViewOnce() {
            rig.actions.open("pc/a")
            tryCompare(menu, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(menu, "opened", false)
            compare(closes.count, 1)
            compare(Object.keys(rig.actions.menu).length, 0)
        }

        function test_viewClosesWithoutATell() {
            rig.actions.open("pc/a")
            tryCompare(menu, "opened", true)
            waitForRendering(menu.contentItem)
            const b = row("enlarge")
            mouseClick(b)
            tryCompare(menu, "opened", false)
            compare(closes.count, 0)
        }

        function test_questionOverTheMenu() {
            rig.actions.open("pc/a")
            tryCompare(menu, "opened", true)
            row("reboot").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(rig.actions.question.title, "Reboot KVM")
            compare(rig.actions.busy, true)
            rig.actions.answer(false)
            compare(rig.actions.busy, false)
            compare(rig.acted().length, 0)
        }

        // Every row's words stand whole beside its keys: the columns are as wide as the widest
        // row needs ("Task Manager" beside Ctrl+Shift+Esc).
        function test_wordsStandWhole() {
            rig.actions.open("pc/a")
            tryCompare(menu, "opened", true)
            waitForRendering(menu.contentItem)
            const rows = []
            const gather = item => {
                if (item.objectName.indexOf("row:") === 0)
                    rows.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    gather(item.children[i])
            }
            gather(menu.contentItem)
            const labels = rows.map(row => findChild(row, "actionWords").text)
            verify(labels.indexOf("Task Manager") >= 0, labels.join(", "))
            for (const row of rows) {
                const words = findChild(row, "actionWords")
                verify(!words.truncated, words.text + " is cut at " + row.width)
            }
        }

        // A row whose question lies over the menu does not keep the look of the row under the
        // pointer: once the question is answered, either way, with the pointer where its button
        // was, no row looks so but the one the pointer is over.
        function test_noHoverLeftUnderTheQuestion_data() {
            return [
                { tag: "cancelled", yes: false },
                { tag: "answered yes", yes: true },
            ]
        }

        function test_noHoverLeftUnderTheQuestion(data) {
            rig.actions.open("pc/a")
            tryCompare(menu, "opened", true)
            waitForRendering(menu.contentItem)
            const asking = row("keys:ControlLeft,AltLeft,Delete")
            mouseMove(asking, asking.width / 2, asking.height / 2)
            tryCompare(asking, "hovered", true)
            mouseClick(asking)
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            // Under the question the menu shows no row as if under the pointer.
            tryCompare(asking.background, "color", Theme.panel)
            const answer = findChild(question.contentItem, data.yes ? "questionYes" : "questionNo")
            const at = answer.mapToItem(asking, answer.width / 2, answer.height / 2)
            verify(!asking.contains(at), "the answer lies over the row")
            mouseClick(answer)
            tryCompare(question, "opened", false)
            if (data.yes) {
                compare(rig.acted(), ["a keys"])
                rig.answer(true)
            }
            compare(menu.opened, true)
            waitForRendering(menu.contentItem)
            wait(100)
            tryCompare(asking.background, "color", Theme.panel)
            // On the row again, it looks so; off it, not.
            mouseMove(asking, asking.width / 3, asking.height / 2)
            tryCompare(asking.background, "color", Theme.hover)
            mouseMove(menu.contentItem, 2, 2)
            tryCompare(asking.background, "color", Theme.panel)
        }

        function test_gridColumns() {
            rig.actions.open("pc/a")
            tryCompare(menu, "opened", true)
            const button = row("reboot")
            // 724 wide, not scrolling: three columns of 236; or two of 232 when it scrolls.
            verify(button.width === 236 || button.width === 232)
        }
    }
}
