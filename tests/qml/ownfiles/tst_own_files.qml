import QtQuick
import QtQuick.Window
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

    // The settings' section of this PC's wall as a file asks for the two boxes.
    SettingsFiles {
        id: section
        width: 900
        height: 600
        visible: false
    }
    SignalSpy {
        id: exportAsked
        target: section
        signalName: "exportAsked"
    }
    SignalSpy {
        id: importAsked
        target: section
        signalName: "importAsked"
    }

    // Whether the view said the list was not settled since this was last set false.
    QtObject {
        id: unsettled
        property bool seen: false
    }
    Connections {
        target: rig.files
        function onChanged() {
            if (rig.files.laidOut && !rig.files.settled)
                unsettled.seen = true
        }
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
            // A chosen file is looked at off the GUI thread: its name shows once that is over.
            if (name === "ownImportChoose")
                tryCompare(rig.files, "busy", false)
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
            // For a moment after the box went, nothing in the window takes a press.
            const held = findChild(importBox, "ownImportHeldAfterTaking")
            verify(held !== null)
            compare(held.visible, rig.files.heldAfterTaking)
            tryCompare(held, "visible", false)
            compare(rig.noticeText(rig.noticeCount() - 1), "2 KVMs were taken onto this wall.")
            compare(rig.noticeKind(rig.noticeCount() - 1), "ok")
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

            // The box has its one size, where it stands is told in screen pixels, and the
            // counts' digits are measured for the view.
            compare(importBox.width, 700)
            compare(importBox.height, 760)
            compare(rig.files.boxPlace.width, 700 * Screen.devicePixelRatio)
            compare(rig.files.digitWidths.length, 10)
            const room = findChild(importBox.contentItem, "ownImportCountsRoom")
            verify(room.highest >= part(importBox, "ownImportCounts").implicitHeight && room.highest > 0)
            verify(rig.files.digitWidths[0] > 0)
            compare(part(importBox, "ownImportNothingYet").text,
                    "Nothing has changed yet. Only selected items will be imported.")
        }

        function test_theSectionAsksForTheBoxes() {
            section.visible = true
            const exporting = findChild(section, "settingsExport")
            const importing = findChild(section, "settingsImport")
            verify(exporting !== null && importing !== null)
            compare(exporting.primary, false)
            compare(exporting.symbol, "download")
            compare(importing.primary, true)
            compare(importing.symbol, "upload")
            verify(exporting.mapToItem(section, 0, 0).x < importing.mapToItem(section, 0, 0).x)
            for (let inside = importing; inside !== null; inside = inside.parent)
                waitForItemPolished(inside)
            mouseClick(exporting)
            mouseClick(exporting)
            mouseClick(importing)
            compare(exportAsked.count, 2)
            compare(importAsked.count, 1)
            section.visible = false
        }

        // A file of the wall's settings alone carries a note beside its (missing) devices: it
        // stands folded in one row until opened, and nothing is taken before.
        function test_notesFoldedUntilOpened() {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            mouseClick(part(exportBox, "exportDevices"))
            mouseClick(part(exportBox, "exportActions"))
            click(exportBox, "ownExportMake")
            tryCompare(rig.files, "made", true, 10000)
            rig.answer("settings.json")
            click(exportBox, "ownExportSave")
            tryCompare(exportBox, "visible", false)

            const list = readIn("settings.json", "")
            compare(rig.files.foldedNotes, 1)
            const fold = findChild(list, "ownImportFold")
            verify(fold !== null && fold.visible)
            compare(fold.height, 32)
            const more = findChild(fold, "ownImportMoreNotes")
            compare(more.text, "1 note about this file")
            let settings = null
            const rows = list.contentItem.children
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].objectName === "ownImportRow" && rows[i].kind === "settings")
                    settings = rows[i]
            }
            verify(settings !== null && settings.canBeTaken, "the settings cannot be taken")
            rig.files.setTicked(settings.place, true)
            tryCompare(rig.files, "tickedCount", 1)
            wait(100)
            compare(rig.files.mayTake, false)
            tryCompare(more, "enabled", true)
            mouseClick(more)
            compare(rig.files.foldedNotes, 0)
            waitForItemPolished(list)
            let beside = null
            tryVerify(() => {
                const rows = list.contentItem.children
                for (let i = 0; i < rows.length; ++i) {
                    if (rows[i].objectName === "ownImportRow" && rows[i].kind === "beside")
                        beside = findChild(rows[i], "ownImportBeside")
                }
                return beside !== null
            })
            verify(beside.visible)
            compare(beside.tone, "warn")
            compare(beside.text, "This file holds no devices.")
            tryCompare(rig.files, "mayTake", true)
        }

        // An opened row whose top went out over the list's edge keeps its tick and its name
        // there, and opening it left its first line where it stood.
        function test_anOpenedRowKeepsItsTickAndName() {
            rig.fresh(28)
            savePlain("rows.json")
            verify(rig.removeAll())
            const list = readIn("rows.json", "")
            const row = rowOf(3)
            verify(row !== null)
            const details = findChild(row, "ownImportDetails")
            const stood = row.y - list.contentY
            mouseClick(details)
            tryCompare(row, "open", true)
            compare(row.y - list.contentY, stood)
            compare(details.checked, true)
            const device = findChild(row, "ownImportDevice")
            const tick = findChild(row, "ownImportTick")
            const stuck = findChild(row, "ownImportStuckName")
            compare(tick.y, 0)
            compare(stuck.visible, false)
            verify(device.height > 60, "the opened row is not higher than its first line")
            list.contentY = row.y + 20
            compare(device.cut, 20)
            compare(tick.y, 20)
            compare(stuck.visible, true)
            compare(stuck.y, 20)
            compare(findChild(stuck, "ownImportStuckNameText").text, row.nameAndAddress)
            list.contentY = row.y + device.height - 5
            compare(tick.y, device.height - 22)
            compare(stuck.y, Math.round(device.height - stuck.height))
        }

        // Esc and a click beside the box, as a person gives them by mistake.
        function pressBeside(box) {
            keyClick(Qt.Key_Escape)
            mouseClick(root, 5, 5)
            wait(0)
        }

        // A plain file of the whole wall made, saved under that name, and the box closed.
        function savePlain(name) {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            click(exportBox, "ownExportMake")
            tryCompare(rig.files, "made", true, 10000)
            rig.answer(name)
            click(exportBox, "ownExportSave")
            tryCompare(exportBox, "visible", false)
        }

        // That file chosen and read in the import box, and the list settled.
        function readIn(name, passphrase) {
            importBox.open()
            tryCompare(importBox, "opened", true)
            rig.answer(name)
            click(importBox, "ownImportChoose")
            if (passphrase !== "")
                typeInto(importBox, "ownImportPassphrase", passphrase)
            click(importBox, "ownImportRead")
            tryCompare(rig.files, "laidOut", true, 10000)
            tryCompare(rig.files, "settled", true)
            const list = part(importBox, "ownImportOffered")
            waitForItemPolished(list)
            return list
        }

        // Every entry of the list ticked that can be.
        function tickAll(count) {
            for (let place = 1; place <= count; ++place)
                rig.files.setTicked(place, true)
            tryCompare(rig.files, "mayTake", true)
        }

        function test_exportKeepsWhatIsUnderWayAndMade() {
            // Nothing chosen yet: Esc closes the box.
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            compare(exportBox.closesBeside, true)
            keyClick(Qt.Key_Escape)
            tryCompare(exportBox, "opened", false)

            // The passphrase shown by its eye is hidden as it is sent, and emptied once made.
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            typeInto(exportBox, "ownExportPassphrase", "a long passphrase")
            const field = part(exportBox, "ownExportPassphrase")
            mouseClick(findChild(field, "eye"))
            compare(field.shown, true)
            click(exportBox, "ownExportMake")
            compare(field.shown, false)
            tryCompare(rig.files, "made", true, 10000)
            compare(field.text, "")

            // Every line of what is not in the file stands in the list, as a note.
            const lines = part(exportBox, "ownExportNotInIt")
            verify(rig.files.notInIt.length > 0)
            compare(lines.count, rig.files.notInIt.length)
            waitForItemPolished(lines)
            compare(findChild(lines, "ownExportLine").text, rig.files.notInIt[0])

            // Made and not saved: a click beside does not throw it away.
            mouseClick(root, 5, 5)
            wait(0)
            compare(exportBox.opened, true)
            compare(rig.files.made, true)

            // While the save dialog is up, the same again; the file is kept and the box closes.
            tryCompare(rig.files, "maySave", true)
            rig.pressBesideInTheDialog(exportBox)
            rig.answer("kept.zorv")
            click(exportBox, "ownExportSave")
            verify(rig.stayedOpenInTheDialog())
            tryCompare(exportBox, "visible", false)
            verify(rig.exists("kept.zorv"))
            compare(rig.noticeKind(rig.noticeCount() - 1), "ok")

            // Cancel gives up a made file at once.
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            click(exportBox, "ownExportMake")
            tryCompare(rig.files, "made", true, 10000)
            mouseClick(part(exportBox, "ownExportCancel"))
            tryCompare(exportBox, "opened", false)
            compare(rig.files.made, false)
        }

        // By the keyboard alone: Return in the passphrase line makes the file, Tab comes to Save
        // once it may be pressed, and Esc, after the making as before it, gives the box up as
        // Cancel does.
        function test_exportByTheKeyboard() {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            tryVerify(() => part(exportBox, "ownExportPassphrase").hasKeyboard)
            keyClick(Qt.Key_Return)
            tryCompare(rig.files, "made", true, 10000)
            verify(exportBox.opened)
            tryCompare(rig.files, "maySave", true)
            const save = part(exportBox, "ownExportSave")
            for (let i = 0; i < 6 && !save.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(save.activeFocus, "Tab comes to Save")
            keyClick(Qt.Key_Escape)
            tryCompare(exportBox, "opened", false)
            compare(rig.files.made, false)
        }

        function test_exportButtonsKeepTheirPlaces() {
            exportBox.open()
            tryCompare(exportBox, "opened", true)
            compare(exportBox.width, 520)
            compare(exportBox.height, 480)
            const make = part(exportBox, "ownExportMake")
            const save = part(exportBox, "ownExportSave")
            const cancel = part(exportBox, "ownExportCancel")
            compare(make.width, save.width)
            const where = cancel.mapToItem(null, 0, 0)
            click(exportBox, "ownExportMake")
            tryCompare(rig.files, "made", true, 10000)
            waitForItemPolished(save.parent)
            compare(save.mapToItem(null, 0, 0), make.mapToItem(null, 0, 0))
            compare(cancel.mapToItem(null, 0, 0), where)
            compare(exportBox.height, 480)
        }

        function test_importKeepsAChoosingAListAndAnOutcome() {
            rig.fresh(28)
            savePlain("many.json")
            verify(rig.removeAll())

            importBox.open()
            tryCompare(importBox, "opened", true)
            compare(importBox.closesBeside, true)
            // While the open dialog is up, Esc and a click beside end nothing.
            rig.pressBesideInTheDialog(importBox)
            rig.answer("many.json")
            click(importBox, "ownImportChoose")
            verify(rig.stayedOpenInTheDialog())
            compare(part(importBox, "ownImportFileName").text, "many.json")
            click(importBox, "ownImportRead")
            tryCompare(rig.files, "laidOut", true, 10000)
            tryCompare(rig.files, "settled", true)

            // A laid-out list with its ticks stays.
            tickAll(30)
            pressBeside(importBox)
            compare(importBox.opened, true)
            compare(rig.files.laidOut, true)
            compare(rig.files.tickedCount, 30)

            // Every entry is refused at taking: the box stays with what was not taken, in a
            // list that scrolls within the box to its last entry; Close stands where Cancel
            // stood, and the box keeps its size.
            const cancelAt = part(importBox, "ownImportCancel").mapToItem(null, 0, 0)
            const take = part(importBox, "ownImportTake")
            compare(take.width, part(importBox, "ownImportRead").width)
            verify(rig.putBack())
            click(importBox, "ownImportTake")
            tryCompare(rig.files, "took", true)
            compare(importBox.opened, true)
            const untaken = part(importBox, "ownImportNotTaken")
            verify(untaken.visible)
            compare(untaken.count, 30)
            untaken.positionViewAtBeginning()
            const heading = findChild(untaken, "ownImportNotTakenHeading")
            verify(heading !== null && heading.visible)
            compare(heading.text, "Not taken:")
            verify(untaken.contentHeight > untaken.height, "the list of what was not taken fits")
            const buttons = part(importBox, "ownImportCancel")
            verify(untaken.mapToItem(null, 0, untaken.height).y <= buttons.mapToItem(null, 0, 0).y)
            verify(untaken.mapToItem(null, 0, 0).y >= part(importBox, "ownImportCounts").mapToItem(null, 0, 0).y)
            untaken.positionViewAtEnd()
            waitForItemPolished(untaken)
            verify(untaken.atYEnd)
            compare(part(importBox, "ownImportCounts").text, rig.files.tookSummary)
            compare(buttons.text, "Close")
            compare(buttons.mapToItem(null, 0, 0), cancelAt)
            compare(importBox.height, 760)

            // The outcome stays against Esc and a click beside; Close tells it as something
            // to be looked at, held while the window is not seen.
            pressBeside(importBox)
            compare(importBox.opened, true)
            compare(rig.files.took, true)
            rig.seen(false)
            mouseClick(buttons)
            tryCompare(importBox, "opened", false)
            const last = rig.noticeCount() - 1
            compare(rig.noticeKind(last), "error")
            compare(rig.noticeText(last), "None of the 30 KVMs was taken onto this wall.")
            compare(rig.waitingNotices(), 1)
            rig.seen(true)
        }

        function test_importPassphraseConcealedAndEmptied() {
            saveSealed("sealed.zorv")
            importBox.open()
            tryCompare(importBox, "opened", true)
            rig.answer("sealed.zorv")
            click(importBox, "ownImportChoose")
            const field = part(importBox, "ownImportPassphrase")
            typeInto(importBox, "ownImportPassphrase", "not the passphrase")
            mouseClick(findChild(field, "eye"))
            compare(field.shown, true)
            keyClick(Qt.Key_Return)
            compare(field.shown, false)
            tryVerify(() => part(importBox, "ownImportProblem").visible, 10000)
            // A wrong passphrase stays in its line, hidden, to be mended.
            compare(field.text, "not the passphrase")
            compare(field.shown, false)
            field.text = ""
            typeInto(importBox, "ownImportPassphrase", "a long passphrase")
            mouseClick(findChild(field, "eye"))
            click(importBox, "ownImportRead")
            compare(field.shown, false)
            tryCompare(rig.files, "laidOut", true, 10000)
            compare(field.text, "")
        }

        function test_listKeysAndWheel() {
            rig.fresh(28)
            savePlain("keys.json")
            verify(rig.removeAll())
            const list = readIn("keys.json", "")
            verify(list.activeFocus, "the keyboard is not at the list")
            verify(list.contentHeight > list.height + 100)
            compare(list.contentY, list.originY)

            // Down steps 40 and unsettles the list; Up at the top moves nothing and does not.
            const top = list.contentY
            keyClick(Qt.Key_Down)
            compare(list.contentY, top + 40)
            compare(rig.files.settled, false)
            tryCompare(rig.files, "settled", true)
            keyClick(Qt.Key_Up)
            compare(list.contentY, top)
            tryCompare(rig.files, "settled", true)
            keyClick(Qt.Key_Up)
            compare(list.contentY, top)
            compare(rig.files.settled, true)
            keyClick(Qt.Key_PageDown)
            compare(list.contentY, top + Math.max(40, list.height - 40))
            keyClick(Qt.Key_End)
            waitForItemPolished(list)
            verify(list.atYEnd)
            keyClick(Qt.Key_Home)
            waitForItemPolished(list)
            compare(list.contentY, list.originY)
            tryCompare(rig.files, "settled", true)

            // A wheel turn scrolls the list and leaves it settled.
            unsettled.seen = false
            mouseWheel(list, list.width / 2, list.height / 2, 0, -120)
            tryVerify(() => list.contentY > top)
            wait(100)
            compare(unsettled.seen, false)
            compare(rig.files.settled, true)
        }

        function test_aShownTextGoes() {
            verify(rig.addTextAction("Greeting", "hello there"))
            saveSealed("text.zorv")
            verify(rig.removeAll())
            verify(rig.removeActions())
            readIn("text.zorv", "a long passphrase")
            let action = null
            tryVerify(() => {
                const rows = part(importBox, "ownImportOffered").contentItem.children
                for (let i = 0; i < rows.length; ++i) {
                    if (rows[i].objectName === "ownImportRow" && rows[i].kind === "action")
                        action = rows[i]
                }
                return action !== null
            })
            // One saved action ticked alone is counted as an item, not as a KVM.
            for (let place = 1; place <= 2; ++place)
                rig.files.setTicked(place, false)
            rig.files.setTicked(action.place, true)
            tryCompare(rig.files, "tickedCount", 1)
            compare(part(importBox, "ownImportTake").text, "Import 1")

            const details = findChild(action, "ownImportDetails")
            const show = findChild(action, "importShowText")
            const shown = findChild(action, "importActionText")
            function reveal() {
                tryCompare(details, "enabled", true)
                if (!action.open)
                    mouseClick(details)
                tryCompare(action, "open", true)
                waitForItemPolished(show.parent)
                mouseClick(show)
                compare(shown.visible, true)
                verify(shown.text.indexOf("hello there") === 0, shown.text)
            }
            reveal()
            // Closing the row empties it; opened again the text waits for a click.
            tryCompare(details, "enabled", true)
            mouseClick(details)
            tryCompare(action, "open", false)
            compare(action.revealedText, "")
            tryCompare(rig.files, "settled", true)
            mouseClick(details)
            tryCompare(action, "open", true)
            compare(shown.visible, false)
            compare(show.text, "Show text")
            tryCompare(rig.files, "settled", true)
            reveal()
            // The window out of sight empties it too.
            const window = importBox.contentItem.Window.window
            window.hide()
            compare(action.revealedText, "")
            window.show()
            window.requestActivate()
            tryCompare(window, "active", true)
            compare(show.text, "Show text")
        }
    }
}
