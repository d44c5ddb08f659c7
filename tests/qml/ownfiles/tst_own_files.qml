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
        actions: rig.actions
    }
    OwnImportBox {
        id: importBox
        files: rig.files
        actions: rig.actions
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
            if (name === "ownExportSave")
                tryCompare(rig.files, "maySave", true)
            if (name === "ownImportTake")
                tryCompare(rig.files, "mayTake", true)
            mouseClick(item)
        }

        // The row of the offered list for the entry at that place, made once it is in sight.
        function rowOf(place) {
            const list = part(importBox, "ownImportOffered")
            const rows = list.contentItem.children
            for (let i = 0; i < rows.length; ++i) {
                const row = rows[i]
                if (row.objectName === "ownImportRow" && row.isDevice && row.place === place)
                    return row
            }
            return null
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
            typeInto(exportBox, "ownExportPassphrase", "a long passphrase")
            click(exportBox, "ownExportMake")
            tryCompare(rig.files, "made", true, 10000)
            compare(rig.files.madeEncrypted, true)
            verify(part(exportBox, "ownExportNotInIt").visible)
            // Save takes no click until what is not in the file has been on show a moment.
            compare(rig.files.maySave, false)
            rig.answer(name)
            click(exportBox, "ownExportSave")
            tryCompare(exportBox, "visible", false)
        }

        function test_anEarlySaveIsHeldBack() {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            click(exportBox, "ownExportMake")
            tryCompare(rig.files, "made", true, 10000)
            const save = part(exportBox, "ownExportSave")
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
            click(importBox, "ownImportChoose")
            compare(part(importBox, "ownImportFileName").text, "wall.zorv")
            verify(part(importBox, "ownImportPassphrase").visible)
            typeInto(importBox, "ownImportPassphrase", "a long passphrase")
            click(importBox, "ownImportRead")
            tryCompare(rig.files, "laidOut", true, 10000)
            tryCompare(rig.files, "settled", true)
            // Both are at addresses of this PC itself: they want a look and start unticked.
            compare(rig.files.tickedCount, 0)
            compare(rig.files.mayTake, false)
            const list = part(importBox, "ownImportOffered")
            waitForItemPolished(list)
            const first = findChild(rowOf(1), "ownImportTick")
            const second = findChild(rowOf(2), "ownImportTick")
            verify(first !== null && second !== null)
            // The list lies under the counts, never over them, and a tick does not move it.
            const counts = part(importBox, "ownImportCounts")
            const listTop = list.mapToItem(null, 0, 0).y
            verify(listTop >= counts.mapToItem(null, 0, counts.height).y, "the list lies over the counts")
            verify(list.mapToItem(null, 0, list.height).y <= part(importBox, "ownImportTake").mapToItem(null, 0, 0).y)
            mouseClick(first)
            tryCompare(rig.files, "settled", true)
            compare(list.mapToItem(null, 0, 0).y, listTop)
            mouseClick(second)
            compare(list.mapToItem(null, 0, 0).y, listTop)
            compare(rig.files.tickedCount, 2)
            click(importBox, "ownImportTake")
            tryCompare(importBox, "visible", false)
            compare(rig.kvmCount(), 2)
            compare(rig.passwordOf("Rack one"), "first secret")
        }

        function test_wrongPassphraseKeepsTheFile() {
            saveSealed("again.zorv")
            importBox.open()
            tryCompare(importBox, "opened", true)
            rig.answer("again.zorv")
            click(importBox, "ownImportChoose")
            typeInto(importBox, "ownImportPassphrase", "not the passphrase")
            click(importBox, "ownImportRead")
            tryVerify(() => part(importBox, "ownImportProblem").visible, 10000)
            compare(rig.files.laidOut, false)
            compare(part(importBox, "ownImportFileName").text, "again.zorv")
        }

        function test_partlyTaken() {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            click(exportBox, "ownExportMake")
            tryCompare(rig.files, "made", true, 10000)
            compare(rig.files.madeEncrypted, false)
            rig.answer("plain.zorv")
            click(exportBox, "ownExportSave")
            tryCompare(exportBox, "visible", false)
            verify(rig.exists("plain.json"))

            // Still on the wall: both entries are refused and cannot be ticked.
            importBox.open()
            tryCompare(importBox, "opened", true)
            rig.answer("plain.json")
            click(importBox, "ownImportChoose")
            compare(part(importBox, "ownImportPassphrase").visible, false)
            click(importBox, "ownImportRead")
            tryCompare(rig.files, "laidOut", true, 10000)
            tryCompare(rig.files, "settled", true)
            verify(rig.files.counts.indexOf("2 cannot be taken.") >= 0, rig.files.counts)
            const list = part(importBox, "ownImportOffered")
            waitForItemPolished(list)
            // An entry that cannot be taken has no tick, only the grey bar in its place.
            compare(findChild(rowOf(1), "ownImportTick").visible, false)
            compare(findChild(rowOf(1), "ownImportNoTick").visible, true)
            compare(rig.kvmCount(), 2)
        }
    }
}
