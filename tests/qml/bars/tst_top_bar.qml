import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 1500
    height: 600

    TopBar {
        id: bar
        width: root.width
        wall: rig.wall
        look: rig.look
        manages: true
        ownWall: true
        selectable: true
        lockAvailable: true
    }

    SignalSpy { id: windows; target: bar; signalName: "windowAsked" }
    SignalSpy { id: locks; target: bar; signalName: "lockAsked" }
    SignalSpy { id: lefts; target: bar; signalName: "findLeft" }
    SignalSpy { id: settingsAsks; target: bar; signalName: "settingsAsked" }
    SignalSpy { id: fullScreens; target: bar; signalName: "fullScreenAsked" }
    SignalSpy { id: pages; target: bar; signalName: "pageAsked" }

    TestCase {
        name: "TopBar"
        when: windowShown

        function init() {
            rig.fresh(["pc/a", "pc/b", "pc/c"], ["Racks", "Desks", ""], true)
            bar.width = 1500
            bar.encrypted = true
            bar.closeMenus()
            root.forceActiveFocus()
            for (const spy of [windows, locks, lefts, settingsAsks, fullScreens, pages])
                spy.clear()
        }

        // The bar's menus are made after it, a piece at a time: a part is waited for.
        function part(name) {
            tryVerify(() => findChild(bar, name) !== null, 5000, name)
            return findChild(bar, name)
        }

        function rowsOf(menu) {
            return menu.rows.map(row => row.heading !== undefined ? "# " + row.heading
                                        : row.divider === true ? "--"
                                        : (row.chosen === true ? "* " : "") + row.text)
        }

        // What the bar shows at each width: each thing gives way at its own number, and
        // what gives way last of all goes into More.
        function test_givesWayInOrder_data() {
            return [
                { tag: "1400", width: 1400, clock: true, select: "Select", name: true, add: "Add KVMs", groups: "All groups", view: "View", words: true, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "1399", width: 1399, clock: false, select: "Select", name: true, add: "Add KVMs", groups: "All groups", view: "View", words: true, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "1269", width: 1269, clock: false, select: "", name: true, add: "Add KVMs", groups: "All groups", view: "View", words: true, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "1215", width: 1215, clock: false, select: "", name: false, add: "Add KVMs", groups: "All groups", view: "View", words: true, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "1165", width: 1165, clock: false, select: "", name: false, add: "", groups: "All groups", view: "View", words: true, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "1091", width: 1091, clock: false, select: "", name: false, add: "", groups: "", view: "View", words: true, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "1001", width: 1001, clock: false, select: "", name: false, add: "", groups: "", view: "", words: true, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "959", width: 959, clock: false, select: "", name: false, add: "", groups: "", view: "", words: false, groupsButton: true, lesser: true, settings: true, more: [] },
                { tag: "809", width: 809, clock: false, select: "", name: false, add: "", groups: "", view: "", words: false, groupsButton: false, lesser: true, settings: true,
                  more: ["# Group", "* All groups", "Desks", "Racks"] },
                { tag: "766", width: 766, clock: false, select: "", name: false, add: "", groups: "", view: "", words: false, groupsButton: false, lesser: false, settings: true,
                  more: ["# Group", "* All groups", "Desks", "Racks", "--", "Fullscreen", "Dark theme (click for light theme)"] },
                { tag: "640", width: 640, clock: false, select: "", name: false, add: "", groups: "", view: "", words: false, groupsButton: false, lesser: false, settings: false,
                  more: ["# Group", "* All groups", "Desks", "Racks", "--", "Fullscreen", "Dark theme (click for light theme)", "--", "Settings"] }
            ]
        }

        function test_givesWayInOrder(data) {
            bar.width = data.width
            compare(bar.room, data.width)
            compare(bar.roomForClock, data.clock)
            compare(part("selectButton").text, data.select)
            compare(part("addButton").text, data.add)
            compare(part("groupsButton").visible, data.groupsButton)
            compare(part("groupsButton").text, data.groups)
            compare(part("viewButton").text, data.view)
            compare(part("filter-online").visible, true)
            compare(part("fullScreenButton").visible, data.lesser)
            compare(part("themeButton").visible, data.lesser)
            compare(part("settingsButton").visible, data.settings)
            compare(part("moreButton").visible, data.more.length > 0)
            compare(rowsOf(part("moreMenu")), data.more)
            compare(part("moreSlot").visible, false)
            // The row always stays inside the bar.
            const account = part("accountButton")
            tryVerify(() => account.mapToItem(bar, account.width, 0).x <= bar.width - 14 + 0.5)
        }

        function test_findFieldNarrowsBelowSettings() {
            bar.width = 640
            compare(bar.findGivesWay, 16)
            compare(bar.findLeast, 80)
            tryCompare(bar, "findWanted", 104)
            bar.width = 700
            compare(bar.findGivesWay, 0)
            compare(bar.findLeast, 96)
            compare(bar.findWanted, 120)
            // With the keyboard in it the field wants more, and still gives way to the row.
            bar.width = 640
            bar.find()
            tryCompare(bar, "findWanted", 214)
            const account = part("accountButton")
            tryVerify(() => account.mapToItem(bar, account.width, 0).x <= bar.width - 14 + 0.5)
            verify(part("findAKvm").width >= 80)
        }

        // Wider counts take their room from what the gates are compared with.
        function test_widerCountsGiveWayEarlier() {
            rig.many(150)
            bar.width = 1400
            verify(bar.room < 1400)
            compare(bar.roomForClock, false)
            rig.many(3)
            compare(bar.room, 1400)
            compare(bar.roomForClock, true)
        }

        // On a wall without groups the place keeper holds More's place, so a first group
        // moves nothing.
        function test_placeKeeperHoldsMoresPlace() {
            rig.fresh(["pc/a"], [], true)
            bar.width = 790
            compare(part("moreButton").visible, false)
            compare(part("moreSlot").visible, true)
            const account = part("accountButton")
            tryVerify(() => account.x > 0 && account.mapToItem(bar, 0, 0).x + account.width <= bar.width - 14 + 0.5)
            const at = account.mapToItem(bar, 0, 0).x
            // The keeper stands right before the account button, where More comes.
            const slotAt = at - 8 - Theme.controlHeight
            tryVerify(() => part("moreSlot").mapToItem(bar, 0, 0).x === slotAt)
            rig.fresh(["pc/a"], ["Racks"], true)
            compare(part("moreSlot").visible, false)
            compare(part("moreButton").visible, true)
            tryVerify(() => part("moreButton").mapToItem(bar, 0, 0).x === slotAt)
            compare(account.mapToItem(bar, 0, 0).x, at)
            compare(rowsOf(part("moreMenu")), ["# Group", "* All groups", "Racks"])
        }

        function test_morePicksAct() {
            bar.width = 640
            const more = part("moreMenu")
            more.picked("group", "Desks")
            compare(rig.wall.shown.group, "Desks")
            compare(rowsOf(more)[2], "* Desks")
            more.picked("fullScreen", true)
            compare(fullScreens.count, 1)
            more.picked("theme", true)
            compare(rig.look.theme, "light")
            rig.look.choose("dark")
            more.picked("settings", true)
            compare(settingsAsks.count, 1)
        }

        function test_moreMenuOpensFromItsButton() {
            bar.width = 640
            mouseClick(part("moreButton"))
            const more = part("moreMenu")
            tryCompare(more, "opened", true)
            compare(part("moreButton").checked, true)
            bar.width = 641
            bar.closeMenus()
            tryCompare(more, "opened", false)
        }

        function test_groupsMenuFollowsTheWall() {
            const menu = part("groupsMenu")
            compare(rowsOf(menu), ["* All groups", "Desks", "Racks"])
            menu.picked("group", "Racks")
            compare(rig.wall.shown.group, "Racks")
            compare(part("groupsButton").text, "Racks")
            // A group no machine holds counts as none.
            rig.fresh(["pc/a"], ["Desks"], true)
            rig.wall.shown.group = "Racks"
            compare(bar.group, "")
            compare(part("groupsButton").text, "All groups")
            compare(rowsOf(menu), ["* All groups", "Desks"])
            rig.fresh(["pc/a"], [], true)
            compare(part("groupsButton").visible, false)
        }

        function test_filtersAndFindWriteTheWall() {
            mouseClick(part("filter-online"))
            compare(rig.wall.shown.show, "online")
            const find = part("findAKvm")
            bar.find()
            verify(find.activeFocus)
            keyClick("b")
            compare(rig.wall.shown.find, "b")
            rig.wall.shown.find = "zz"
            compare(find.text, "zz")
            keyClick(Qt.Key_Escape)
            compare(rig.wall.shown.find, "")
            compare(lefts.count, 1)
            // Esc in the empty field is still the field's.
            bar.find()
            keyClick(Qt.Key_Escape)
            compare(lefts.count, 2)
        }

        function test_viewMenuEntriesAndPicks() {
            const menu = part("viewMenu")
            menu.open()
            tryCompare(menu, "opened", true)
            compare(findChild(menu.contentItem, "orderChoice").choices.map(c => c.label),
                    ["As arranged", "By name", "By group", "Problems first"])
            compare(findChild(menu.contentItem, "columnsChoice").choices.map(c => c.label),
                    ["Fit", "1", "2", "3", "4", "5", "6"])
            const paces = findChild(menu.contentItem, "paceChoice").choices.map(c => c.label)
            compare(paces[0], "0.5 s")
            compare(paces[paces.length - 1], "Paused")
            compare(findChild(menu.contentItem, "paceChoice").text, "1 s")
            compare(findChild(menu.contentItem, "arrangeRow").visible, true)
            bar.manages = false
            compare(findChild(menu.contentItem, "arrangeRow").visible, false)
            bar.manages = true

            menu.picked("order", "name")
            compare(rig.wall.shown.order, "name")
            compare(findChild(menu.contentItem, "orderChoice").text, "By name")
            menu.picked("columns", 3)
            compare(rig.wall.columns, 3)
            menu.picked("pace", 0)
            compare(rig.wall.pace, 0)
            compare(bar.paused, true)
            compare(part("viewButton").text, "Paused")
            compare(part("viewButton").symbol, "pause")
            compare(part("viewButton").noted, true)
            menu.picked("window", true)
            compare(windows.count, 1)
            menu.picked("display", true)
            compare(rig.wall.displaying, true)
            menu.close()
        }

        function test_viewMenuRowsCloseFirst() {
            mouseClick(part("viewButton"))
            const menu = part("viewMenu")
            tryCompare(menu, "opened", true)
            compare(part("viewButton").checked, true)
            mouseClick(findChild(menu.contentItem, "newWindowRow"))
            tryCompare(menu, "opened", false)
            compare(windows.count, 1)
        }

        function test_accountMenuRows() {
            const menu = part("accountMenu")
            mouseClick(part("accountButton"))
            tryCompare(menu, "opened", true)
            compare(part("accountButton").checked, true)
            const lock = findChild(menu.contentItem, "lockRow")
            compare(lock.visible, true)
            compare(lock.text, "Lock Zorv")
            bar.appLocked = true
            compare(lock.text, "Unlock Zorv")
            bar.appLocked = false
            compare(findChild(menu.contentItem, "savedWorkspaces").visible, false)
            bar.workspacesAvailable = true
            compare(findChild(menu.contentItem, "savedWorkspaces").visible, true)
            bar.workspacesAvailable = false
            verify(menu.width >= 264)
            mouseClick(lock)
            tryCompare(menu, "opened", false)
            compare(locks.count, 1)
            // Any kind but sources and workspaces asks for the lock.
            menu.picked("anything", true)
            compare(locks.count, 2)
        }

        function test_selectAddAndSign() {
            mouseClick(part("selectButton"))
            compare(rig.wall.selecting, true)
            compare(part("selectButton").checked, true)
            mouseClick(part("selectButton"))
            compare(rig.wall.selecting, false)
            mouseClick(part("addButton"))
            compare(pages.count, 1)
            compare(part("addButton").hint, "Add a KVM to this PC's wall")
            bar.selectable = false
            bar.manages = false
            compare(part("selectButton").visible, false)
            compare(part("addButton").visible, false)
            bar.selectable = true
            bar.manages = true
            compare(part("barNotEncrypted").visible, false)
            bar.encrypted = false
            compare(part("barNotEncrypted").visible, true)
            compare(part("barNotEncrypted").Accessible.description, Words.notEncryptedHintOwnWall)
        }

        function test_hiddenBarClosesItsDrops() {
            mouseClick(part("viewButton"))
            tryCompare(part("viewMenu"), "opened", true)
            bar.visible = false
            tryCompare(part("viewMenu"), "opened", false)
            bar.visible = true
        }
    }
}
