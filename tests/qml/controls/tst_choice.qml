import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: choiceMaker
        Choice {
            x: 20
            y: 20
            choices: [
                { value: "", label: "As arranged" },
                { value: "name", label: "By name" },
                { value: "group", label: "By group" },
                { value: "state", label: "Problems first" }
            ]
        }
    }

    SignalSpy { id: picks; signalName: "picked" }

    TestCase {
        name: "Choice"
        when: windowShown

        function init() {
            picks.clear()
        }

        function list(choice) {
            return findChild(choice, "choices")
        }

        function test_chosenEntryAndTexts() {
            const choice = createTemporaryObject(choiceMaker, root, { value: "group" })
            compare(choice.at, 2)
            compare(choice.text, "By group")
            compare(choice.Accessible.name, "By group")
            compare(choice.Accessible.description, "")
            choice.hint = "Order"
            compare(choice.Accessible.name, "Order")
            compare(choice.Accessible.description, "By group")
            choice.value = "nothing"
            compare(choice.at, -1)
            compare(choice.text, "")
            compare(choice.implicitWidth, 160)
            verify(choice.widest > 0)
        }

        function test_strictEquality() {
            const choice = createTemporaryObject(choiceMaker, root, { choices: [{ value: 1, label: "one" }, { value: 1, label: "again" }], value: "1" })
            compare(choice.at, -1)
            choice.value = 1
            compare(choice.at, 0)
        }

        function test_keysChooseAndCloseFirst() {
            const choice = createTemporaryObject(choiceMaker, root, { value: "name" })
            picks.target = choice
            let openedWhenPicked = true
            choice.picked.connect(() => openedWhenPicked = choice.opened)
            choice.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            tryVerify(() => choice.opened)
            compare(list(choice).currentIndex, 1)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(list(choice).currentIndex, 0, "Down on the last row wraps to the first")
            keyClick(Qt.Key_Up)
            compare(list(choice).currentIndex, 3)
            keyClick(Qt.Key_Return)
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0], "state")
            verify(!openedWhenPicked, "the list closes before picked")
            compare(choice.value, "name", "the choice changes nothing itself")
            // Opened from the keyboard: the focus outline shows again a turn later.
            tryVerify(() => choice.visualFocus)

            keyClick(Qt.Key_Space)
            tryVerify(() => choice.opened)
            keyClick(Qt.Key_Escape)
            verify(!choice.opened)
            compare(picks.count, 1)
        }

        function test_arrowsStep() {
            const choice = createTemporaryObject(choiceMaker, root, { arrowsStep: true })
            choice.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            verify(!choice.opened)
            keyClick(Qt.Key_Enter)
            tryVerify(() => choice.opened)
            keyClick(Qt.Key_Escape)
        }

        function test_pointer() {
            const choice = createTemporaryObject(choiceMaker, root, { value: "" })
            picks.target = choice
            mouseClick(choice)
            tryVerify(() => choice.opened)
            const rows = list(choice)
            compare(rows.parent.mapToItem(choice, 0, 0).y, choice.height + 4)
            compare(rows.parent.mapToItem(choice, 0, 0).x, 0)
            mouseClick(choice)
            verify(!choice.opened, "a click on the choice closes its list")
            mouseClick(choice)
            tryVerify(() => choice.opened)
            const third = rows.itemAtIndex(2)
            compare(third.Accessible.role, Accessible.ListItem)
            compare(third.Accessible.name, "By group")
            mouseMove(third, 20, 10)
            compare(rows.currentIndex, 2)
            mouseClick(third, 20, 10)
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0], "group")
            verify(!choice.visualFocus, "opened by the pointer: no outline after")
        }

        function test_listSizes() {
            const many = []
            for (let i = 0; i < 12; ++i)
                many.push({ value: i, label: "Entry " + i })
            const choice = createTemporaryObject(choiceMaker, root, { width: 104, choices: many.slice(0, 9), value: 0 })
            mouseClick(choice)
            tryVerify(() => choice.opened)
            const popup = list(choice).parent
            compare(popup.height, 280)
            compare(popup.width, Math.max(180, Math.ceil(choice.widest) + 54))
            keyClick(Qt.Key_Escape)
            choice.choices = many
            mouseClick(choice)
            tryVerify(() => choice.opened)
            compare(popup.height, 286)
            keyClick(Qt.Key_Escape)

            const empty = createTemporaryObject(choiceMaker, root, { choices: [], y: 300 })
            compare(empty.widest, 0)
            mouseClick(empty)
            tryVerify(() => empty.opened)
            const emptyPopup = list(empty).parent
            compare(emptyPopup.height, 10)
            compare(emptyPopup.width, 180)
            picks.target = empty
            keyClick(Qt.Key_Return)
            verify(!empty.opened)
            compare(picks.count, 0)
        }
    }
}
