import QtQuick
import QtTest
import Zorv

// The wall window once a wall is shown in it: its title, the wall's own keys, where the
// keyboard goes, the banner of lost contact, the boxes that lie over it, the console shown large
// with a box over it, the guard of a double click's second click, and the sources and saved
// workspaces boxes.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: maker
        Main {}
    }

    SignalSpy { id: sourceAsks; target: rig.session; signalName: "sourceAsked" }
    SignalSpy { id: machineAsks; target: rig.session; signalName: "machineAsked" }

    TestCase {
        name: "MainAtAWall"
        when: windowShown

        property var window: null

        function init() {
            rig.fresh(["pc/a", "pc/b", "pc/c"], ["Racks", "", "Racks"], true)
            sourceAsks.clear()
            machineAsks.clear()
            window = maker.createObject(null, {
                about: rig.about, session: rig.session, workspaces: rig.workspaces, wall: rig.wall,
                actions: rig.actions, look: rig.look, settings: rig.settings, control: rig.control,
                adding: rig.adding, editing: rig.editing
            })
            verify(window !== null)
            window.show()
            window.requestActivate()
            tryCompare(window, "active", true)
        }

        function cleanup() {
            window.destroy()
            window = null
            wait(0)
        }

        function part(name) {
            return findChild(window.contentItem, name)
        }

        // The boxes the first frame does not show come after it.
        function box(name) {
            tryVerify(() => findChild(window, name) !== null, 5000, name)
            return findChild(window, name)
        }

        function atTheWall(more) {
            rig.sessionAt("wall", more ?? {ownWall: true})
            tryVerify(() => part("wall").activeFocus, 2000, "the wall takes the keyboard")
        }

        function largeOne() {
            return part("enlarged").item
        }

        function test_title_data() {
            return [
                {tag: "sign-in, no choice", stage: "address", more: {}, choose: false, group: "", held: "", title: "Zorv"},
                {tag: "own wall with a choice", stage: "wall", more: {ownWall: true}, choose: true, group: "",
                 held: "", title: "This PC - Zorv"},
                {tag: "server, group", stage: "wall", more: {address: "10.0.0.5"}, choose: true, group: "Racks",
                 held: "", title: "Racks - 10.0.0.5 - Zorv"},
                {tag: "group, no choice", stage: "wall", more: {address: "10.0.0.5"}, choose: false, group: "Racks",
                 held: "", title: "Racks - Zorv"},
                {tag: "a group the wall lacks", stage: "wall", more: {ownWall: true}, choose: false, group: "Gone",
                 held: "", title: "Zorv"},
                {tag: "server without an address", stage: "wall", more: {}, choose: true, group: "",
                 held: "", title: "Zorv"},
                {tag: "a group before the wall", stage: "signIn", more: {}, choose: false, group: "Racks",
                 held: "", title: "Zorv"},
                {tag: "a machine held", stage: "wall", more: {ownWall: true}, choose: true, group: "Racks",
                 held: "on", title: "pc/a - Zorv"},
                {tag: "a machine shown, not held", stage: "wall", more: {ownWall: true}, choose: true,
                 group: "Racks", held: "off", title: "Racks - This PC - Zorv"}
            ]
        }

        function test_title(data) {
            rig.sources(data.choose)
            rig.sessionAt(data.stage, data.more)
            rig.wall.shown.group = data.group
            if (data.held !== "") {
                rig.wall.enlarge("pc/a")
                rig.holds(data.held === "on")
            }
            compare(window.title, data.title)
        }

        // S picks, D shows the wall alone, "/" finds, and the two Esc leave picking first and
        // display mode after.
        function test_wallKeys() {
            atTheWall()
            keyClick(Qt.Key_S)
            compare(rig.wall.selecting, true)
            verify(part("bulkBar").visible)
            keyClick(Qt.Key_S)
            compare(rig.wall.selecting, false)

            keyClick(Qt.Key_D)
            compare(window.displaying, true)
            verify(!part("topBar").visible)
            tryVerify(() => part("displayBar").shown)
            tryVerify(() => part("wall").activeFocus)
            keyClick(Qt.Key_S)
            compare(rig.wall.selecting, true)
            // "/" rests in display mode: there is no bar to find in.
            keyClick(Qt.Key_Slash)
            verify(!part("findAKvm").activeFocus)
            keyClick(Qt.Key_Escape)
            compare(rig.wall.selecting, false)
            compare(window.displaying, true)
            keyClick(Qt.Key_Escape)
            compare(window.displaying, false)
            verify(part("topBar").visible)

            keyClick(Qt.Key_Slash)
            tryVerify(() => part("findAKvm").activeFocus)
            // Typed there, the wall's keys are letters.
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_D)
            compare(rig.wall.shown.find, "sd")
            compare(rig.wall.selecting, false)
            compare(window.displaying, false)
            keyClick(Qt.Key_Escape)
            compare(rig.wall.shown.find, "")
            tryVerify(() => part("wall").activeFocus)
            keyClick(Qt.Key_S)
            compare(rig.wall.selecting, true)
        }

        // Whoever may not act on machines picks none; with a machine large the wall's keys rest.
        function test_wallKeysRest() {
            rig.fresh(["pc/a", "pc/b"], [], false)
            atTheWall()
            keyClick(Qt.Key_S)
            compare(rig.wall.selecting, false)
            rig.fresh(["pc/a", "pc/b"], [], true)
            atTheWall()
            rig.wall.enlarge("pc/a")
            tryVerify(() => largeOne() !== null)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_D)
            compare(rig.wall.selecting, false)
            compare(rig.wall.displaying, false)
        }

        // Signing in hands the keyboard from the sign-in screen's line to the wall; display mode
        // takes it from a button of the bar that goes.
        function test_keyboardGoesToTheWall() {
            rig.sessionAt("address")
            const address = findChild(part("connect"), "address")
            tryVerify(() => address.hasKeyboard)
            atTheWall()
            verify(!address.hasKeyboard)
            const settingsButton = findChild(part("topBar"), "settingsButton")
            if (settingsButton !== null) {
                settingsButton.forceActiveFocus()
                verify(!part("wall").activeFocus)
            }
            rig.wall.displaying = true
            tryVerify(() => part("wall").activeFocus)
        }

        // Lost contact: the banner stands under the bar and the wall under the banner, with its
        // pictures dimmed; over a machine shown large it stands at the window's top.
        function test_banner() {
            atTheWall({address: "10.0.0.5"})
            const banner = part("banner")
            const bar = part("topBar")
            const wall = part("wall")
            compare(banner.visible, false)
            compare(wall.y, bar.height)
            rig.sessionAt("wall", {address: "10.0.0.5", inContact: false, awaySince: "10:42"})
            compare(banner.visible, true)
            compare(banner.height, 30)
            compare(banner.y, bar.height)
            compare(wall.y, bar.height + 30)
            compare(wall.old, true)
            let said = ""
            for (let i = 0; i < banner.children.length; ++i)
                if (banner.children[i].text !== undefined)
                    said = banner.children[i].text
            compare(said, "Lost contact with Zorv at 10:42. Trying again…")

            rig.wall.enlarge("pc/b")
            tryVerify(() => largeOne() !== null)
            compare(banner.y, 0)
            compare(part("enlarged").y, 30)
            compare(largeOne().old, true)
            rig.wall.closeEnlarged()

            rig.sessionAt("wall", {address: "10.0.0.5"})
            compare(banner.visible, false)
            compare(wall.y, bar.height)
            compare(wall.old, false)
        }

        // Every box counts: the wall is covered while one is open, and the machine control hears
        // once that whoever sits here went on to something else.
        function test_boxOpen_data() {
            return [
                {tag: "sources", name: "sourcesBox"},
                {tag: "workspaces", name: "workspacesBox"},
                {tag: "about", name: "aboutBox"},
                {tag: "bulk run", name: "bulkProgress"},
                {tag: "question", name: "question"},
                {tag: "type text", name: "typeText"},
                {tag: "add a KVM", name: "addKvm"}
            ]
        }

        function test_boxOpen(data) {
            atTheWall()
            const opened = box(data.name)
            verify(opened !== null, data.name)
            opened.open()
            tryCompare(window, "boxOpen", true)
            compare(rig.wall.covered, true)
            compare(rig.wentOn, 1)
            // The box holds the keys: the wall's rest.
            keyClick(Qt.Key_D)
            compare(rig.wall.displaying, false)
            opened.close()
            tryCompare(window, "boxOpen", false)
            compare(rig.wall.covered, false)
        }

        // What holds an update: the add box's typing before the text box's; the lock closes the
        // add and edit boxes with what was typed into them.
        function test_unsavedEditAndTheLock() {
            atTheWall()
            const text = box("typeText")
            text.open()
            tryCompare(text, "opened", true)
            // Its line takes the keyboard a turn after it opened.
            tryVerify(() => {
                keyClick(Qt.Key_X)
                return text.unsaved
            })
            compare(window.unsavedEdit, "Type text")
            const add = box("addKvm")
            add.open()
            tryCompare(add, "opened", true)
            findChild(add, "kvmAddress").text = "10.0.0.9"
            compare(window.unsavedEdit, "Add a KVM")
            rig.editKvm()
            const edit = box("editKvm")
            tryCompare(edit, "opened", true)

            rig.security.lock()
            tryCompare(add, "opened", false)
            tryCompare(edit, "opened", false)
            compare(findChild(add, "kvmAddress").text, "")
            compare(window.unsavedEdit, "Type text")
        }

        // A box over a held console takes the keys back for this PC while it is open, and gives
        // them back to the machine when it closes.
        function test_boxOverAHeldConsole() {
            atTheWall()
            rig.wall.enlarge("pc/a")
            rig.holds(true)
            tryVerify(() => largeOne() !== null)
            compare(rig.control.localInput, false)
            box("aboutBox").open()
            tryCompare(rig.control, "localInput", true)
            compare(largeOne().externalPanel, true)
            box("aboutBox").close()
            tryCompare(rig.control, "localInput", false)

            // The app lock's box, opened by the lock itself.
            rig.security.lock()
            tryCompare(window, "boxOpen", true)
            tryCompare(rig.control, "localInput", true)
        }

        // F rests while the console's keyboard or its video details are open: F is theirs then.
        function test_fullScreenKeyAndConsolePanels() {
            atTheWall()
            rig.wall.enlarge("pc/a")
            tryVerify(() => largeOne() !== null)
            largeOne().forceActiveFocus()
            largeOne().keyboardOpen = true
            keyClick(Qt.Key_F)
            compare(window.visibility === Window.FullScreen, false)
            largeOne().keyboardOpen = false
            largeOne().videoDetailsOpen = true
            keyClick(Qt.Key_F)
            compare(window.visibility === Window.FullScreen, false)
            largeOne().videoDetailsOpen = false
            largeOne().forceActiveFocus()
            keyClick(Qt.Key_F)
            tryCompare(window, "visibility", Window.FullScreen)
            keyClick(Qt.Key_F)
            tryVerify(() => window.visibility !== Window.FullScreen)
        }

        // A screenshot being taken holds the window: it follows the console's own.
        function test_screenshotHoldsTheWindow() {
            atTheWall()
            compare(window.screenshotHoldsWindow, false)
            rig.wall.enlarge("pc/a")
            rig.liveStream(7)
            tryVerify(() => largeOne() !== null)
            const holds = createTemporaryObject(spyMaker, root, {target: window, signalName: "screenshotHoldsWindowChanged"})
            const capture = findChild(largeOne(), "screenCapture")
            verify(capture !== null)
            verify(capture.possible)
            capture.copy()
            // Without a video host the capture ends at once: it held the window meanwhile.
            compare(holds.count, 2)
            compare(window.screenshotHoldsWindow, false)
        }

        Component {
            id: spyMaker
            SignalSpy {}
        }

        // The second click of the double click that showed a machine large presses nothing of
        // the console; the guard goes when its time is out or another machine is shown.
        function test_secondClickOfAnOpening() {
            atTheWall()
            window.secondClickMs = 60000
            const wall = part("wall")
            let card = null
            tryVerify(() => {
                const grid = wall.contentItem.children[0]
                for (let i = 0; i < grid.children.length; ++i)
                    if (grid.children[i].key === "pc/b")
                        card = grid.children[i]
                return card !== null && card.width > 0
            })
            const at = card.mapToItem(window.contentItem, card.width / 2, card.height / 2)
            mouseClick(window.contentItem, at.x, at.y)
            compare(rig.wall.enlarged, "pc/b")
            const guard = part("secondClickOfAnOpening")
            verify(guard.enabled)
            // The console's close button under the pointer presses nothing, with any button.
            tryVerify(() => largeOne() !== null && findChild(largeOne(), "enlargedClose") !== null)
            const close = findChild(largeOne(), "enlargedClose")
            tryVerify(() => close.width > 0)
            for (const button of [Qt.LeftButton, Qt.RightButton, Qt.MiddleButton])
                mouseClick(close, close.width / 2, close.height / 2, button)
            compare(rig.wall.enlarged, "pc/b")
            rig.wall.enlarge("pc/c")
            verify(!guard.enabled)
            window.secondClickMs = 1
            rig.wall.closeEnlarged()
            tryVerify(() => card.width > 0 && card.visible)
            mouseClick(window.contentItem, at.x, at.y)
            compare(rig.wall.enlarged, "pc/b")
            tryVerify(() => !guard.enabled)
            // Once the time is out, the console's button is pressed.
            tryVerify(() => findChild(largeOne(), "enlargedClose") !== null)
            const again = findChild(largeOne(), "enlargedClose")
            tryVerify(() => again.width > 0)
            mouseClick(again, again.width / 2, again.height / 2)
            compare(rig.wall.enlarged, "")
        }

        // A key on a card shows it large without the guard.
        function test_keyOpensWithoutTheGuard() {
            atTheWall()
            window.secondClickMs = 60000
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            tryVerify(() => rig.wall.enlarged !== "")
            verify(!part("secondClickOfAnOpening").enabled)
        }

        // The sources box: its tree, narrowed by a search, folded by source; a source or a
        // machine picked opens in this window and closes the box.
        function test_sourcesBox() {
            rig.sources(true, "pc", [
                {key: "pc", depth: 0, label: "This PC", status: "2 KVMs", source: "pc"},
                {key: "pc/Racks", depth: 1, label: "Racks", status: "", parentKey: "pc"},
                {key: "pc/m1", depth: 2, label: "Build 7", status: "Online", parentKey: "pc/Racks",
                 ancestorKey: "pc", scope: "pc", machine: "m1"},
                {key: "srv", depth: 0, label: "10.0.0.5", status: "Signed in", source: "https://10.0.0.5/"},
                {key: "srv/m2", depth: 2, label: "Mail", status: "Offline", parentKey: "srv", ancestorKey: "srv",
                 scope: "srv", machine: "m2"}
            ])
            const start = part("startSources")
            verify(start.visible)
            // It stands beside the app lock's button in the corner, not under it.
            const lock = part("appLockButton")
            verify(lock.visible)
            verify(start.x + start.width <= lock.x, start.x + start.width + " over " + lock.x)
            compare(start.y + start.height, lock.y + lock.height)
            mouseClick(start)
            const sources = box("sourcesBox")
            tryCompare(sources, "opened", true)
            const search = findChild(sources.contentItem, "sourceSearch")
            tryVerify(() => search.activeFocus)
            compare(sources.shownRows.length, 5)
            // Found: the machine with its group and source.
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_U)
            compare(sources.shownRows.map(row => row.key), ["pc", "pc/Racks", "pc/m1"])
            // A source that matches brings all of it.
            search.text = "10.0"
            compare(sources.shownRows.map(row => row.key), ["srv", "srv/m2"])
            search.text = ""
            sources.toggle("pc")
            compare(sources.shownRows.map(row => row.key), ["pc", "srv", "srv/m2"])
            sources.toggle("pc")
            waitForRendering(sources.contentItem)
            const machine = findChild(sources.contentItem, "sourceRow-srv/m2")
            verify(machine !== null)
            mouseClick(machine)
            compare(machineAsks.count, 1)
            compare(machineAsks.signalArguments[0][0], "srv")
            compare(machineAsks.signalArguments[0][1], "m2")
            tryCompare(sources, "opened", false)

            sources.open()
            tryCompare(sources, "opened", true)
            compare(search.text, "")
            waitForRendering(sources.contentItem)
            mouseClick(findChild(sources.contentItem, "sourceRow-srv"))
            compare(sourceAsks.signalArguments[0][0], "https://10.0.0.5/")
            tryCompare(sources, "opened", false)

            sources.open()
            tryCompare(sources, "opened", true)
            mouseClick(findChild(sources.contentItem, "connectToAnotherServer"))
            compare(sourceAsks.signalArguments[1][0], "connect")
            tryCompare(sources, "opened", false)

            // Sources that can no longer be chosen close the box.
            sources.open()
            tryCompare(sources, "opened", true)
            rig.sources(false)
            tryCompare(sources, "opened", false)
            verify(!start.visible)
        }

        // The saved workspaces box: a layout saved under a name, renamed, opened and deleted; the
        // app lock closes it and hides its start button.
        function test_workspacesBox() {
            const start = part("startWorkspaces")
            verify(start.visible)
            mouseClick(start)
            const spaces = box("workspacesBox")
            tryCompare(spaces, "opened", true)
            const name = findChild(spaces.contentItem, "workspaceName")
            tryVerify(() => name.hasKeyboard)
            const save = findChild(spaces.contentItem, "workspaceSave")
            verify(!save.enabled)
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_A)
            verify(save.enabled)
            mouseClick(save)
            compare(rig.workspaces.entries.length, 1)
            compare(rig.workspaces.entries[0].label, "wa")
            compare(spaces.selected, rig.workspaces.entries[0].value)
            name.text = "Office monitors"
            mouseClick(findChild(spaces.contentItem, "workspaceRename"))
            compare(rig.workspaces.entries[0].label, "Office monitors")
            mouseClick(findChild(spaces.contentItem, "workspaceOpen"))
            compare(rig.restored, 1)
            tryCompare(spaces, "opened", false)
            compare(spaces.selected, "")

            spaces.open()
            tryCompare(spaces, "opened", true)
            spaces.selected = rig.workspaces.entries[0].value
            mouseClick(findChild(spaces.contentItem, "workspaceDelete"))
            compare(rig.workspaces.entries.length, 0)
            compare(spaces.selected, "")

            rig.security.lock()
            tryCompare(spaces, "opened", false)
            verify(!start.visible)
        }
    }
}
