import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 600

    Component {
        id: rowMaker

        ConsoleOverflow {
            id: row
            property alias a: a
            property alias b: b
            property alias c: c
            property alias d: d
            property alias e: e
            y: 10
            height: 32
            menuName: "testMore"
            items: [a, b, c, d, e]

            ConsoleAction { id: a; objectName: "a"; text: "Previous"; priority: 20 }
            ConsoleAction { id: b; objectName: "b"; text: "Next"; priority: 20 }
            ConsoleAction { id: c; objectName: "c"; text: "Control"; priority: 50; pinned: true }
            ConsoleAction { id: d; objectName: "d"; text: "Full screen"; priority: 30 }
            ConsoleAction { id: e; objectName: "e"; text: "Close"; priority: 50; pinned: true; last: true }
        }
    }

    SignalSpy { id: clicks; signalName: "clicked" }
    SignalSpy { id: started; signalName: "interactionStarted" }
    SignalSpy { id: ended; signalName: "interactionEnded" }

    TestCase {
        name: "ConsoleOverflow"
        when: windowShown

        function init() {
            clicks.clear()
        }

        function more(row) {
            return findChild(row, "testMoreButton")
        }

        function test_wideRowHoldsEverything() {
            const row = createTemporaryObject(rowMaker, root, { width: 880 })
            compare(row.overflow.length, 0)
            verify(!more(row).visible)
            compare(row.a.x, 0)
            compare(row.b.x, row.a.width + 6)
            compare(row.e.x + row.e.width, 880)
            fuzzyCompare(row.full, row.a.implicitWidth + row.b.implicitWidth + row.c.implicitWidth + row.d.implicitWidth + row.e.implicitWidth + 24, 0.01)
            row.packed = true
            row.fit()
            compare(row.d.x + row.d.width, row.e.x - 6)
        }

        function test_narrowRowMovesLeastNeededFirst() {
            const row = createTemporaryObject(rowMaker, root, { width: 880 })
            row.width = row.full - 1
            // Equal priority: the later one goes first; overflow keeps the row's order.
            verify(row.overflow.length >= 1)
            compare(row.overflow[row.overflow.length - 1], row.b)
            verify(more(row).visible)
            compare(row.b.parent.parent.objectName, "")
            row.width = 60
            compare(row.overflow, [row.a, row.b, row.d])
            verify(row.c.parent !== row.b.parent, "pinned stays in the row")
            compare(more(row).x, Math.max(0, 60 - more(row).width - row.e.width - 6))
            row.width = 880
            compare(row.overflow.length, 0)
            verify(!more(row).visible)
        }

        function test_offeredChangesFitOnceALaterTurn() {
            const row = createTemporaryObject(rowMaker, root, { width: 880 })
            const before = row.b.x
            row.a.offered = false
            row.d.offered = false
            verify(!row.a.visible)
            compare(row.b.x, before, "the row refits one turn later, not at once")
            tryCompare(row.b, "x", 0)
            row.a.offered = true
            row.d.offered = true
            tryCompare(row.b, "x", row.a.width + 6)
        }

        function test_popupAndFocusFollowTheControls() {
            const row = createTemporaryObject(rowMaker, root, { width: 880 })
            row.b.forceActiveFocus(Qt.TabFocusReason)
            row.width = 60
            verify(more(row).activeFocus, "the keys go with the control into More")
            verify(more(row).visualFocus)
            compare(row.keysFrom, row.b)
            row.width = 880
            verify(row.b.activeFocus, "and come back with it")
            verify(row.b.visualFocus)

            // Room for the pinned controls and More alone.
            row.width = row.c.implicitWidth + more(row).implicitWidth + row.e.implicitWidth + 12
            compare(row.overflow, [row.a, row.b, row.d])
            clicks.target = row.a
            mouseClick(more(row))
            tryVerify(() => row.opened)
            const popup = findChild(more(row), "testMore")
            compare(popup.width, Math.min(320, Math.max(200, Math.max(row.a.implicitWidth, row.b.implicitWidth, row.d.implicitWidth) + 16)))
            compare(row.a.width, popup.width - 16)
            compare(row.b.y, row.a.height + 4)
            verify(row.a.activeFocus, "the first enabled control in More takes the keys")
            mouseClick(row.a)
            compare(clicks.count, 1)
            verify(!row.opened, "a click on a console control closes More")

            started.target = row
            ended.target = row
            started.clear()
            ended.clear()
            mouseClick(more(row))
            tryVerify(() => row.opened)
            compare(started.count, 1)
            verify(popup.height <= popup.room)
            verify(popup.room >= 80)
            keyClick(Qt.Key_Escape)
            verify(!row.opened)
            tryCompare(ended, "count", 1)
        }

        function test_resting() {
            const row = createTemporaryObject(rowMaker, root, { width: 880 })
            row.c.resting = true
            compare(row.c.opacity, 0.5)
            verify(row.c.enabled)
            clicks.target = row.c
            mouseClick(row.c)
            compare(clicks.count, 1)
            row.c.resting = false
            row.c.enabled = false
            compare(row.c.opacity, 0.5)
        }

        function test_missingPlaceIsWarned() {
            const row = createTemporaryObject(rowMaker, root, { width: 880 })
            const stray = Qt.createQmlObject("import Zorv; ConsoleAction { objectName: \"stray\"; text: \"Stray\" }", row)
            ignoreWarning(new RegExp("ConsoleOverflow testMore has no place for stray"))
            compare(row.placeOf(stray, false), row)
        }
    }
}
