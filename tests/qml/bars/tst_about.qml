import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 400

    About {
        id: box
        about: rig.about
    }

    TestCase {
        name: "About"
        when: windowShown

        function part(name) {
            return findChild(box.contentItem, name)
        }

        function test_showsTheProgramAndItsLibraries() {
            box.open()
            tryCompare(box, "opened", true)
            compare(box.title, "About")
            compare(box.width, 560)
            compare(part("aboutProgram").value, "Version " + rig.about.version)
            compare(part("aboutSource").hint, rig.about.source)
            // The program's own licence in words, not its bare identifier.
            compare(part("aboutLicence").text,
                    "Zorv is offered under a licence of its own, whose terms come with its source.")
            verify(rig.about.rowCount() > 0)
            const lines = part("aboutLines")
            // A low window: the blocks scroll inside what it leaves.
            compare(lines.height, root.height - 116)
            verify(lines.contentHeight > lines.height)
            box.close()
            tryCompare(box, "opened", false)
        }

        function test_diagnosticsTellTrouble() {
            rig.diagnosticsOpen(false)
            box.open()
            tryCompare(box, "opened", true)
            const line = part("aboutDiagnostics")
            tryCompare(line, "visible", true)
            mouseClick(part("openDiagnostics"))
            compare(line.hint, "The diagnostics folder could not be opened.")
            compare(line.tone, "bad")
            rig.diagnosticsOpen(true)
            mouseClick(part("openDiagnostics"))
            compare(line.tone, "")
            box.close()
        }
    }
}
