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
            tryVerify(() => line.doesSomething)
            // The libraries keep their caches as usual: nothing is said of them.
            verify(!part("aboutLibraryCaches").visible)
            // The low box shows the line once its blocks are rolled to it.
            const lines = part("aboutLines")
            lines.contentY = Math.min(lines.contentHeight - lines.height, line.mapToItem(lines.contentItem, 0, 0).y)
            waitForRendering(lines)
            mouseClick(part("openDiagnostics"))
            compare(line.hint, "The diagnostics folder could not be opened.")
            compare(line.tone, "bad")
            rig.diagnosticsOpen(true)
            mouseClick(part("openDiagnostics"))
            compare(line.tone, "")
            box.close()
        }

        // A folder that was refused says why, and is not offered to be opened; where the libraries
        // keep their caches instead is said beside it.
        function test_refusedFolderIsNotOffered() {
            rig.diagnosticsRefused("/home/u/.cache/zorv/Diagnostics", "others may write to /home/u/.cache")
            rig.librariesKeepTheirCaches("Mesa, GStreamer and fontconfig keep their caches in /run/user/1000/library-cache "
                                         + "and Qt keeps none, as others may write to /home/u/.cache")
            box.open()
            tryCompare(box, "opened", true)
            const line = part("aboutDiagnostics")
            tryCompare(line, "visible", true)
            compare(line.hint, "Crash summaries and the video diagnostics journal are not kept, as "
                    + "/home/u/.cache/zorv/Diagnostics is no folder for them: others may write to /home/u/.cache.")
            compare(line.tone, "bad")
            verify(!part("openDiagnostics").visible)
            const libraries = part("aboutLibraryCaches")
            verify(libraries.visible)
            compare(libraries.hint, "Mesa, GStreamer and fontconfig keep their caches in /run/user/1000/library-cache "
                    + "and Qt keeps none, as others may write to /home/u/.cache.")
            rig.diagnosticsOpen(true)
            tryVerify(() => line.doesSomething)
            compare(line.tone, "")
            box.close()
            tryCompare(box, "opened", false)
        }
    }
}
