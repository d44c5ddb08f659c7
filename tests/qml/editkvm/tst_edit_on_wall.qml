import QtQuick
import QtTest
import Zorv

// The edit box over the real edit view and own wall, facing the fake PiKVMs, JetKVM and Redfish
// controller and a real Xvnc: a renewed certificate reviewed and trusted, each family changed,
// a refused saving, a move to an address that shows another certificate, and removals.
Item {
    id: root
    width: 1000
    height: 900

    EditKvm {
        id: box
        objectName: "editKvm"
        editing: rig.editing
        actions: rig.actions
    }

    TestCase {
        name: "EditKvmOnTheWall"
        when: windowShown

        function part(name) {
            return findChild(box.contentItem, name)
        }

        // A click on a button of the box once its row or column has placed it.
        function click(name) {
            const button = name === "reviewTrust" ? yes() : part(name)
            waitForItemPolished(button.parent)
            mouseClick(button)
        }

        function yes() {
            return findChild(box.header, "reviewTrust")
        }

        function typeInto(name, text) {
            const line = part(name)
            line.takeFocus()
            line.text = ""
            for (const letter of text)
                keyClick(letter)
        }

        function answered() {
            tryCompare(rig.editing, "busy", false, 60000)
        }

        function open(id, review) {
            rig.editing.openFor(id, review === true)
            tryCompare(box, "opened", true)
            waitForRendering(box.contentItem)
        }

        function init() {
            verify(rig.fresh(150), rig.trouble())
        }

        function cleanup() {
            box.close()
            tryCompare(box, "opened", false)
        }

        // The PiKVM starts again with a new certificate: its card stops on it, the box opened
        // from the card's "Review certificate" compares the two, and a yes brings the card back.
        function test_renewedCertificate() {
            tryVerify(() => rig.stateOf("0000000e") === "online", 60000)
            verify(rig.renewedWhileAway("self"), rig.trouble())
            tryVerify(() => rig.stateOf("0000000e") === "error", 60000)
            open("0000000e", true)
            compare(box.comparing, true)
            compare(box.title, Words.certificateOf.arg("\"Renewed\""))
            compare(part("certificatePresented").instead, Words.checking)
            answered()
            compare(rig.editing.reviewed, true)
            compare(part("certificateRemembered").written, rig.certificateOf("self-plain"))
            compare(part("certificatePresented").written, rig.certificateOf("self"))
            compare(part("certificateWarning").text, Words.aNewCertificateOrAnotherDevice)
            compare(yes().visible, true)
            compare(yes().says, Words.trustThisCertificate)
            tryCompare(yes(), "enabled", true)
            click("reviewTrust")
            compare(yes().text, Words.checking)
            tryCompare(box, "opened", false, 60000)
            compare(rig.notices(), [Words.certificateTrusted.arg("\"Renewed\"")])
            verify(rig.inTheFile("0000000e").certificate !== undefined)
            tryVerify(() => rig.stateOf("0000000e") === "online", 60000)
        }

        // Each family's lines, changed and saved through its device.
        function test_eachFamilySaves_data() {
            return [
                {tag: "PiKVM", id: "0000000a", called: "\"Rack A\"", says: Words.typeOfAKvm, user: true,
                 noSignal: "30"},
                {tag: "JetKVM", id: "0000000b", called: "\"Desk Jet\"", says: Words.typeOfAJetKvm, user: false,
                 noSignal: ""},
                {tag: "VNC server", id: "0000000c", called: "\"Lab VNC\"", says: Words.typeOfAVncServer, user: false,
                 noSignal: ""},
                {tag: "Redfish", id: "0000000d", called: "\"Server\"", says: Words.typeOfAServer, user: true,
                 noSignal: ""}
            ]
        }

        function test_eachFamilySaves(data) {
            open(data.id)
            compare(part("editAddress").parent.children[2].text, data.says)
            compare(part("editUser").visible, data.user)
            compare(part("kvmdTwoFactorNote").visible, data.tag === "PiKVM") // its two-factor sign-in
            compare(part("editNoSignal").text, data.noSignal)
            tryVerify(() => part("editName").hasKeyboard)
            typeInto("editGroup", "Row 7")
            keyClick(Qt.Key_Return)
            tryCompare(box, "opened", false, 60000)
            compare(rig.notices(), [Words.savedNamed.arg(data.called)])
            compare(rig.inTheFile(data.id).group, "Row 7")
            verify(rig.secretKept(data.id))
        }

        // A saving the device refuses leaves the record as it was, and the lines as typed.
        function test_aRefusedSaving() {
            open("0000000a")
            const before = JSON.stringify(rig.inTheFile("0000000a"))
            typeInto("editName", "Rack Z")
            typeInto("editPassword", "not it")
            keyClick(Qt.Key_Return)
            answered()
            compare(part("editProblem").visible, true)
            verify(part("editProblem").text !== "")
            compare(box.opened, true)
            compare(part("editName").text, "Rack Z")
            tryVerify(() => part("editPassword").hasKeyboard)
            compare(JSON.stringify(rig.inTheFile("0000000a")), before)
            compare(rig.notices(), [])
        }

        // Moved to an address that shows another certificate: the two side by side, Esc back to
        // the lines with what was typed, and the yes saves the KVM there, known by that
        // certificate; the box stays to say so.
        function test_aMoveAsksAboutTheCertificate() {
            open("0000000a")
            typeInto("editAddress", rig.movedAddress())
            typeInto("editPassword", "test")
            keyClick(Qt.Key_Return)
            answered()
            compare(box.comparing, true)
            compare(rig.editing.differs, true)
            const there = rig.editing.newAddress
            compare(part("certificatePresented").label, Words.presentedAtTheNewAddress.arg(there))
            compare(part("certificateRemembered").written, rig.certificateOf("kvmd"))
            compare(part("certificatePresented").written, rig.certificateOf("moved"))
            compare(part("editAddress").text, there)
            compare(yes().says, Words.trustThisCertificate)
            compare(rig.inTheFile("0000000a").address, rig.kvmdAddress())
            // Esc over the two is their Cancel: back to the lines, the new address and the
            // password as typed; saved again, the two come again.
            tryVerify(() => part("certificates").activeFocus)
            keyClick(Qt.Key_Escape)
            compare(box.opened, true)
            compare(box.typing, true)
            compare(part("editAddress").text, there)
            compare(part("editPassword").text, "test")
            tryVerify(() => part("editPassword").hasKeyboard)
            keyClick(Qt.Key_Return)
            answered()
            compare(box.comparing, true)
            compare(rig.inTheFile("0000000a").address, rig.kvmdAddress())
            tryCompare(yes(), "enabled", true)
            click("reviewTrust")
            answered()
            compare(box.typing, true)
            compare(part("editSaved").text, Words.savedNamed.arg("\"Rack A\""))
            compare(part("editSavedCertificate").text, Words.rememberedSha256.arg(rig.certificateOf("moved")))
            compare(part("editCertificate").visible, false)
            compare(part("editCancel").text, Words.done)
            compare(rig.inTheFile("0000000a").address, rig.movedAddress())
            click("editCancel")
            tryCompare(box, "opened", false)
        }

        // Removed from the question a list opens, and from the lines: the record and its
        // password go, and nothing is told but the card's going.
        function test_removals_data() {
            return [
                {tag: "from the question alone", id: "0000000b", alone: true},
                {tag: "from the lines", id: "0000000c", alone: false}
            ]
        }

        function test_removals(data) {
            if (data.alone) {
                rig.editing.openToRemove(data.id)
                tryCompare(box, "opened", true)
                compare(box.removing, true)
            } else {
                open(data.id)
                click("editRemove")
            }
            compare(part("removeWarning").visible, true)
            compare(part("removeBootOrder").visible, false)
            tryVerify(() => part("removeNo").activeFocus)
            click("removeYes")
            tryCompare(box, "opened", false)
            compare(rig.notices(), [])
            compare(Object.keys(rig.inTheFile(data.id)).length, 0)
            compare(rig.secretKept(data.id), false)
        }

        // Taken off by another window while the box is open on it.
        function test_takenOffElsewhere() {
            open("0000000a")
            verify(rig.takeOff("0000000a"))
            tryCompare(box, "gone", true)
            compare(part("editGone").text, Words.takenOffMeanwhile.arg("\"Rack A\""))
            compare(part("editSave").enabled, false)
            tryVerify(() => part("editCancel").activeFocus)
            click("editCancel")
            tryCompare(box, "opened", false)
        }
    }
}
