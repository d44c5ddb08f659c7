import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 500

    // What lies under the bar: a press that passes through lands here.
    MouseArea {
        id: under
        anchors.fill: parent
        property int presses: 0
        onPressed: ++presses
    }

    DisplayBar {
        id: bar
        x: root.width - width - 12
        y: 12
        wall: rig.wall
        staysMs: 600
    }

    TestCase {
        name: "DisplayBar"
        when: windowShown

        function init() {
            rig.fresh(["pc/a", "pc/b"], ["Racks", "Desks"], true)
            rig.wall.displaying = true
            bar.awake = false
            under.forceActiveFocus()
            under.presses = 0
        }

        function part(name) {
            return findChild(bar, name)
        }

        function test_wakesAndFades() {
            tryCompare(bar, "opacity", 0)
            bar.wake()
            compare(bar.shown, true)
            tryCompare(bar, "opacity", 1)
            // Wakes closer together than its stay keep it shown.
            for (let i = 0; i < 4; ++i) {
                wait(50)
                bar.wake()
                compare(bar.shown, true)
            }
            tryCompare(bar, "shown", false, 5000)
            tryCompare(bar, "opacity", 0)
        }

        function test_aPressWhileHiddenOnlyWakes() {
            compare(rig.wall.rotating, false)
            mouseClick(part("displayRotate"))
            compare(bar.shown, true)
            compare(rig.wall.rotating, false)
            compare(rig.wall.displaying, true)
            compare(under.presses, 0)
            // Shown, a press between the controls reaches nothing under it.
            mousePress(bar, 3, 3)
            mouseRelease(bar, 3, 3)
            compare(under.presses, 0)
            mouseClick(part("displayRotate"))
            compare(rig.wall.rotating, true)
            rig.wall.rotating = false
            compare(part("displayRotate").checked, false)
        }

        function test_groupsAndRotate() {
            compare(part("displayGroup").text, "All groups")
            rig.wall.shown.group = "Desks"
            compare(part("displayGroup").text, "Desks")
            compare(part("displayRotate").visible, true)
            rig.fresh(["pc/a"], ["Desks"], true)
            rig.wall.shown.group = "Racks"
            compare(part("displayGroup").text, "All groups")
            compare(part("displayRotate").visible, false)
        }

        function test_exitLeavesDisplayMode() {
            bar.wake()
            mouseClick(part("displayExit"))
            compare(rig.wall.displaying, false)
        }

        function test_tabKeepsItShown() {
            bar.wake()
            under.forceActiveFocus()
            part("displayExit").forceActiveFocus(Qt.TabFocusReason)
            verify(part("displayExit").activeFocus)
            compare(part("displayExit").visualFocus, true)
            tryCompare(bar, "awake", false, 5000)
            compare(bar.shown, true)
            part("displayExit").focus = false
            compare(bar.shown, false)
        }
    }
}
