import QtQuick
import QtTest
import Zorv

// The bars at the wall's foot and the bulk run box, over the real views and a real bulk run.
Item {
    id: root
    width: 1000
    height: 700

    Wall {
        id: wall
        anchors.fill: parent
        view: rig.view
        actions: rig.actions
    }

    BulkBar {
        id: bulkBar
        objectName: "bulkBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        wall: rig.view
        visible: rig.view.selecting && rig.view.enlarged === ""
        onRunAsked: rig.actions.openPicked()
    }

    ArrangeBar {
        id: arrangeBar
        objectName: "arrangeBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        wall: rig.view
        visible: rig.view.arranging
    }

    BulkProgress {
        id: progress
        objectName: "bulkProgress"
        actions: rig.actions
    }

    SignalSpy { id: closes; target: rig.actions; signalName: "runCloseAsked" }
    SignalSpy { id: orders; target: rig.view; signalName: "orderAsked" }

    TestCase {
        name: "Bars"
        when: windowShown

        function init() {
            closes.clear()
            orders.clear()
            root.width = 1000
        }

        function cleanup() {
            rig.actions.closeRun()
            tryCompare(progress, "opened", false)
        }

        function test_bulkBar() {
            rig.fresh(["pc/a", "pc/b", "pc/c"])
            rig.view.selecting = true
            verify(bulkBar.visible)
            compare(wall.foot, 64)
            const count = findChild(bulkBar, "pickedCount")
            compare(count.text, "0 selected")
            compare(findChild(bulkBar, "pickNone").enabled, false)
            compare(findChild(bulkBar, "pickRun").enabled, false)
            mouseClick(findChild(bulkBar, "pickAll"))
            compare(count.text, "3 selected")
            mouseClick(findChild(bulkBar, "pickNone"))
            compare(count.text, "0 selected")
            verify(rig.view.selecting)
            // A press on the count is the bar's own.
            mouseClick(count)
            compare(rig.view.picked, 0)
            mouseClick(findChild(bulkBar, "pickAll"))
            mouseClick(findChild(bulkBar, "pickRun"))
            compare(rig.actions.menu.title, "3 KVMs selected")
            rig.actions.close()
            mouseClick(findChild(bulkBar, "pickDone"))
            compare(rig.view.selecting, false)
            compare(rig.view.picked, 0)
            verify(!bulkBar.visible)
        }

        // A run over three machines as the box shows it: open with the keyboard on Stop, the
        // rows as their answers come, Stop winding down, the retry and Close.
        function test_bulkRunBox() {
            rig.fresh(["pc/a", "pc/b", "pc/c", "pc/d", "pc/e", "pc/f"])
            compare(progress.opened, false)
            rig.runOver(["pc/a", "pc/b", "pc/c", "pc/d", "pc/e", "pc/f"])
            tryCompare(progress, "opened", true)
            compare(progress.title, "Press reset button · 6 KVMs")
            const stop = findChild(progress.contentItem, "runStop")
            const close = findChild(progress.contentItem, "runClose")
            tryVerify(() => stop.activeFocus)
            verify(!close.visible)
            rig.answer("ok")
            const summary = findChild(progress.contentItem, "runSummary")
            compare(summary.text, "1 of 6 done…")
            compare(summary.Accessible.name, summary.text)
            // Four go at a time: the sixth still waits, and Stop leaves it unsent.
            mouseClick(stop)
            compare(rig.actions.run.stopping, true)
            compare(rig.actions.run.rows[5].state, "skipped")
            compare(stop.enabled, false)
            verify(stop.visible)
            rig.answer("bad")
            rig.answer("none")
            rig.answer("ok")
            verify(stop.visible)
            rig.answer("ok")
            tryVerify(() => close.visible && close.activeFocus)
            // Each row's mark: the check, the alert, the info sign, the x.
            const list = progress.contentItem.children[0].children[1].children[0]
            compare(list.count, 6)
            const marks = ["check", "alert", "info", "check", "check", "x"]
            for (let i = 0; i < 6; ++i) {
                const row = list.itemAtIndex(i)
                compare(row.objectName, "runRow")
                compare(row.children[0].visible, i > 0)
                compare(row.children[2].name, marks[i])
            }
            const again = findChild(progress.contentItem, "runAgain")
            verify(again.visible)
            compare(again.text, "Retry failed, send the rest")
            mouseClick(again)
            tryVerify(() => stop.activeFocus)
            compare(rig.acted(), ["b atx_reset", "f atx_reset"])
            rig.answer("ok")
            rig.answer("ok")
            tryVerify(() => close.activeFocus)
            verify(!again.visible)
            mouseClick(close)
            tryCompare(progress, "opened", false)
            compare(closes.count, 1)
        }

        function test_closedByHandTellsTheViewOnce() {
            rig.fresh(["pc/a", "pc/b"])
            rig.runOver(["pc/a", "pc/b"])
            tryCompare(progress, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(progress, "opened", false)
            compare(closes.count, 1)
            compare(Object.keys(rig.actions.run).length, 0)
        }

        function test_arrangeBar() {
            rig.fresh(["pc/a", "pc/b", "pc/c"])
            rig.view.arrange()
            verify(arrangeBar.visible)
            const how = findChild(arrangeBar, "arrangeHow")
            verify(how.visible)
            root.width = how.implicitWidth + 320
            verify(!how.visible)
            root.width = how.implicitWidth + 321
            verify(how.visible)
            const save = findChild(arrangeBar, "arrangeSave")
            mouseClick(save)
            compare(orders.count, 1)
            compare(save.enabled, false)
            mouseClick(save)
            compare(orders.count, 1)
            rig.saved(false)
            compare(save.enabled, true)
            verify(rig.view.arranging)
            mouseClick(findChild(arrangeBar, "arrangeCancel"))
            compare(rig.view.arranging, false)
            verify(!arrangeBar.visible)
        }
    }
}
