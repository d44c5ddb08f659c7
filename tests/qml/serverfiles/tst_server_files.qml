import QtQuick
import QtTest
import Zorv

// The server wall's export box and import box over the real server files view, served by a
// session signed in to the fake Zorv server: a sealed export approved by the app password and
// kept, refusals shown in the box, a file of this PC's wall read with its passphrase, looked
// at entry by entry, ticked and taken in, readings with nothing to take, and a taking that the
// box cannot be closed from.
Item {
    id: root
    width: 1000
    height: 900

    ExportBox {
        id: exportBox
        files: rig.files
        actions: rig.actions
    }
    ImportBox {
        id: importBox
        files: rig.files
        actions: rig.actions
    }

    // The settings' section of a managed server's wall as a file asks for the two boxes.
    SettingsServerFiles {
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

    SignalSpy {
        id: cutOff
        target: rig.files
        signalName: "cutOff"
    }
    SignalSpy {
        id: done
        target: rig.files
        signalName: "done"
    }

    TestCase {
        name: "ServerFilesBoxes"
        when: windowShown

        function part(box, name) {
            return findChild(box.contentItem, name)
        }

        // The first item of that name under the item for which the test holds.
        function findWhere(item, name, test) {
            if (item.objectName === name && test(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findWhere(item.children[i], name, test)
                if (found !== null)
                    return found
            }
            return null
        }

        function click(box, name) {
            const item = part(box, name)
            verify(item !== null, name)
            clickItem(item)
        }

        // Clicks the item once it and every item it lies in are laid out.
        function clickItem(item) {
            for (let inside = item; inside !== null; inside = inside.parent)
                waitForItemPolished(inside)
            tryCompare(item, "enabled", true)
            mouseClick(item)
        }

        function typeInto(box, name, text) {
            part(box, name).takeFocus()
            for (const letter of text)
                keyClick(letter)
        }

        function openBox(box) {
            box.open()
            tryCompare(box, "opened", true)
        }

        function init() {
            verify(rig.fresh())
            cutOff.clear()
            done.clear()
        }

        function cleanup() {
            exportBox.close()
            importBox.close()
            tryCompare(exportBox, "visible", false)
            tryCompare(importBox, "visible", false)
        }

        // A reading as the server answers it, with the members the test gives.
        function reading(members) {
            const base = { encrypted: false, secrets: false, made: 0, program: "", devices: null, actions: null,
                           alerts: null, wall: null, left_out: [] }
            for (const key in members)
                base[key] = members[key]
            return base
        }

        function chooseAndRead(name) {
            openBox(importBox)
            rig.answer(name)
            click(importBox, "importChoose")
            compare(part(importBox, "importFileName").text, name)
            click(importBox, "importRead")
            tryCompare(rig.files, "wasRead", true, 20000)
        }

        function test_theSectionAsksForTheBoxes() {
            section.visible = true
            const exporting = findChild(section, "serverExport")
            const importing = findChild(section, "serverImport")
            verify(exporting !== null && importing !== null)
            compare(exporting.primary, false)
            compare(importing.primary, true)
            verify(exporting.mapToItem(section, 0, 0).x < importing.mapToItem(section, 0, 0).x)
            clickItem(exporting)
            clickItem(exporting)
            clickItem(importing)
            compare(exportAsked.count, 2)
            compare(importAsked.count, 1)
            section.visible = false
        }

        function test_sealedExportIsKeptAfterTheAppPassword() {
            openBox(exportBox)
            for (const key of ["devices", "actions", "alerts", "wall"])
                compare(part(exportBox, "exportPart-" + key).checked, true, key)
            verify(part(exportBox, "exportPassphrase").hasKeyboard)
            for (const letter of "a long passphrase")
                keyClick(letter)
            keyClick(Qt.Key_Return)
            verify(part(exportBox, "exportPassword").hasKeyboard)
            for (const letter of "test")
                keyClick(letter)
            rig.answer("server.zorv")
            keyClick(Qt.Key_Return)
            tryVerify(() => rig.lockAsks() === "export") // the app lock asks before a sealed export
            compare(part(exportBox, "exportSave").enabled, false)
            compare(part(exportBox, "asked").enabled, false)
            rig.approve()
            tryCompare(exportBox, "visible", false, 20000)
            verify(rig.isSealedFile("server.zorv"))
            compare(done.count, 1)
            compare(rig.lastNotice(), "Exported. The file opens with its passphrase only: keep the two apart.")
        }

        function test_refusalsStayInTheBoxUntilItCloses() {
            openBox(exportBox)
            for (const key of ["devices", "actions", "alerts", "wall"])
                mouseClick(part(exportBox, "exportPart-" + key))
            typeInto(exportBox, "exportPassword", "test")
            click(exportBox, "exportSave")
            const problem = part(exportBox, "exportProblem")
            tryCompare(problem, "visible", true)
            compare(problem.text, "Choose what the file is to hold.")
            verify(exportBox.opened)
            mouseClick(part(exportBox, "exportPart-wall"))
            typeInto(exportBox, "exportPassphrase", "short")
            click(exportBox, "exportSave")
            compare(problem.text,
                    "The passphrase needs 10 characters or more. Leave it empty for a file without passwords.")
            // Opened again: everything ticked, both lines empty, no problem, the keyboard in the passphrase.
            exportBox.close()
            tryCompare(exportBox, "visible", false)
            openBox(exportBox)
            compare(part(exportBox, "exportPart-devices").checked, true)
            compare(part(exportBox, "exportPassphrase").text, "")
            compare(part(exportBox, "exportPassword").text, "")
            compare(problem.visible, false)
            verify(part(exportBox, "exportPassphrase").hasKeyboard)
        }

        // While the export waits, Esc leaves the box open; Cancel gives it up without a word.
        function test_cancelGivesAnExportUp() {
            openBox(exportBox)
            typeInto(exportBox, "exportPassphrase", "a long passphrase")
            typeInto(exportBox, "exportPassword", "test")
            rig.answer("given-up.zorv")
            click(exportBox, "exportSave")
            tryVerify(() => rig.lockAsks() === "export")
            keyClick(Qt.Key_Escape)
            verify(exportBox.visible)
            click(exportBox, "exportCancel")
            tryCompare(exportBox, "visible", false)
            compare(rig.lockAsks(), "")
            compare(rig.files.busy, false)
            compare(done.count, 0)
            verify(!rig.isSealedFile("given-up.zorv"))
        }

        function test_aFileOfThisPcIsReadLookedAtAndTakenIn() {
            verify(rig.writeOwnFile("own.zorv", "a long passphrase"))
            openBox(importBox)
            compare(part(importBox, "importPassphrase").visible, false)
            compare(part(importBox, "importTake").visible, false)
            rig.answer("own.zorv")
            click(importBox, "importChoose")
            tryCompare(part(importBox, "importPassphrase"), "visible", true)
            typeInto(importBox, "importPassphrase", "not the passphrase")
            click(importBox, "importRead")
            tryCompare(part(importBox, "importProblem"), "visible", true, 20000)
            compare(rig.files.problem, "That passphrase does not open this file.")
            const line = part(importBox, "importPassphrase")
            line.text = ""
            typeInto(importBox, "importPassphrase", "a long passphrase")
            keyClick(Qt.Key_Return)
            tryCompare(rig.files, "wasRead", true, 20000)
            compare(part(importBox, "importFound").visible, true)
            compare(part(importBox, "importRead").visible, false)
            verify(part(importBox, "importAbout").text.startsWith("An encrypted file"))
            compare(part(importBox, "importPart-devices").checked, true)
            compare(part(importBox, "importPart-actions").checked, true)

            // What a saved action types is shown on request, entry by entry.
            const typed = findWhere(importBox.contentItem, "importTyped", item => item.text !== "")
            compare(typed.visible, false)
            const show = findWhere(importBox.contentItem, "importShowTyped", item => item.visible)
            compare(show.text, Words.showWhatItTypes)
            clickItem(show)
            tryCompare(typed, "visible", true)
            compare(typed.text, "admin\u21b5\nnine")
            compare(show.text, Words.hideIt)

            // Enter after the reading does nothing; a change of the passphrase forgets the reading.
            keyClick(Qt.Key_Return)
            compare(rig.files.wasRead, true)
            line.text = line.text + "x"
            compare(rig.files.wasRead, false)
            compare(part(importBox, "importRead").visible, true)
            line.text = "a long passphrase"
            click(importBox, "importRead")
            tryCompare(rig.files, "wasRead", true, 20000)
            // Read anew, every entry is hidden again.
            compare(findWhere(importBox.contentItem, "importTyped", item => item.visible), null)

            mouseClick(part(importBox, "importPart-actions"))
            compare(importBox.wanted(), ["devices"])
            click(importBox, "importTake")
            tryCompare(importBox, "visible", false, 20000)
            compare(done.count, 1)
            compare(rig.lastNotice(), "1 device added")
        }

        function test_readingsWithNothingToTake() {
            verify(rig.writeFile("plain.json", "{\"format\":\"zorv-export\",\"version\":1}"))
            rig.nextReading(reading({ secrets: true, left_out: ["a password", "a text"] }))
            chooseAndRead("plain.json")
            compare(part(importBox, "importNothing").visible, true)
            compare(part(importBox, "importPlainSecrets").visible, true)
            compare(part(importBox, "importLeftOut").visible, true)
            compare(part(importBox, "importLeftOut").text, "2 entries were left out: a password; a text")
            compare(part(importBox, "importTake").visible, false)
            importBox.close()
            tryCompare(importBox, "visible", false)

            // Parts that cannot be taken show with their hints; settings parts start unticked.
            rig.nextReading(reading({
                devices: [{ name: "A", host: "10.0.0.1", new: false }],
                alerts: { enabled: true, address: false, host: "", kinds: [] }
            }))
            chooseAndRead("plain.json")
            compare(part(importBox, "importNothing").visible, false)
            const devices = part(importBox, "importPart-devices")
            compare(devices.enabled, false)
            compare(devices.checked, false)
            const alerts = part(importBox, "importPart-alerts")
            compare(alerts.enabled, true)
            compare(alerts.checked, false)
            compare(importBox.wanted(), [])
            click(importBox, "importTake")
            compare(rig.files.problem, "Tick what is to be taken in.")
            verify(importBox.opened)
        }

        // A taking under way keeps its box; only the window's closing ends it, and that is told.
        function test_aTakingCannotBeClosedFromTheBox() {
            verify(rig.writeFile("wall.json", "{\"format\":\"zorv-export\",\"version\":1,\"wall\":{\"interval\":3}}"))
            chooseAndRead("wall.json")
            mouseClick(part(importBox, "importPart-wall"))
            rig.slowTakings(3000)
            click(importBox, "importTake")
            tryCompare(rig.files, "taking", true)
            compare(importBox.canClose, false)
            compare(part(importBox, "importCancel").enabled, false)
            keyClick(Qt.Key_Escape)
            verify(importBox.visible)
            importBox.close()
            tryCompare(importBox, "visible", false)
            compare(cutOff.count, 1)
            compare(rig.files.fileName, "")
        }
    }
}
