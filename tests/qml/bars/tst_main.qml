import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: maker
        Main {}
    }

    TestCase {
        name: "Main"
        when: windowShown

        property var window: null

        function init() {
            rig.fresh(["pc/a", "pc/b"], ["Racks", ""], true)
            window = maker.createObject(null, {
                about: rig.about, session: null, wall: rig.wall, actions: rig.actions,
                look: rig.look, settings: rig.settings, control: rig.control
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

        // No wall is shown yet: the sign-in state, in which the lock is at hand in the corner.
        function test_beforeAWall() {
            compare(window.walled, false)
            compare(window.title, "Zorv")
            compare(part("topBar").visible, false)
            compare(part("startSources").visible, false)
            compare(part("startWorkspaces").visible, false)
            const button = part("appLockButton")
            compare(button.visible, true)
            compare(button.text, "Lock Zorv")
            compare(window.width, 1280)
            compare(window.minimumWidth, 640)
        }

        // Ctrl+L locks: the app lock box opens over the window and the lock refuses what it
        // does not allow while it holds.
        function test_lockByTheKeys() {
            rig.key(window, Qt.Key_L, Qt.ControlModifier)
            compare(rig.security.locked, true)
            tryCompare(window, "boxOpen", true)
            compare(rig.wentOn, 1)
            compare(rig.wall.covered, true)
            compare(part("appLockButton").text, "Unlock Zorv")
            // The box holds the keys: the window's shortcuts rest.
            rig.key(window, Qt.Key_F11)
            compare(window.visibility === Window.FullScreen, false)
            // Changing the password is refused while locked.
            rig.security.ask("password")
            compare(rig.security.mode, "unlock")

            // Closed by hand, the program stays locked; Ctrl+L asks for the box again.
            rig.security.cancel()
            tryCompare(window, "boxOpen", false)
            compare(rig.wall.covered, false)
            compare(rig.security.locked, true)
            rig.key(window, Qt.Key_L, Qt.ControlModifier)
            tryCompare(window, "boxOpen", true)
            compare(rig.security.mode, "unlock")
            compare(rig.wentOn, 2)
        }

        function test_lockButtonFollowsTheLock() {
            mouseClick(part("appLockButton"))
            compare(rig.security.locked, true)
            tryCompare(window, "boxOpen", true)
            rig.security.cancel()
            tryCompare(window, "boxOpen", false)
            mouseClick(part("appLockButton"))
            compare(rig.security.mode, "unlock")
        }

        function test_fullScreenAndBack() {
            rig.key(window, Qt.Key_F11)
            tryCompare(window, "visibility", Window.FullScreen)
            rig.key(window, Qt.Key_F11)
            tryCompare(window, "visibility", Window.Windowed)
            // F is the wall's: it rests before a wall is shown.
            rig.key(window, Qt.Key_F)
            compare(window.visibility, Window.Windowed)
        }

        function test_feedsItsStateBack() {
            rig.settings.releaseKey = "f12"
            compare(rig.control.releaseKey, "f12")
            rig.settings.releaseKey = "right-ctrl"
            compare(rig.control.releaseKey, "right-ctrl")
            compare(rig.wall.unseen, false)
        }

        // A machine shown for a notice clears what lies over the window.
        function test_aRevealClosesAbout() {
            const about = box("aboutBox")
            about.open()
            tryCompare(window, "boxOpen", true)
            compare(rig.wall.covered, true)
            compare(rig.wentOn, 1)
            rig.wall.revealAsked()
            tryCompare(about, "opened", false)
            compare(window.boxOpen, false)
            compare(rig.wall.covered, false)
        }

        function test_noticesStandInTheCorner() {
            rig.actions.tell("Done.", true)
            const notices = box("notices")
            verify(notices !== null)
            tryVerify(() => notices.visible && notices.height > 0)
        }
    }
}
