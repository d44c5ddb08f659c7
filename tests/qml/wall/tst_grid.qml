import QtQuick
import QtTest
import Zorv

// The grid's layout by the fitting rules, the range in sight told to the view, and the cards
// that exist: only those of the rows in sight and one beyond.
Item {
    id: root
    width: 1600
    height: 900

    Wall {
        id: wall
        objectName: "wall"
        anchors.fill: parent
        view: rig.view
        actions: rig.actions
        ownWall: true
    }

    TestCase {
        name: "WallGrid"
        when: windowShown

        function keys(n) {
            const all = []
            for (let i = 0; i < n; ++i)
                all.push("pc/m" + i)
            return all
        }

        function cards() {
            const found = []
            const grid = wall.contentItem.children[0]
            for (let i = 0; i < grid.children.length; ++i)
                if (grid.children[i].key !== undefined)
                    found.push(grid.children[i])
            return found
        }

        function init() {
            root.width = 1600
            root.height = 900
            wall.contentY = 0
        }

        function test_layout_data() {
            return [
                { tag: "12 fit", count: 12, width: 1600, height: 900, selecting: false, columns: 4, cardWidth: 385, cardHeight: 253, gridX: 12, gridY: 59, contentHeight: 900, first: 0, last: 11 },
                { tag: "40 scroll", count: 40, width: 1600, height: 900, selecting: false, columns: 5, cardWidth: 305, cardHeight: 208, gridX: 14, gridY: 12, contentHeight: 1772, first: 0, last: 29 },
                { tag: "3 picking", count: 3, width: 1600, height: 900, selecting: true, columns: 2, cardWidth: 643, cardHeight: 399, gridX: 151, gridY: 13, contentHeight: 900, first: 0, last: 2 },
                { tag: "1 by height", count: 1, width: 1280, height: 720, selecting: false, columns: 1, cardWidth: 1169, cardHeight: 694, gridX: 56, gridY: 13, contentHeight: 720, first: 0, last: 0 },
                { tag: "none", count: 0, width: 1600, height: 900, selecting: false, columns: 1, cardWidth: 0, cardHeight: 37, gridX: 800, gridY: 456, contentHeight: 900, first: 0, last: -1 },
            ]
        }

        function test_layout(data) {
            rig.fresh(keys(data.count))
            rig.view.selecting = data.selecting
            root.width = data.width
            root.height = data.height
            compare(wall.columns, data.columns)
            compare(wall.cardWidth, data.cardWidth)
            compare(wall.cardHeight, data.cardHeight)
            const grid = wall.contentItem.children[0]
            compare(grid.x, data.gridX)
            compare(grid.y, data.gridY)
            compare(wall.contentHeight, data.contentHeight)
            compare(wall.inSight, Qt.point(data.first, data.last))
            compare(rig.view.cardPixels, Math.max(0, Math.round((data.cardWidth - 2) * Screen.devicePixelRatio)))
            for (const card of cards())
                compare(card.height, data.cardHeight)
        }

        function test_rangeFollowsTheScroll() {
            rig.fresh(keys(40))
            compare(rig.keysInSight().length, 30)
            wall.contentY = 600
            compare(wall.inSight, Qt.point(5, 39))
            compare(rig.keysInSight()[0], "pc/m5")
            wall.contentY = 872
            compare(wall.inSight, Qt.point(10, 39))
            compare(rig.keysInSight().length, 30)
        }

        function test_chosenColumnsAndDisplayMode() {
            rig.fresh(keys(2))
            rig.view.columns = 6
            compare(wall.columns, 6)
            compare(wall.cardWidth, 252)
            rig.view.columns = 3
            rig.view.displaying = true
            compare(wall.columns, 2)
            rig.view.displaying = false
            compare(wall.columns, 3)
        }

        // With thousands of machines only the cards of the rows in sight and one beyond exist,
        // each where its slot says, and scrolling makes and drops them as the rows pass.
        function test_onlyCardsNearSightExist() {
            rig.many(2000)
            root.width = 1920
            root.height = 1080
            const n = wall.inSight.y - wall.inSight.x + 1
            verify(n < 60, n)
            compare(cards().length, n)
            for (const card of cards()) {
                compare(card.x, (card.at % wall.columns) * (wall.cardWidth + wall.gap))
                compare(card.y, Math.floor(card.at / wall.columns) * (wall.cardHeight + wall.gap))
                compare(card.name, card.key)
            }
            wall.contentY = wall.contentHeight - wall.height
            compare(wall.inSight.y, 1999)
            const now = cards()
            compare(now.length, wall.inSight.y - wall.inSight.x + 1)
            verify(now.every(c => c.at >= wall.inSight.x && c.at <= wall.inSight.y))
            compare(rig.keysInSight().length, now.length)
            // A filter that changes the rows changes the cards' rows with them.
            rig.view.shown.find = "m19"
            wall.contentY = 0
            const found = cards().map(c => c.key).sort()
            compare(found.length, wall.inSight.y - wall.inSight.x + 1)
            verify(found.indexOf("pc/m19") >= 0 && found.indexOf("pc/m190") >= 0)
            verify(found.every(k => k.indexOf("m19") >= 0))
            rig.view.shown.find = ""
        }
    }
}
