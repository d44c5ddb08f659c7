import QtQuick
import QtTest
import Zorv

// The settings box over the real view models: the sections it lists for what its window shows
// and for the lock, where it opens, when it closes, and each section changing what it shows.
Item {
    id: root
    width: 1280
    height: 800

    QtObject {
        id: session
        property string stage: "wall"
        property bool ownWall: true
        property bool manages: false
        property string address: "https://zorv.example"
        property int pages: 0
        function openPage() { pages += 1 }
    }

    SettingsBox {
        id: box
        settings: rig.settings
        look: rig.look
        kvms: rig.kvms
        about: rig.about
        session: session
    }

    SignalSpy { id: anotherWall; target: box; signalName: "closedForAnotherWall" }
    SignalSpy { id: edits; target: box; signalName: "editAsked" }
    SignalSpy { id: removals; target: box; signalName: "removeAsked" }
    SignalSpy { id: adds; target: box; signalName: "addAsked" }
    SignalSpy { id: exportsAsked; target: box; signalName: "exportAsked" }
    SignalSpy { id: importsAsked; target: box; signalName: "importAsked" }

    TestCase {
        name: "SettingsBox"
        when: windowShown

        function shownAs(stage, ownWall, manages) {
            session.stage = stage
            session.ownWall = ownWall
            session.manages = manages
        }
        function openBox() {
            box.open()
            tryCompare(box, "opened", true)
        }
        function closeBox() {
            box.close()
            tryCompare(box, "visible", false)
        }
        function listed() {
            const list = findChild(box.contentItem, "settingsSections")
            return list.groups.map(group => group.title + ": " + group.sections.map(section => section.key).join(" "))
        }
        // Until the window has drawn what stands now. The frame is asked for: with nothing
        // changed since the last one, none would come.
        function drawn() {
            root.Window.window.update()
            waitForRendering(root)
        }
        // A press on the item once the window has drawn it where it stands.
        function press(item) {
            drawn()
            mouseClick(item)
        }
        function section() {
            return findChild(box.contentItem, "settingsShown").item
        }
        function choose(key) {
            const list = findChild(box.contentItem, "settingsSections")
            const button = list.buttons[key]
            drawn()
            mouseClick(button)
            compare(box.current, key)
        }
        function init() {
            rig.restrict(false)
            shownAs("wall", true, false)
            anotherWall.clear()
        }
        function cleanup() {
            if (box.visible)
                closeBox()
        }

        function test_sectionsListedFor_data() {
            const program = "general video alerts security updates about"
            return [
                { tag: "none", stage: "signIn", own: false, manages: false, locked: false, word: "none",
                  groups: ["This program: " + program], first: "general" },
                { tag: "pc", stage: "wall", own: true, manages: false, locked: false, word: "pc",
                  groups: ["This PC's wall: kvms actions files", "This program: " + program], first: "kvms" },
                { tag: "managed", stage: "wall", own: false, manages: true, locked: false, word: "managed",
                  groups: ["This program: " + program, "The server's wall: files"], first: "general" },
                { tag: "server", stage: "wall", own: false, manages: false, locked: false, word: "server",
                  groups: ["This program: " + program], first: "general" },
                { tag: "managed under the lock", stage: "wall", own: false, manages: true, locked: true, word: "server",
                  groups: ["This program: " + program], first: "general" }
            ]
        }
        function test_sectionsListedFor(data) {
            rig.settings.show("")
            shownAs(data.stage, data.own, data.manages)
            rig.restrict(data.locked)
            compare(box.shows, data.word)
            openBox()
            compare(box.listedFor, data.word)
            compare(listed(), data.groups)
            closeBox()
        }

        function test_opensWhereItWasLeft() {
            openBox()
            choose("video")
            compare(section().objectName, "settingsVideo")
            closeBox()
            compare(rig.readBack().section, "video")
            shownAs("wall", false, false)
            openBox()
            compare(box.current, "video")
            choose("general")
            closeBox()
            // Left at Saved actions, opened at a server's wall: General, and Saved actions stays remembered.
            shownAs("wall", true, false)
            openBox()
            choose("actions")
            closeBox()
            shownAs("wall", false, false)
            openBox()
            compare(box.current, "general")
            closeBox()
            compare(rig.readBack().section, "actions")
        }

        function test_holdsStillAndClosesForAnotherWall() {
            openBox()
            compare(box.width, 1080)
            compare(box.height, 776)
            compare(findChild(box.contentItem, "settingsShown").x, 212)
            shownAs("wall", false, false)
            tryCompare(box, "visible", false)
            compare(anotherWall.count, 1)
            // A server's box widens in place when the user comes to manage that server.
            openBox()
            compare(box.listedFor, "server")
            choose("about")
            session.manages = true
            compare(box.visible, true)
            compare(box.listedFor, "managed")
            compare(box.current, "about")
            compare(listed().length, 2)
            // The lock comes to hold that back: it closes.
            rig.restrict(true)
            tryCompare(box, "visible", false)
            compare(anotherWall.count, 2)
        }

        function test_generalChangesTheSettingsFile() {
            openBox()
            choose("general")
            const general = section()
            compare(general.objectName, "settingsGeneral")
            verify(!findChild(general, "settingsServer").visible)
            const theme = findChild(general, "themeChoice")
            compare(theme.width, Math.max(160, Math.ceil(theme.widest) + 44))
            theme.picked("light")
            compare(rig.look.theme, "light")
            compare(theme.value, "light")
            compare(rig.readBack().theme, "light")
            theme.picked("dark")
            compare(rig.readBack().theme, "dark")
            findChild(general, "releaseKeyChoice").picked("f12")
            compare(rig.readBack().releaseKey, "f12")
            findChild(general, "releaseKeyChoice").picked("right-ctrl")
            // The line's words are its tick's label.
            const tray = findChild(general, "staysInTray")
            const was = rig.settings.staysInTray
            mouseClick(tray.parent.parent, 30, tray.parent.parent.height / 2)
            compare(rig.settings.staysInTray, !was)
            compare(rig.readBack().staysInTray, !was)
            compare(tray.checked, !was)
            mouseClick(tray)
            compare(rig.readBack().staysInTray, was)
            verify(!findChild(general, "settingsProblem").visible)
        }

        function test_generalAtAServersWall() {
            shownAs("wall", false, false)
            openBox()
            choose("general")
            const general = section()
            const server = findChild(general, "settingsServer")
            verify(server.visible)
            press(findChild(general, "settingsOpenPage"))
            compare(session.pages, 1)
        }

        function test_savedActionsAddedEditedAndRemoved() {
            openBox()
            choose("actions")
            const actions = section()
            const saved = rig.readBack().actions
            compare(box.unsavedEdit, "")
            press(findChild(actions, "addSavedAction"))
            const editor = findChild(actions, "savedActionEditor")
            tryCompare(editor, "opened", true)
            compare(editor.title, "Add saved action")
            compare(box.unsavedEdit, "")
            findChild(actions, "savedActionName").text = "Reboot"
            compare(box.unsavedEdit, "Add saved action")
            findChild(actions, "savedActionName").text = ""
            compare(box.unsavedEdit, "")
            // A refusal stays in the editor.
            press(findChild(actions, "saveSavedAction"))
            verify(findChild(actions, "savedActionProblem").visible)
            compare(editor.opened, true)
            findChild(actions, "savedActionName").text = "Reboot"
            // Keys that are no keys are refused in words, not saved.
            findChild(actions, "savedActionKeys").text = "Ctrl,Foo"
            press(findChild(actions, "saveSavedAction"))
            compare(editor.opened, true)
            compare(findChild(actions, "savedActionProblem").text, "\"Ctrl\" names no key: keys are written as "
                    + "ControlLeft, AltLeft, ShiftLeft, MetaLeft, KeyA, Digit1, F5, Enter or Delete.")
            compare(rig.readBack().actions, saved)
            findChild(actions, "savedActionKeys").text = "ControlLeft,AltLeft,Delete"
            press(findChild(actions, "saveSavedAction"))
            tryCompare(editor, "visible", false)
            compare(rig.readBack().actions, saved + 1)
            const list = findChild(actions, "savedActionsList")
            tryCompare(list, "count", saved + 1)
            tryVerify(() => list.rowAt(saved) !== null)
            compare(list.rowAt(saved).whole, "Reboot\nCtrl+Alt+Del")
            // A text action: its text goes to the secret store and never comes back.
            press(findChild(actions, "addSavedAction"))
            tryCompare(editor, "opened", true)
            findChild(actions, "savedActionName").text = "Login"
            findChild(actions, "savedActionKind").picked("text")
            findChild(actions, "savedActionKind").value = "text"
            findChild(actions, "savedActionText").text = "hunter2"
            compare(box.unsavedEdit, "Add saved action")
            const secrets = rig.secretsHeld()
            press(findChild(actions, "saveSavedAction"))
            tryCompare(editor, "visible", false)
            compare(rig.secretsHeld(), secrets + 1)
            verify(!rig.fileHolds("hunter2"))
            tryCompare(list, "count", saved + 2)
            tryVerify(() => list.rowAt(0) !== null && findChild(list.rowAt(0), "editSavedAction") !== null)
            // An edit is not cut short by anything but the user, or the box going out of sight.
            press(findChild(list.rowAt(0), "editSavedAction"))
            tryCompare(editor, "opened", true)
            compare(editor.title, "Edit saved action")
            findChild(actions, "savedActionName").text = "Reboot now"
            compare(box.unsavedEdit, "Edit saved action")
            closeBox()
            compare(editor.visible, false)
            compare(box.unsavedEdit, "")
            openBox()
            choose("actions")
            const again = section()
            const list2 = findChild(again, "savedActionsList")
            tryCompare(list2, "count", saved + 2)
            tryVerify(() => list2.rowAt(saved + 1) !== null)
            press(findChild(list2.rowAt(saved + 1), "removeSavedAction"))
            const remover = findChild(again, "savedActionEditor")
            tryCompare(remover, "opened", true)
            compare(remover.title, "Remove saved action")
            compare(box.unsavedEdit, "")
            press(findChild(again, "saveSavedAction"))
            tryCompare(remover, "visible", false)
            tryCompare(list2, "count", saved + 1)
            compare(rig.readBack().actions, saved + 1)
            // The lock comes to restrict: the editor closes, nothing can be changed.
            press(findChild(again, "addSavedAction"))
            tryCompare(remover, "opened", true)
            rig.restrict(true)
            tryCompare(remover, "visible", false)
        }

        function test_anUpdateNeverCutsATypedEditShort() {
            openBox()
            choose("actions")
            const actions = section()
            press(findChild(actions, "addSavedAction"))
            const editor = findChild(actions, "savedActionEditor")
            tryCompare(editor, "opened", true)
            findChild(actions, "savedActionName").text = "Typed, not saved"
            compare(box.unsavedEdit, "Add saved action")
            const list = findChild(actions, "savedActionsList")
            const count = list.count
            compare(rig.saveElsewhere("Saved elsewhere"), "")
            tryCompare(list, "count", count + 1)
            compare(editor.opened, true)
            compare(findChild(actions, "savedActionName").text, "Typed, not saved")
            compare(box.unsavedEdit, "Add saved action")
            // Closed by the user: nothing is unsaved any more.
            keyClick(Qt.Key_Escape)
            tryCompare(editor, "visible", false)
            compare(box.unsavedEdit, "")
        }

        function test_narrowWindow() {
            root.width = 700
            tryCompare(root.Window.window, "width", 700)
            openBox()
            tryCompare(box, "width", 676)
            verify(box.narrow)
            const list = findChild(box.contentItem, "settingsSections")
            verify(list.inRow)
            const shown = findChild(box.contentItem, "settingsShown")
            compare(shown.x, 0)
            compare(shown.y, list.height + 1)
            closeBox()
            root.width = 1280
            tryCompare(root.Window.window, "width", 1280)
        }

        function test_kvmsListAndAsk() {
            openBox()
            choose("kvms")
            const kvms = section()
            const list = findChild(kvms, "kvmList")
            tryCompare(list, "made", 3)
            const first = list.rowAt(0)
            compare(first.whole, "Rack PiKVM\nNo password saved\n127.0.1.2:9\nGL.iNet Comet / PiKVM\nKnown by the system's trust")
            compare(list.rowAt(1).whole, "Desk JetKVM\nNo password: fine if it runs without one\n127.0.1.3:9\nJetKVM\nPlain HTTP: its password goes in the clear")
            press(findChild(first, "kvmEdit"))
            compare(edits.count, 1)
            compare(edits.signalArguments[0][0], "00000001")
            press(findChild(list.rowAt(1), "kvmRemove"))
            compare(removals.signalArguments[0][0], "00000002")
            press(findChild(kvms, "settingsAddKvms"))
            compare(adds.count, 1)
            // A KVM taken off while shown: its row stays, says so, and takes no click.
            rig.takeOff("00000002")
            tryCompare(list.rowAt(1), "whole", "Desk JetKVM\nTaken off this wall\n127.0.1.3:9\nJetKVM\nPlain HTTP: its password goes in the clear")
            verify(!findChild(list.rowAt(1), "kvmEdit").enabled)
        }

        // After the list and its asks: the wall holds KVMs 1 and 3.
        function test_videoWhereCardsAreNamed() {
            rig.serveCards(["Big card", "Small card", "Big card"], [false, true, false])
            openBox()
            choose("video")
            const video = section()
            verify(!findChild(video, "noGraphicsCard").visible)
            const cards = findChild(video, "graphicsCardChoice")
            compare(cards.width, Math.max(160, Math.ceil(cards.widest) + 44))
            // The most powerful card drives no monitor while another does.
            compare(cards.parent.parent.hint, "On this PC: Big card")
            verify(findChild(video, "cardWithoutTheScreen").visible)
            verify(!findChild(video, "cardAtTheNextStart").visible)
            cards.picked("power-saving")
            compare(rig.settings.graphicsCard, "power-saving")
            compare(cards.parent.parent.hint, "On this PC: Small card")
            verify(!findChild(video, "cardWithoutTheScreen").visible)
            verify(findChild(video, "cardAtTheNextStart").visible)
            cards.picked("most-powerful")
            verify(!findChild(video, "cardAtTheNextStart").visible)
            findChild(video, "hardwareDecodingChoice").picked("off")
            compare(rig.settings.hardwareDecoding, "off")
            findChild(video, "hardwareDecodingChoice").picked("automatic")
            rig.serveCards([], [])
        }

        function test_whenAKvmGoesTheKeyboardMovesOn() {
            openBox()
            choose("kvms")
            const kvms = section()
            const list = findChild(kvms, "kvmList")
            tryCompare(list, "count", 2)
            tryVerify(() => list.rowAt(0) !== null && list.rowAt(1) !== null)
            // On the first row's Remove: its KVM goes, the keyboard goes on to the next row's Edit.
            findChild(list.rowAt(0), "kvmRemove").forceActiveFocus(Qt.TabFocusReason)
            rig.takeOff("00000001")
            tryVerify(() => findChild(list.rowAt(1), "kvmEdit").activeFocus)
            // On the last row's Remove: nothing after it, the keyboard goes to the section's entry.
            findChild(list.rowAt(1), "kvmRemove").forceActiveFocus(Qt.TabFocusReason)
            rig.takeOff("00000003")
            const sections = findChild(box.contentItem, "settingsSections")
            tryVerify(() => sections.buttons.kvms.activeFocus)
        }

        function test_appLockSectionOverTheLock() {
            openBox()
            choose("security")
            const security = section()
            const automatic = findChild(security, "automaticAppSignIn")
            verify(automatic.enabled)
            compare(automatic.checked, rig.security.automatic)
            press(findChild(security, "lockNow"))
            compare(rig.security.locked, true)
            verify(!automatic.enabled)
            // Locked, there is nothing more to lock: Lock now is not offered.
            verify(!findChild(security, "lockNow").visible)
        }

        // What cannot act while the app lock holds the program back looks it and takes no
        // press: it asks nothing of the lock and opens no box. Unlocked, it is back.
        function test_heldBackByTheLock_data() {
            return [
                { tag: "App lock: Sign in automatically on this PC", section: "security", name: "automaticAppSignIn" },
                { tag: "Export and import: Export…", section: "files", name: "settingsExport" },
                { tag: "Export and import: Import…", section: "files", name: "settingsImport" },
            ]
        }

        function test_heldBackByTheLock(data) {
            exportsAsked.clear()
            importsAsked.clear()
            for (const locked of [true, false]) {
                rig.restrict(locked)
                rig.security.cancel()
                openBox()
                choose(data.section)
                const control = findChild(section(), data.name)
                compare(control.enabled, !locked)
                compare(control.opacity, locked ? 0.5 : 1)
                if (locked) {
                    press(control)
                    compare(rig.security.mode, "")
                    compare(exportsAsked.count + importsAsked.count, 0)
                }
                closeBox()
            }
        }

        function test_otherSections() {
            openBox()
            choose("about")
            compare(section().objectName, "settingsAbout")
            // The section reads the libraries itself: no window's first frame did here.
            verify(findChild(section(), "aboutLibraries").visible)
            tryVerify(() => findChild(section(), "aboutLibrary") !== null)
            choose("files")
            compare(section().objectName, "settingsFiles")
            choose("updates")
            const updates = section()
            compare(findChild(updates, "updateStatus").label, "Updates are not available for this build.")
            verify(!findChild(updates, "checkForUpdates").visible)
            choose("video")
            const video = section()
            // No graphics card is named here: the choices are not offered.
            verify(findChild(video, "noGraphicsCard").visible)
            verify(!findChild(video, "graphicsCardChoice").parent.parent.parent.visible)
            choose("alerts")
            const alerts = section()
            compare(alerts.objectName, "settingsAlerts")
            compare(findChild(alerts, "incidentList").count, 0)
        }
    }
}
