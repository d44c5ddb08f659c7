import QtQuick
import QtTest
import Zorv

// The edit box over an edit view that the test answers as the own wall would: what stands in
// the box, what it says and offers, and where the keyboard goes, state by state.
Item {
    id: root
    width: 1000
    height: 900

    EditKvm {
        id: box
        objectName: "editKvm"
        editing: rig.scripted
        actions: rig.actions
    }

    TestCase {
        name: "EditKvmStates"
        when: windowShown

        readonly property string a: "aa".repeat(32)
        readonly property string b: "bb".repeat(32)
        readonly property string c: "cc".repeat(32)

        // "AA:AA:…", as the view shows a digest.
        function shown(hex) {
            return hex.toUpperCase().match(/../g).join(":")
        }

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

        function familyLine() {
            return part("editAddress").parent.children[2]
        }

        function typeInto(name, text) {
            part(name).takeFocus()
            for (const letter of text)
                keyClick(letter)
        }

        function open(fields, review, toRemove) {
            rig.show(fields, review === true, toRemove === true)
            tryCompare(box, "opened", true)
            waitForItemPolished(part("editName").parent)
            waitForItemPolished(part("editLines").contentItem.children[0])
            // A frame asked for: with nothing changed since the last one, none would come.
            box.contentItem.Window.window.update()
            waitForRendering(box.contentItem)
        }

        function init() {
            rig.script(40)
        }

        function cleanup() {
            box.close()
            tryCompare(box, "opened", false)
        }

        function test_theLinesAreFilled() {
            open({name: "Rack A", address: "10.0.0.5:443", user: "root", group: "Row 1", unchanged: 30,
                  certificate: shown(a)})
            compare(box.title, Words.editNamed.arg("\"Rack A\""))
            compare(box.width, 520)
            compare([part("editName").text, part("editAddress").text, part("editUser").text, part("editPassword").text,
                     part("editGroup").text, part("editNoSignal").text, part("editUnchanged").text],
                    ["Rack A", "10.0.0.5:443", "root", "", "Row 1", "", "30"])
            tryVerify(() => part("editName").hasKeyboard)
            compare(part("editCertificate").text, Words.rememberedSha256.arg(shown(a)))
            compare(box.unsaved, false)
            keyClick("x")
            compare(box.unsaved, true)
            keyClick(Qt.Key_Backspace)
            compare(box.unsaved, false)
            typeInto("editNoSignal", "0")
            compare(box.unsaved, true)
            keyClick(Qt.Key_Backspace)
            typeInto("editPassword", "p")
            compare(box.unsaved, true)
            click("editRemove")
            compare(box.unsaved, false) // the question stands there; the lines keep what was typed
            click("removeNo")
            compare(box.unsaved, true)
            tryVerify(() => part("editPassword").hasKeyboard)
        }

        // What the lines show of each family.
        function test_families_data() {
            return [
                {tag: "jetkvm", family: "jetkvm", address: "http://10.0.0.6", https: false, says: Words.typeOfAJetKvm,
                 user: false, watches: true, certificate: false, plain: Words.jetKvmSpokenToOverPlainHttp,
                 named: Words.userName, secret: Words.password},
                {tag: "vnc", family: "vnc", address: "vnc://10.0.0.7:5900", https: false, says: Words.typeOfAVncServer,
                 user: false, watches: true, certificate: false, plain: Words.vncSpokenToInTheClear,
                 named: Words.userName, secret: Words.password},
                {tag: "vncs", family: "vnc", address: "vncs://10.0.0.7:5901", https: false,
                 says: Words.typeOfAVncServer, user: false, watches: true, certificate: true, plain: "",
                 named: Words.userName, secret: Words.password},
                {tag: "redfish", family: "redfish", address: "10.0.0.8:443", https: true, says: Words.typeOfAServer,
                 user: true, watches: false, certificate: true, plain: "",
                 named: Words.userName, secret: Words.password},
                {tag: "proxmox", family: "proxmox", address: "10.0.0.9:443", https: true, says: Words.typeOfAGuest,
                 user: true, watches: false, certificate: true, plain: "",
                 named: Words.apiTokenId, secret: Words.apiTokenSecret},
                {tag: "kvmd", family: "kvmd", address: "http://10.0.0.5", https: false, says: Words.typeOfAKvm,
                 user: true, watches: true, certificate: false, plain: Words.spokenToOverPlainHttp,
                 named: Words.userName, secret: Words.password},
                {tag: "a family in other letters", family: "VNC", address: "http://10.0.0.5", https: false,
                 says: Words.typeOfAKvm, user: true, watches: true, certificate: false,
                 plain: Words.spokenToOverPlainHttp,
                 named: Words.userName, secret: Words.password}
            ]
        }

        function test_families(data) {
            open({family: data.family, address: data.address, https: data.https, user: "admin"})
            compare(familyLine().text, data.says)
            compare(part("editUser").visible, data.user)
            compare(part("editUser").text, "admin") // a hidden user line still goes back as it was
            // A Proxmox guest is reached with an API token: its ID and its secret.
            compare(part("editUser").label, data.named)
            compare(part("editPassword").label, data.secret)
            compare(part("editNoSignal").visible, data.watches)
            compare(part("editCertificate").visible, data.certificate)
            compare(part("editCertificate").text, Words.noCertificateRememberedYet)
            compare(part("editReview").visible, data.certificate)
            compare(part("editPlain").visible, data.plain !== "")
            if (data.plain !== "")
                compare(part("editPlain").text, data.plain)
            if (data.watches) {
                compare(part("editNoSignal").width, 236)
                compare(part("editUnchanged").mapToItem(part("editNoSignal").parent, 0, 0).x, 248)
            }
        }

        // A saving under way, given up, refused with either offer, and saved with both.
        function test_askingAndItsOutcomes() {
            open({name: "Rack A", address: "http://10.0.0.5", https: false, noSignal: 5})
            const widths = [part("editSave").width, part("editCancel").width, part("editReview").width]
            typeInto("editGroup", "Row 2")
            typeInto("editPassword", "secret")
            keyClick(Qt.Key_Return)
            compare(rig.lastSaving().group, "Row 2")
            compare(rig.lastSaving().password, "secret")
            compare(rig.lastSaving().noSignal, 5)
            rig.begin("saving")
            compare(part("editSave").text, Words.checking)
            compare([part("editSave").width, part("editCancel").width], widths.slice(0, 2))
            compare(part("editRemove").enabled, false)
            compare(part("editSave").enabled, false)
            compare(part("editName").enabled, false)
            compare(part("editCancel").enabled, true)
            compare(findChild(box.header, "closeBox").enabled, false)
            keyClick(Qt.Key_Escape)
            compare(box.opened, true)
            click("editCancel")
            rig.gaveUp()
            compare(part("editSave").text, Words.save)
            compare(part("editProblem").visible, false)
            tryVerify(() => part("editPassword").hasKeyboard)
            compare(part("editGroup").text, "Row 2")

            keyClick(Qt.Key_Return)
            rig.begin("saving")
            rig.refuse("It sends everybody on to HTTPS.", false, "https://10.0.0.5")
            compare(part("editProblem").visible, true)
            compare(part("editProblem").text, "It sends everybody on to HTTPS.")
            compare(part("editKeepBoth").visible, false)
            const useInstead = part("editUseInstead")
            compare(useInstead.visible, true)
            compare(useInstead.text, Words.useInstead.arg("https://10.0.0.5"))
            click("editUseInstead")
            compare(part("editAddress").text, "https://10.0.0.5")
            compare(useInstead.visible, false)
            compare(part("editProblem").visible, true)
            tryVerify(() => part("editPassword").hasKeyboard)

            keyClick(Qt.Key_Return)
            rig.begin("saving")
            compare(part("editProblem").visible, false)
            rig.refuse("It is <b>Rack B</b> of this wall.", true, "")
            compare(part("editProblem").text, "It is <b>Rack B</b> of this wall.")
            compare(part("editProblem").textFormat, Text.PlainText)
            compare(part("editUseInstead").visible, false)
            click("editKeepBoth")
            compare(rig.lastSaving().keepBoth, true)
            compare(rig.lastSaving().address, "https://10.0.0.5")
        }

        // What the watch lines hold goes along with each saving: an empty line or 0 is off, and
        // more than a day is a day. Enter saves only from a watch line that holds a whole day or less.
        function test_watchesGoAlong_data() {
            return [
                {tag: "off by an empty line", noSignal: "", unchanged: "0", minutes: [0, 0], enter: false},
                {tag: "minutes", noSignal: "15", unchanged: "1440", minutes: [15, 1440], enter: true},
                {tag: "more than a day", noSignal: "2000", unchanged: "99999", minutes: [1440, 1440], enter: false}
            ]
        }

        function test_watchesGoAlong(data) {
            open({name: "Rack A", address: "http://10.0.0.5", https: false, noSignal: 5, unchanged: 7})
            part("editUnchanged").text = ""
            typeInto("editUnchanged", data.unchanged)
            part("editNoSignal").text = ""
            typeInto("editNoSignal", data.noSignal)
            keyClick(Qt.Key_Return)
            compare(Object.keys(rig.lastSaving()).length > 0, data.enter)
            click("editSave")
            compare([rig.lastSaving().noSignal, rig.lastSaving().unchanged], data.minutes)
        }

        // A saving that changed what the KVM is known by leaves the box open to say so.
        function test_aSavingThatStays() {
            open({name: "Rack A", address: "http://10.0.0.5", https: false})
            const width = part("editCancel").width
            keyClick(Qt.Key_Return)
            rig.begin("saving")
            rig.takeSaved("10.0.0.5:443", shown(b), true)
            compare(part("editSaved").text, Words.savedNamed.arg("\"Rack A\""))
            compare(part("editSavedOverHttps").visible, true)
            compare(part("editSavedCertificate").text, Words.rememberedSha256.arg(shown(b)))
            compare(part("editSavedPlain").visible, false)
            compare(part("editCertificate").visible, false)
            compare(part("editAddress").text, "10.0.0.5:443")
            compare(part("editCancel").text, Words.done)
            compare(part("editCancel").width, width)
            click("editRemove")
            compare(part("editSaved").visible, false)
            click("removeNo")
            compare(part("editSaved").visible, true)
            click("editCancel")
            tryCompare(box, "opened", false)
            compare(rig.notices(), [])
        }

        function test_whatIsTold_data() {
            return [
                {tag: "saved", what: "saved", said: [Words.savedNamed.replace("%1", () => "\"A %2 $& name\"")]},
                {tag: "trusted", what: "trusted",
                 said: [Words.certificateTrusted.replace("%1", () => "\"A %2 $& name\"")]},
                {tag: "removed", what: "removed", said: []}
            ]
        }

        function test_whatIsTold(data) {
            open({name: "A %2 $& name", address: "10.0.0.5:443"})
            rig.begin(data.what === "removed" ? "removing" : "saving")
            rig.tellSignInWaits()
            compare(rig.notices(), [Words.waitsForAnEarlierSignIn])
            compare(rig.noticeKinds(), ["error"])
            if (data.what === "saved")
                rig.tellSaved("\"A %2 $& name\"")
            else if (data.what === "trusted")
                rig.tellTrusted("\"A %2 $& name\"")
            else
                rig.tellRemoved("A %2 $& name")
            compare(box.opened, false)
            compare(rig.notices().slice(1), data.said)
        }

        // Done in the very turn the window closed the box: told in the window's corner.
        function test_doneAsItClosed_data() {
            const saved = Words.savedNamed.replace("%1", "\"%2\"")
            const either = (second) => Words.oneThenAnother.replace("%2", second).replace("%1", saved)
            return [
                {tag: "a new certificate", family: "kvmd", known: true, certificate: "AB:CD", plain: false,
                 said: either(Words.rememberedSha256.arg("AB:CD"))},
                {tag: "no certificate", family: "kvmd", known: true, certificate: "", plain: false,
                 said: either(Words.noCertificateRememberedYet)},
                {tag: "in the clear", family: "kvmd", known: true, certificate: "", plain: true,
                 said: either(Words.spokenToOverPlainHttp)},
                {tag: "a VNC server in the clear", family: "vnc", known: true, certificate: "", plain: true,
                 said: either(Words.vncSpokenToInTheClear)},
                {tag: "a JetKVM in the clear", family: "jetkvm", known: true, certificate: "", plain: true,
                 said: either(Words.jetKvmSpokenToOverPlainHttp)},
                {tag: "nothing it is known by", family: "kvmd", known: false, certificate: "", plain: false,
                 said: saved}
            ]
        }

        function test_doneAsItClosed(data) {
            open({name: "%2", family: data.family, address: "10.0.0.5:443"})
            rig.savedAsItCloses("\"%2\"", data.known, data.certificate, data.plain)
            compare(box.opened, false)
            compare(rig.notices(), [data.said])
            compare(rig.noticeKinds(), ["ok"])
        }

        // The question before removal, reached from the lines and for itself alone, with a
        // guest's boot order, a refusal over a changed one, and the way back.
        function test_theQuestion() {
            open({name: "Guest", family: "proxmox", bootOrderWas: "scsi0;net0", bootOrderWritten: "ide2;scsi0"},
                 false, true)
            compare(box.removing, true)
            compare(box.title, Words.removeNamed.arg("\"Guest\""))
            compare(part("removeWarning").text, Words.whatRemovingDoes)
            compare(part("removeBootOrder").text,
                    Words.removingLeavesTheBootOrder.replace("%2", "scsi0;net0").replace("%1", "ide2;scsi0"))
            compare(part("editName").visible, false)
            tryVerify(() => part("removeNo").activeFocus)
            click("removeNo")
            tryCompare(box, "opened", false)

            open({name: "Guest", family: "proxmox", bootOrderWas: "scsi0;net0", bootOrderWritten: "ide2;scsi0"})
            compare(box.typing, true)
            click("editRemove")
            compare(box.title, Words.removeNamed.arg("\"Guest\""))
            tryVerify(() => part("removeNo").activeFocus)
            click("removeYes")
            rig.begin("removing")
            compare(part("removeYes").enabled, false)
            rig.refuseOverBootOrder("scsi0", "ide2")
            compare(box.removing, true)
            compare(part("removeBootOrder").text,
                    Words.removingLeavesTheBootOrder.replace("%2", "scsi0").replace("%1", "ide2"))
            compare(part("editProblem").visible, true)
            compare(part("editProblem").text, "The guest's boot order changed meanwhile: read the question again.")
            tryVerify(() => part("removeNo").activeFocus)
            click("removeNo")
            compare(box.typing, true)
            compare(part("editProblem").visible, false)
            click("editRemove")
            compare(part("editProblem").visible, true)
        }

        // The KVM taken off elsewhere: said where the box stands, its height held, and the way
        // out has the keyboard.
        function test_theKvmGoes_data() {
            return [
                {tag: "at the lines", review: false, toRemove: false, said: "editGone", out: "editCancel"},
                {tag: "at the question", review: false, toRemove: true, said: "removeGone", out: "removeNo"},
                {tag: "at the certificates", review: true, toRemove: false, said: "editGone", out: "reviewClose"}
            ]
        }

        function test_theKvmGoes(data) {
            open({name: "Rack A", address: "10.0.0.5:443", certificate: shown(a)}, data.review, data.toRemove)
            if (data.review)
                rig.answerReview(a, b, "", false)
            else if (!data.toRemove) {
                keyClick(Qt.Key_Return)
                rig.begin("saving")
                rig.refuse("Refused.", false, "")
            }
            rig.begin("looking")
            rig.markGone()
            compare(box.gone, false) // not while something is asked
            waitForRendering(box.contentItem)
            const height = box.height
            rig.gaveUp()
            compare(box.gone, true)
            compare(part(data.said).visible, true)
            compare(part(data.said).text, Words.takenOffMeanwhile.arg("\"Rack A\""))
            compare(part("editProblem").visible, false)
            tryVerify(() => part(data.out).activeFocus)
            waitForRendering(box.contentItem)
            compare(box.height, height)
            if (data.review)
                compare(yes().enabled, false)
            click(data.out)
            tryCompare(box, "opened", false)
        }

        // What stands under the two certificates, and the yes, by the comparison's kind.
        function test_saidOfTheTwo_data() {
            const another = "\"%2 $&\""
            const naming = (template) => template.replace("%1", () => another)
            return [
                {tag: "1 another's, behind one certificate", how: "review", family: "vnc", address: "vncs://10.0.0.7",
                 https: false, remembered: a, calledBy: another, saysSo: true,
                 said: naming(Words.showsTheCertificateItSaysOf), yes: ""},
                {tag: "2 another's", how: "review", family: "kvmd", address: "10.0.0.5:443", https: true,
                 remembered: a, calledBy: another, saysSo: false,
                 said: naming(Words.showsTheCertificateOf), yes: ""},
                {tag: "3 Windows' word instead of a VNC server's certificate", how: "windows", family: "vnc",
                 address: "vncs://10.0.0.7", https: false, remembered: a,
                 said: Words.vncYesMeansWindowsWordNotItsCertificate, yes: Words.trustWindowsWord},
                {tag: "4 Windows' word for a VNC server", how: "windows", family: "vnc", address: "vncs://10.0.0.7",
                 https: false, remembered: "", said: Words.vncYesMeansWindowsWord, yes: Words.trustWindowsWord},
                {tag: "5 Windows' word instead of a KVM's certificate", how: "windows", family: "kvmd",
                 address: "10.0.0.5:443", https: true, remembered: a, said: Words.yesMeansWindowsWordNotItsCertificate,
                 yes: Words.trustWindowsWord},
                {tag: "6 Windows' word for a KVM", how: "windows", family: "kvmd", address: "http://10.0.0.5",
                 https: false, remembered: "", said: Words.yesMeansWindowsWord, yes: Words.trustWindowsWord},
                {tag: "7 a VNC server on Windows' word", how: "new", family: "vnc", address: "vncs://10.0.0.7",
                 https: false, remembered: "", said: Words.vncKnownByWindowsWordSoNoneToCompareWith,
                 yes: Words.trustThisCertificate},
                {tag: "8 a VNC server known by nothing", how: "new", family: "vnc", address: "vnc://10.0.0.7",
                 https: false, remembered: "", said: Words.vncNoCertificateToCompareWith,
                 yes: Words.trustThisCertificate},
                {tag: "9 a KVM on Windows' word", how: "new", family: "kvmd", address: "10.0.0.5:443", https: true,
                 remembered: "", said: Words.knownByWindowsWordSoNoneToCompareWith, yes: Words.trustThisCertificate},
                {tag: "10 a KVM known by nothing", how: "new", family: "kvmd", address: "http://10.0.0.5",
                 https: false, remembered: "", said: Words.noCertificateToCompareWith, yes: Words.trustThisCertificate},
                {tag: "10 a family in other letters", how: "new", family: "Vnc", address: "http://10.0.0.5",
                 https: false, remembered: "", said: Words.noCertificateToCompareWith, yes: Words.trustThisCertificate},
                {tag: "11 a new certificate", how: "review", family: "kvmd", address: "10.0.0.5:443", https: true,
                 remembered: a, calledBy: "", saysSo: false, said: Words.aNewCertificateOrAnotherDevice,
                 yes: Words.trustThisCertificate},
                {tag: "11 at a new address", how: "new", family: "kvmd", address: "10.0.0.5:443", https: true,
                 remembered: a, said: Words.aNewCertificateOrAnotherDevice, yes: Words.trustThisCertificate}
            ]
        }

        function test_saidOfTheTwo(data) {
            open({name: "Rack A", family: data.family, address: data.address, https: data.https,
                  certificate: data.remembered === "" ? "" : shown(data.remembered)})
            if (data.how === "review")
                rig.answerReview(data.remembered, b, data.calledBy, data.saysSo)
            else
                rig.answerAtNewAddress(data.remembered, b, "10.0.0.20:443", data.how === "windows")
            compare(box.comparing, true)
            compare(box.title, Words.certificateOf.arg("\"Rack A\""))
            compare(part("editName").visible, false)
            compare(part("certificateWarning").visible, true)
            compare(part("certificateWarning").text, data.said)
            compare(part("certificateAnotherNow").visible, false)
            compare(yes().visible, data.yes !== "")
            compare(part("reviewClose").text, data.yes !== "" ? Words.cancel : Words.close)
            if (data.yes === "")
                return
            compare(yes().says, data.yes)
            const left = part("certificateRemembered")
            const right = part("certificatePresented")
            compare(left.written, data.remembered === "" ? "" : shown(data.remembered))
            compare(right.written, data.how === "windows" ? "" : shown(b))
            if (data.how !== "review")
                compare(right.label, Words.presentedAtTheNewAddress.arg("10.0.0.20:443"))
            compare(left.y + left.height, right.y + right.height)
            tryVerify(() => part("certificates").activeFocus)
        }

        // What yes was said to, and what is shown there now: said in the place of the warning.
        function test_saidOfAnother_data() {
            return [
                {tag: "1 Windows' word then, another it trusts now", was: true, now: true,
                 said: Words.afterWindowsWordAnotherTrusted + " " + Words.yesMeansWindowsWordNotItsCertificate},
                {tag: "2 Windows' word then, a certificate now", was: true, now: false,
                 said: Words.afterWindowsWordNotTrusted},
                {tag: "3 a certificate then, Windows' word now", was: false, now: true,
                 said: Words.shownAnotherThanSaidYesTo + " " + Words.yesMeansWindowsWordNotItsCertificate},
                {tag: "4 a certificate then, another now", was: false, now: false,
                 said: Words.shownAnotherThanSaidYesTo}
            ]
        }

        function test_saidOfAnother(data) {
            open({name: "Rack A", address: "10.0.0.5:443", certificate: shown(a)})
            typeInto("editPassword", "test")
            keyClick(Qt.Key_Return)
            rig.answerAtNewAddress(a, b, "10.0.0.20:443", data.was)
            compare(part("editAddress").text, "10.0.0.20:443")
            compare(yes().enabled, false)
            tryCompare(yes(), "enabled", true)
            keyClick(Qt.Key_Space) // no key says yes
            keyClick(Qt.Key_Return)
            compare(rig.lastSaving().yes, "")
            click("reviewTrust")
            compare(rig.lastSaving().yes, b)
            compare(rig.lastSaving().address, "10.0.0.20:443")
            compare(rig.lastSaving().password, "test")
            rig.answerAtNewAddress(a, c, "10.0.0.20:443", data.now)
            compare(part("certificateAnotherNow").visible, true)
            compare(part("certificateAnotherNow").text, data.said)
            compare(part("certificateWarning").visible, false)
            compare(part("certificatePresented").marked, true)
            compare(part("certificatePresented").children[0].text,
                    Words.changedThen.arg(Words.presentedAtTheNewAddress.arg("10.0.0.20:443")))
            compare(yes().visible, true)
            compare(yes().enabled, false)
            tryCompare(yes(), "enabled", true)
        }

        // By the keyboard alone, over the certificate at a new address: Tab comes to the yes
        // (once it takes a yes) among the way out and Cancel, and Enter on it says yes; Esc is
        // Cancel: back to the lines with the new address and the password as typed, the box open.
        function test_theCertificatesByTheKeyboard() {
            open({name: "Rack A", address: "10.0.0.5:443", certificate: shown(a)})
            typeInto("editPassword", "test")
            keyClick(Qt.Key_Return)
            rig.answerAtNewAddress(a, b, "10.0.0.20:443", false)
            tryVerify(() => part("certificates").activeFocus)
            tryCompare(yes(), "enabled", true)
            const names = []
            for (let i = 0; i < 4 && !yes().activeFocus; ++i) {
                keyClick(Qt.Key_Tab)
                names.push(box.contentItem.Window.activeFocusItem.objectName)
            }
            verify(yes().activeFocus, "Tab comes to the yes: " + names.join(" "))
            for (const name of ["closeBox", "reviewClose", "reviewTrust"]) {
                keyClick(Qt.Key_Tab)
                compare(box.contentItem.Window.activeFocusItem.objectName, name)
            }
            keyClick(Qt.Key_Escape)
            compare(box.opened, true)
            compare(box.typing, true)
            compare(part("editAddress").text, "10.0.0.20:443")
            compare(part("editPassword").text, "test")
            compare(rig.lastSaving().yes, "")
            tryVerify(() => part("editPassword").hasKeyboard)
            // Saved again, the same two, and Enter on the yes.
            keyClick(Qt.Key_Return)
            compare(rig.lastSaving().password, "test")
            rig.answerAtNewAddress(a, b, "10.0.0.20:443", false)
            tryCompare(yes(), "enabled", true)
            for (let i = 0; i < 4 && !yes().activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            compare(rig.lastSaving().yes, b)
            compare(rig.lastSaving().address, "10.0.0.20:443")
            compare(rig.lastSaving().password, "test")
            // Back at the lines, Esc closes the box.
            rig.gaveUp()
            tryCompare(box, "comparing", true)
            click("reviewClose")
            compare(box.typing, true)
            keyClick(Qt.Key_Escape)
            tryCompare(box, "opened", false)
        }

        // The column by the state of the comparison.
        function test_theColumn_data() {
            return [
                {tag: "the look under way", state: "looking", family: "kvmd", right: true,
                 rightLabel: Words.presentedRightNow, rightInstead: Words.checking, grave: false, match: false,
                 note: false, yes: ""},
                {tag: "the same", state: "same", family: "kvmd", right: true, rightLabel: Words.presentedRightNow,
                 rightInstead: Words.checking, grave: false, match: true, note: false, yes: ""},
                {tag: "plain HTTP there", state: "plain", family: "kvmd", right: true, rightLabel: "",
                 rightInstead: Words.plainHttpThereShowsNothing.arg("10.0.0.20"), grave: true, match: false,
                 note: false, yes: Words.usePlainHttp},
                {tag: "vnc:// there", state: "plain", family: "vnc", right: true, rightLabel: "",
                 rightInstead: Words.vncUnencryptedThereShowsNothing.arg("10.0.0.20"), grave: true, match: false,
                 note: false, yes: Words.useVncUnencrypted},
                {tag: "Windows' word there", state: "windows", family: "kvmd", right: true,
                 rightLabel: Words.presentedAtTheNewAddress.arg("10.0.0.20"),
                 rightInstead: Words.windowsTrustsWhatIsShownThere, grave: false, match: false, note: true,
                 yes: Words.trustWindowsWord}
            ]
        }

        function test_theColumn(data) {
            open({name: "Rack A", family: data.family, address: data.family === "vnc" ? "vncs://10.0.0.7" : "10.0.0.5:443",
                  certificate: shown(a)}, data.state === "looking" || data.state === "same")
            if (data.state === "same")
                rig.answerReview(a, a, "", false)
            else if (data.state === "plain")
                rig.answerPlainHttpThere(a, "10.0.0.20")
            else if (data.state === "windows")
                rig.answerAtNewAddress(a, b, "10.0.0.20", true)
            compare(box.comparing, true)
            const left = part("certificateRemembered")
            const right = part("certificatePresented")
            compare(left.written, shown(a))
            // A KVM over HTTPS asked at another address gives up Windows' word for its certificate.
            compare(left.instead, data.state === "plain" || data.state === "windows" ? Words.windowsWordForItsCertificate
                                                                                       : Words.noneYet)
            compare(right.visible, data.right)
            compare(right.label, data.rightLabel)
            compare(right.instead, data.rightInstead)
            compare(right.grave, data.grave)
            compare(part("certificatesMatch").visible, data.match)
            compare(part("certificateWarning").visible, data.note)
            compare(yes().visible, data.yes !== "")
            if (data.yes !== "")
                compare(yes().says, data.yes)
            compare(part("reviewClose").text, data.state === "same" ? Words.close : Words.cancel)
            if (data.state === "plain")
                compare(part("editAddress").text, data.family === "vnc" ? "10.0.0.20" : "http://10.0.0.20")
            tryVerify(() => part("certificates").activeFocus)
            click("reviewClose")
            if (data.state === "looking" || data.state === "same") {
                tryCompare(box, "opened", false) // opened for the certificate alone
            } else {
                compare(box.typing, true) // back to the lines with what was typed
                tryVerify(() => part("editName").hasKeyboard)
            }
        }

        // A fingerprint of fewer pairs than a SHA-256 has, and of more: every pair in lines of
        // eight, in frames as high as four lines where they fit.
        function test_fingerprintLines() {
            open({name: "Rack A", address: "10.0.0.5:443", certificate: shown(a)}, true)
            rig.answerReview(a, "ab".repeat(20), "", false)
            const left = part("certificateRemembered")
            const right = part("certificatePresented")
            compare(left.inLines.split("\n"), Array(4).fill("AA:AA:AA:AA:AA:AA:AA:AA"))
            compare(right.inLines.split("\n").map(line => line.split(":").length), [8, 8, 4])
            compare(right.height, left.height)
            rig.answerReview(a, "ab".repeat(48), "", false)
            compare(right.inLines.split("\n").length, 6)
            tryVerify(() => right.height > left.height)
        }

        // The lines scroll the line with the keyboard into sight in a low window, and the mark
        // says there is more.
        function test_aLowWindow() {
            root.Window.window.height = 420
            try {
                open({name: "Rack A", address: "10.0.0.5:443"})
                const lines = part("editLines")
                compare(lines.height, Math.max(60, 420 - 162))
                compare(part("editScrollMark").visible, true)
                const line = part("editUnchanged")
                line.takeFocus()
                verify(line.hasKeyboard)
                const top = line.mapToItem(lines.contentItem, 0, 0).y
                compare(lines.contentY, top + line.height - lines.height)
                root.Window.window.width = 400
                tryCompare(box, "width", 376) // 12 free at either side
                compare(part("editNoSignal").width, (376 - 36 - 12) / 2)
            } finally {
                box.close()
                root.Window.window.height = 900
                root.Window.window.width = 1000
            }
        }
    }
}
