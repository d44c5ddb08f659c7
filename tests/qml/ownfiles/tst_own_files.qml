import QtQuick
import QtTest
import Zorv

// The export box and the import box over the real own-files view: a sealed file of this PC's
// wall made and saved, the KVMs removed, the file chosen, read with its passphrase, ticked and
// taken, and both KVMs back with the password; a plain file whose entries partly cannot be
// taken shows what was not taken.
Item {
    id: root
    width: 1000
    height: 900

    OwnExportBox {
        id: exportBox
        files: rig.files
    }
    OwnImportBox {
        id: importBox
        files: rig.files
    }

    TestCase {
        name: "OwnFilesBoxes"
        when: windowShown

        function part(box, name) {
            return findChild(box.contentItem, name)
        }

        function click(box, name) {
            const item = part(box, name)
            verify(item !== null, name)
            waitForItemPolished(item.parent)
            tryCompare(item, "enabled", true)
            if (name === "saveFile")
                tryCompare(rig.files, "maySave", true)
            if (name === "takeIn")
                tryCompare(rig.files, "mayTake", true)
            mouseClick(item)
        }

        function typeInto(box, name, text) {
            part(box, name).takeFocus()
            for (const letter of text)
                keyClick(letter)
        }

        function init() {
            verify(rig.fresh())
        }

        function cleanup() {
            exportBox.close()
            importBox.close()
            tryCompare(exportBox, "visible", false)
            tryCompare(importBox, "visible", false)
        }

        function saveSealed(name) {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            typeInto(exportBox, "exportPassphrase", "a long passphrase")
            click(exportBox, "makeFile")
            tryCompare(rig.files, "made", true, 10000)
            compare(rig.files.madeEncrypted, true)
            verify(part(exportBox, "notInIt").visible)
            // Save takes no click until what is not in the file has been on show a moment.
            compare(rig.files.maySave, false)
            rig.answer(name)
            click(exportBox, "saveFile")
            tryCompare(exportBox, "visible", false)
        }

        function test_anEarlySaveIsHeldBack() {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            click(exportBox, "makeFile")
            tryCompare(rig.files, "made", true, 10000)
            const save = part(exportBox, "saveFile")
            waitForItemPolished(save.parent)
            mouseClick(save) // held back: what is not in the file has not been on show a moment
            compare(rig.files.made, true)
            tryCompare(rig.files, "maySave", true)
            rig.answer("early.json")
            mouseClick(save)
            tryCompare(exportBox, "visible", false)
        }

        function test_sealedOutAndBackIn() {
            saveSealed("wall")
            verify(rig.exists("wall.zorv"))
            verify(rig.removeAll())
            compare(rig.kvmCount(), 0)

            importBox.open()
            tryCompare(importBox, "opened", true)
            rig.answer("wall.zorv")
            click(importBox, "chooseFile")
            compare(part(importBox, "chosenName").text, "wall.zorv, encrypted")
            verify(part(importBox, "importPassphrase").visible)
            typeInto(importBox, "importPassphrase", "a long passphrase")
            click(importBox, "readFile")
            tryCompare(rig.files, "laidOut", true, 10000)
            tryCompare(rig.files, "settled", true)
            // Both are at addresses of this PC itself: they want a look and start unticked.
            compare(rig.files.tickedCount, 0)
            compare(rig.files.mayTake, false)
            const list = part(importBox, "laidOut")
            waitForItemPolished(list)
            const first = findChild(list, "tick1")
            const second = findChild(list, "tick2")
            verify(first !== null && second !== null)
            // The list lies under the counts, never over them, and a tick does not move it.
            const counts = part(importBox, "counts")
            const listTop = list.mapToItem(null, 0, 0).y
            verify(listTop >= counts.mapToItem(null, 0, counts.height).y, "the list lies over the counts")
            verify(list.mapToItem(null, 0, list.height).y <= part(importBox, "takeIn").mapToItem(null, 0, 0).y)
            mouseClick(first)
            tryCompare(rig.files, "settled", true)
            compare(list.mapToItem(null, 0, 0).y, listTop)
            mouseClick(second)
            compare(list.mapToItem(null, 0, 0).y, listTop)
            compare(rig.files.tickedCount, 2)
            click(importBox, "takeIn")
            tryCompare(importBox, "visible", false)
            compare(rig.kvmCount(), 2)
            compare(rig.passwordOf("Rack one"), "first secret")
        }

        function test_wrongPassphraseKeepsTheFile() {
            saveSealed("again.zorv")
            importBox.open()
            tryCompare(importBox, "opened", true)
            rig.answer("again.zorv")
            click(importBox, "chooseFile")
            typeInto(importBox, "importPassphrase", "not the passphrase")
            click(importBox, "readFile")
            tryVerify(() => part(importBox, "importProblem").visible, 10000)
            compare(rig.files.laidOut, false)
            compare(part(importBox, "chosenName").text, "again.zorv, encrypted")
        }

        function test_partlyTaken() {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            click(exportBox, "makeFile")
            tryCompare(rig.files, "made", true, 10000)
            compare(rig.files.madeEncrypted, false)
            rig.answer("plain.zorv")
            click(exportBox, "saveFile")
            tryCompare(exportBox, "visible", false)
            verify(rig.exists("plain.json"))

            // Still on the wall: both entries are refused and cannot be ticked.
            importBox.open()
            tryCompare(importBox, "opened", true)
            rig.answer("plain.json")
            click(importBox, "chooseFile")
            compare(part(importBox, "importPassphrase").visible, false)
            click(importBox, "readFile")
            tryCompare(rig.files, "laidOut", true, 10000)
            tryCompare(rig.files, "settled", true)
            verify(rig.files.counts.indexOf("2 cannot be taken.") >= 0, rig.files.counts)
            const list = part(importBox, "laidOut")
            waitForItemPolished(list)
            const refused = findChild(list, "tick1")
            compare(refused.enabled, false)
            compare(rig.kvmCount(), 2)
        }
    }
}
