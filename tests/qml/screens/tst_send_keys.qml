import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    SendKeys {
        id: keys
        objectName: "sendKeys"
        actions: rig.actions
    }

    SignalSpy {
        id: closes
        target: rig.actions
        signalName: "formCloseAsked"
    }

    TestCase {
        name: "SendKeys"
        when: windowShown

        function init() {
            rig.fresh(["pc/a"])
            closes.clear()
        }

        function part(name) {
            return findChild(keys.contentItem, name)
        }

        function openForm() {
            rig.actions.open("pc/a")
            rig.actions.choose("sendKeys")
            tryCompare(keys, "opened", true)
            waitForRendering(keys.contentItem)
        }

        function test_chordAndItsReading() {
            openForm()
            compare(part("keysChosen").text, "Nothing chosen")
            mouseClick(part("keysContinue"))
            compare(part("keysProblem").text, "Choose at least one key.")
            compare(keys.opened, true)
            mouseClick(part("held:MetaLeft"))
            mouseClick(part("held:ControlLeft"))
            compare(keys.chosen, "ControlLeft,MetaLeft")
            compare(part("keysChosen").text, "Ctrl+Win")
            mouseClick(part("held:MetaLeft"))
            keys.other = "Delete"
            mouseClick(part("held:AltLeft"))
            compare(keys.chosen, "ControlLeft,AltLeft,Delete")
            compare(part("keysChosen").text, "Ctrl+Alt+Del")
            // The problem stays until the view changes the form.
            compare(part("keysProblem").text, "Choose at least one key.")
            mouseClick(part("keysContinue"))
            tryCompare(keys, "opened", false)
            compare(rig.acted(), ["a keys"])
            compare(rig.lastKeys(), "ControlLeft,AltLeft,Delete")
            compare(closes.count, 0)
        }

        function test_opensAfresh() {
            openForm()
            mouseClick(part("held:ShiftLeft"))
            keys.other = "KeyA"
            mouseClick(part("keysCancel"))
            tryCompare(keys, "opened", false)
            compare(closes.count, 1)
            openForm()
            compare(keys.chosen, "")
            compare(part("keysProblem").visible, false)
        }

        function test_escapeClosesTheFormOnce() {
            openForm()
            keyClick(Qt.Key_Escape)
            tryCompare(keys, "opened", false)
            compare(closes.count, 1)
            compare(Object.keys(rig.actions.form).length, 0)
        }
    }
}
