import QtQuick
import QtTest
import Zorv

// Where the keyboard goes as the wall comes back into use, and the wall's empty states.
Item {
    id: root
    width: 1000
    height: 600

    Wall {
        id: wall
        anchors.fill: parent
        view: rig.view
        actions: rig.actions
        ownWall: true
    }

    SignalSpy { id: adds; target: wall; signalName: "addAsked" }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function cardOf(key) {
            const grid = wall.contentItem.children[0]
            for (let i = 0; i < grid.children.length; ++i)
                if (grid.children[i].key === key)
                    return grid.children[i]
            return null
        }

        function keys(n) {
            const all = []
            for (let i = 0; i < n; ++i)
                all.push("pc/m" + i)
            return all
        }

        function init() {
            wall.ownWall = true
            wall.contentY = 0
            adds.clear()
        }

        // The card shown large last takes the keyboard when the large view closes, brought
        // into sight even from far below, where no card item existed before.
        function test_backToTheCardShownLarge() {
            rig.fresh(keys(60))
            rig.view.enlarge("pc/m57")
            compare(wall.lastShown, "pc/m57")
            rig.view.closeEnlarged()
            tryVerify(() => cardOf("pc/m57") !== null && cardOf("pc/m57").activeFocus)
            const card = cardOf("pc/m57")
            const grid = wall.contentItem.children[0]
            verify(grid.y + card.y - wall.contentY >= 0)
            verify(grid.y + card.y + card.height - wall.contentY <= wall.height)
            compare(wall.owedTo, "")
            // Back at the top, a card above comes to its top with a gap above it.
            rig.view.enlarge("pc/m0")
            rig.view.closeEnlarged()
            tryVerify(() => cardOf("pc/m0") !== null && cardOf("pc/m0").activeFocus)
            compare(wall.contentY, 0)
        }

        function test_aBoxKeepsItUntilItGoes() {
            rig.fresh(keys(3))
            rig.view.enlarge("pc/m1")
            rig.view.covered = true
            rig.view.closeEnlarged()
            wait(0)
            compare(wall.owedTo, "card")
            verify(!cardOf("pc/m1").activeFocus)
            rig.view.covered = false
            tryVerify(() => cardOf("pc/m1").activeFocus)
            compare(wall.owedTo, "")
            // A hand-off of any other word while covered gives the wall the keyboard after.
            rig.view.covered = true
            wall.takeTheKeyboard("wall")
            compare(wall.owedTo, "wall")
            rig.view.covered = false
            tryVerify(() => wall.activeFocus)
            // A machine shown large drops what was owed.
            rig.view.covered = true
            wall.takeTheKeyboard("wall")
            rig.view.enlarge("pc/m2")
            compare(wall.owedTo, "")
            rig.view.closeEnlarged()
            rig.view.covered = false
            wait(0)
        }

        function test_aCardThatIsGoneGivesItToTheWall() {
            rig.fresh(keys(3))
            rig.view.enlarge("pc/m2")
            rig.view.shown.find = "m1"
            rig.view.closeEnlarged()
            tryVerify(() => wall.activeFocus)
            rig.view.shown.find = ""
            wall.takeTheKeyboard("elsewhere")
            verify(wall.activeFocus)
        }

        function test_emptyStates_data() {
            return [
                { tag: "own wall, no KVM", own: true, count: 0, find: "", yet: true, match: false, nothing: false },
                { tag: "server wall, nothing", own: false, count: 0, find: "", yet: false, match: false, nothing: true },
                { tag: "nothing matches", own: true, count: 3, find: "zzz", yet: false, match: true, nothing: false },
                { tag: "server, nothing matches", own: false, count: 3, find: "zzz", yet: false, match: true, nothing: false },
                { tag: "cards", own: true, count: 3, find: "", yet: false, match: false, nothing: false },
            ]
        }

        function test_emptyStates(data) {
            rig.fresh(keys(data.count))
            wall.ownWall = data.own
            rig.view.shown.find = data.find
            const yet = findChild(wall, "noKvmsYet")
            const match = findChild(wall, "noKvmsMatch")
            compare(yet.visible, data.yet)
            compare(match.visible, data.match)
            const nothing = wall.contentItem.children[wall.contentItem.children.length - 1]
            compare(nothing.visible, data.nothing)
            if (data.yet) {
                compare(yet.width, 460)
                mouseClick(findChild(wall, "addFirstKvm"))
                compare(adds.count, 1)
            }
            if (data.match) {
                rig.view.shown.show = "online"
                rig.view.shown.group = "nope"
                mouseClick(findChild(wall, "showAll"))
                compare(rig.view.shown.show, "all")
                compare(rig.view.shown.group, "")
                compare(rig.view.shown.find, "")
                compare(rig.view.shown.count, data.count)
                compare(match.visible, false)
                verify(wall.activeFocus)
            }
            rig.view.shown.find = ""
        }
    }
}
