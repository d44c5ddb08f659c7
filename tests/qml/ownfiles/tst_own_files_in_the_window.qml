import QtQuick
import QtTest
import Zorv

// This PC's export and import boxes in the program's wall window, over the window's real
// views: each box, with work in it that Esc or a click beside it would keep (a made file, a
// laid-out list), closes and lets that work go when the window leaves the wall, when the
// session turns to a server's wall, when the app lock comes to restrict the program and when
// a machine is revealed for a notice; a change of the session that stays on this PC's wall
// closes neither.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: maker
        Main {}
    }

    TestCase {
        name: "OwnFilesInTheWindow"
        when: windowShown

        property var window: null

        function init() {
            verify(rig.fresh())
            rig.sessionAt("wall", true)
            window = maker.createObject(null, {
                about: rig.about, session: rig.session, wall: rig.wall, actions: rig.actions,
                look: rig.look, settings: rig.settings, control: rig.control, ownFiles: rig.files
            })
            verify(window !== null)
            window.show()
            window.requestActivate()
            tryCompare(window, "active", true)
            compare(window.walled, true)
        }

        function cleanup() {
            rig.unlock()
            window.destroy()
            window = null
            wait(0)
        }

        // The boxes the first frame does not show come after it.
        function box(name) {
            tryVerify(() => findChild(window, name) !== null, 5000, name)
            return findChild(window, name)
        }

        // The box open with work in it that it keeps against Esc and a click beside it.
        function openWithWork(name) {
            const opened = box(name)
            opened.open()
            tryCompare(opened, "opened", true)
            if (name === "ownExportBox") {
                rig.files.makeSelectedFile("", true, true, true)
                tryCompare(rig.files, "made", true, 10000)
            } else {
                verify(rig.writeFile("held.json", '{"format": "zorv-export", "version": 1, "devices": []}'))
                rig.answer("held.json")
                rig.files.chooseFile()
                tryCompare(rig.files, "fileName", "held.json")
                rig.files.readFile("")
                tryCompare(rig.files, "laidOut", true, 10000)
            }
            compare(opened.closesBeside, false)
            return opened
        }

        function test_closingRules_data() {
            const rules = ["leaves the wall", "turns to a server's wall", "lock restricts", "reveal"]
            const rows = []
            for (const name of ["ownExportBox", "ownImportBox"]) {
                for (const rule of rules)
                    rows.push({tag: name + ": " + rule, name: name, rule: rule})
            }
            return rows
        }

        function test_closingRules(data) {
            const opened = openWithWork(data.name)
            // The session changes and stays on this PC's wall: the box stays with its work.
            rig.sessionAt("wall", true, "elsewhere")
            wait(0)
            compare(opened.opened, true)
            verify(rig.files.made || rig.files.laidOut)

            if (data.rule === "leaves the wall") {
                // The session still says this PC's wall: only the window's leaving the wall
                // is at work.
                rig.sessionAt("signIn", true)
                compare(window.walled, false)
            } else if (data.rule === "turns to a server's wall") {
                rig.sessionAt("wall", false, "10.0.0.5")
                compare(window.walled, true)
            } else if (data.rule === "lock restricts") {
                rig.restrict()
            } else {
                rig.wall.revealAsked()
            }
            tryCompare(opened, "opened", false)
            compare(rig.files.made, false)
            compare(rig.files.laidOut, false)
            compare(rig.files.fileName, "")
        }
    }
}
