import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 1000
    height: 900

    AddKvm {
        id: box
        objectName: "addKvm"
        adding: own.adding
        actions: own.actions
    }

    SignalSpy {
        id: closes
        target: own.adding
        signalName: "closeAsked"
    }

    TestCase {
        name: "AddKvm"
        when: windowShown

        function part(name) {
            return findChild(box.contentItem, name)
        }

        function line(name) {
            return findChild(part(name), "line")
        }

        // The field is given the keyboard as a Tab would give it (the box brings it into sight),
        // and typed into only once it has it: a click aimed at a field below the box's fold, or
        // at one still moving while a chosen kind's fields appear, lands elsewhere.
        function typeInto(name, text) {
            part(name).takeFocus()
            tryVerify(() => part(name).hasKeyboard, 5000, name + " takes the keyboard")
            for (const letter of text)
                keyClick(letter)
        }

        function open() {
            box.open()
            tryCompare(box, "opened", true)
            waitForRendering(box.contentItem)
            tryVerify(() => part("kvmAddress").hasKeyboard)
        }

        function added() {
            tryCompare(own.adding, "busy", false, 60000)
            compare(part("kvmProblem").text, "")
        }

        function init() {
            own.fresh()
            closes.clear()
        }

        function cleanup() {
            box.close()
            tryCompare(box, "opened", false)
            root.height = 900
        }

        function choose(what) {
            part("kvmWhat").picked(what)
            compare(box.what, what)
        }

        // The part stands whole in the pane of the lines, which scrolls, at its size in the box.
        function inSight(name) {
            return wholeInSight(part(name))
        }
        function wholeInSight(item) {
            const pane = part("kvmLines")
            waitForItemPolished(pane.contentItem.children[0])
            waitForItemPolished(part("kvmOutcome").parent)
            const top = item.mapToItem(pane, 0, 0).y
            return item.visible && top >= -0.5 && top + item.height <= pane.height + 0.5
        }

        // What the box says of the certificate names what is sent: a device's password, a
        // Proxmox host's token.
        function test_theCertificateWordsNameWhatIsSent_data() {
            return [
                { tag: "a KVM", what: "auto", words: Words.itsCertificateIsRemembered },
                { tag: "Proxmox", what: "proxmox", words: Words.itsCertificateIsRememberedForTheToken },
            ]
        }
        function test_theCertificateWordsNameWhatIsSent(data) {
            open()
            choose(data.what)
            compare(part("kvmCertificateRemembered").text, data.words)
            compare(part("kvmCertificateRemembered").text.indexOf(data.what === "proxmox" ? "password" : "token"), -1)
        }

        // A self-signed PiKVM typed in, a VNC server, and a JetKVM found on the test's network
        // (typed in where no search can run): all three land on the wall and in settings.json.
        function test_threeDevicesReachTheWall() {
            open()
            typeInto("kvmAddress", own.kvmdAddress(true))
            typeInto("kvmPassword", "test")
            keyClick(Qt.Key_Return)
            compare(own.adding.busy, true)
            compare(part("kvmAdded").text, Words.checking)
            compare(part("kvmAdd").enabled, false)
            compare(part("kvmClose").text, Words.cancel)
            added()
            // A plain PiKVM: its model comes from its information.
            verify(part("kvmAdded").text.endsWith(" added (PiKVM v4plus)"), part("kvmAdded").text)
            compare(part("kvmCertificate").text, Words.rememberedSha256.arg(own.kvmdCertificate()))
            compare(part("kvmAddress").text, "")
            tryVerify(() => part("kvmAddress").hasKeyboard)
            // The password stays for the next device of the kind, and the box says so.
            compare(part("kvmPassword").text, "test")
            compare(part("kvmPasswordKept").visible, true)
            compare(part("kvmPasswordKept").text, Words.passwordKeptForTheNext)
            compare(part("kvmClose").text, Words.done)

            // A PiKVM with two-factor sign-in is told of; a VNC server has none. The PiKVM's
            // password is not a VNC server's: it is typed anew.
            compare(part("kvmdTwoFactorNote").visible, true)
            choose("vnc")
            compare(part("kvmPassword").text, "")
            compare(part("kvmPasswordKept").visible, false)
            compare(part("kvmdTwoFactorNote").visible, false)
            compare(part("kvmUser").enabled, false)
            typeInto("kvmPassword", "test")
            typeInto("kvmAddress", "127.0.0.1:" + own.vncPort())
            compare(box.typedAddress(), "vnc://127.0.0.1:" + own.vncPort())
            mouseClick(part("kvmAdd"))
            added()
            verify(part("kvmAdded").text.endsWith(" added (VNC server, unencrypted)"), part("kvmAdded").text)
            compare(part("kvmCertificate").visible, false)

            let jetKvm = own.jetKvmAddress()
            if (own.searches) {
                mouseClick(findChild(box.header, "discoverKvmOpen"))
                const search = findChild(root, "discoverKvms")
                tryCompare(search, "opened", true)
                const view = box.discovering
                tryCompare(view, "active", true)
                view.manualScope = "10.77.0.0/28"
                mouseClick(findChild(search.contentItem, "discoveryStart"))
                compare(view.state, "searching")
                tryCompare(view, "state", "complete", 60000)
                compare(view.count, 3)
                const results = findChild(search.contentItem, "discoveryResults")
                let row = -1
                for (let at = 0; at < view.count; ++at) {
                    results.currentIndex = at
                    if (results.currentItem.family === "jetkvm")
                        row = at
                }
                verify(row >= 0)
                results.positionViewAtIndex(row, ListView.Contain)
                results.currentIndex = row
                waitForRendering(search.contentItem)
                jetKvm = results.currentItem.address
                mouseClick(findChild(results.currentItem, "discoveryChoose"))
                tryCompare(search, "opened", false)
                compare(box.what, "auto")
                compare(part("kvmAddress").text, jetKvm)
                compare(part("kvmUser").visible, false)
                tryVerify(() => part("kvmPassword").hasKeyboard)
                // Chosen from the search, the JetKVM is a KVM again: the VNC server's password
                // is gone with the kind.
                compare(part("kvmPassword").text, "")
                typeInto("kvmPassword", "test")
                keyClick(Qt.Key_Return)
            } else {
                choose("auto")
                compare(part("kvmPassword").text, "")
                typeInto("kvmPassword", "test")
                typeInto("kvmAddress", jetKvm)
                mouseClick(part("kvmAdd"))
            }
            added()
            compare(own.adding.count, 3)
            compare(own.onTheWall().length, 3)
            verify(own.onTheWall().indexOf(jetKvm) >= 0, own.onTheWall())
            compare(own.inTheFile(), own.onTheWall())
        }

        // A Proxmox's virtual machines: its certificate, which this system does not trust, is
        // shown and trusted first; the guests are listed to tick, two ticked ones become cards,
        // their lines say so at once, no longer to tick, the host's address stays for the next
        // ones, and a listing again shows them on the wall as well.
        function test_proxmoxGuestsTickedOntoTheWall() {
            open()
            choose("proxmox")
            compare(part("kvmUser").label, Words.apiTokenId)
            compare(part("kvmAdd").text, Words.listItsGuests)
            compare(part("kvmGuestsSaid").text, Words.guestsListedHere)
            compare(part("kvmAddTicked").enabled, false)
            typeInto("kvmAddress", own.proxmoxAddress())
            typeInto("kvmUser", own.proxmoxTokenId())
            typeInto("kvmPassword", own.proxmoxSecret())
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            verify(part("kvmProblem").text.indexOf(own.proxmoxCertificate()) >= 0, part("kvmProblem").text)
            compare(part("kvmTrustShown").visible, true)
            // The question and its button are brought whole into sight, and Tab comes to the
            // button, which Return presses.
            tryVerify(() => inSight("kvmTrustShown") && inSight("kvmProblem"))
            verify(part("kvmProblem").lineCount > 2)
            for (let i = 0; i < 8 && !part("kvmTrustShown").activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(part("kvmTrustShown").activeFocus)
            keyClick(Qt.Key_Return)
            compare(own.adding.busy, true)
            tryCompare(own.adding, "busy", false, 60000)
            compare(part("kvmProblem").text, "")
            compare(own.adding.listed, true)
            compare(part("kvmGuestsSaid").text, "4 virtual machines the token may see. Tick the ones to put on the "
                    + "wall: 1 container is not listed: the wall shows virtual machines only.")
            waitForRendering(box.contentItem)
            const web = findChild(part("kvmGuests"), "kvmGuest100")
            verify(web !== null)
            compare(web.text, "100 · web · pve1 · running")
            // Nothing ticked, nothing to add: the button waits for a tick, and a tick taken back.
            compare(part("kvmAddTicked").enabled, false)
            mouseClick(web)
            compare(part("kvmAddTicked").enabled, true)
            mouseClick(web)
            compare(part("kvmAddTicked").enabled, false)
            mouseClick(web)
            mouseClick(findChild(part("kvmGuests"), "kvmGuest102"))
            compare(box.ticked["100"], true)
            mouseClick(part("kvmAddTicked"))
            tryCompare(own.adding, "count", 2, 60000)
            tryCompare(own.adding, "busy", false, 60000)
            compare(part("kvmProblem").text, "")
            compare(part("kvmAdded").text.split("\n").length, 2)
            verify(part("kvmAdded").text.indexOf("\"web\" added (VM 100 on pve1, Proxmox VE 8.2.4)") >= 0,
                   part("kvmAdded").text)
            compare(part("kvmCertificate").text, Words.rememberedSha256.arg(own.proxmoxCertificate()))
            // The token stays for the host's other guests: no password is said to be kept.
            compare(part("kvmPasswordKept").visible, false)
            compare(own.onTheWall().length, 2)
            tryVerify(() => inSight("kvmAdded"))
            // The lines of the two added say so, not ticked; nothing is left to add; the address
            // is the host's still.
            compare(part("kvmAddress").text, own.proxmoxAddress())
            const added = findChild(part("kvmGuests"), "kvmGuest100")
            compare(added.text, "100 · web · on the wall as \"web\"")
            compare(added.enabled, false)
            compare(added.checked, false)
            compare(findChild(part("kvmGuests"), "kvmGuest102").enabled, false)
            compare(part("kvmAddTicked").enabled, false)
            // Another one ticked is added the same way, without a listing again.
            mouseClick(findChild(part("kvmGuests"), "kvmGuest101"))
            compare(part("kvmAddTicked").enabled, true)
            mouseClick(part("kvmAddTicked"))
            tryCompare(own.adding, "count", 3, 60000)
            tryCompare(own.adding, "busy", false, 60000)
            compare(part("kvmProblem").text, "")
            compare(part("kvmAdded").text.split("\n").length, 1)
            compare(own.onTheWall().length, 3)

            mouseClick(part("kvmAdd"))
            tryCompare(own.adding, "busy", false, 60000)
            waitForRendering(box.contentItem)
            const onTheWall = findChild(part("kvmGuests"), "kvmGuest100")
            compare(onTheWall.enabled, false)
            compare(onTheWall.text, "100 · web · on the wall as \"web\"")
            compare(findChild(part("kvmGuests"), "kvmGuest101").enabled, false)
            compare(findChild(part("kvmGuests"), "kvmGuest103").enabled, true)
        }

        // A refusal shows under the lines; what was typed stays and the keyboard goes back.
        function test_aRefusalKeepsWhatWasTyped() {
            open()
            typeInto("kvmAddress", own.kvmdAddress(false))
            typeInto("kvmUser", "admin")
            typeInto("kvmPassword", "not it")
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            verify(part("kvmProblem").text !== "")
            compare(part("kvmProblem").visible, true)
            compare(part("kvmAdded").visible, false)
            compare(part("kvmKeepBoth").visible, false)
            compare(part("kvmAddress").text, own.kvmdAddress(false))
            compare(part("kvmUser").text, "admin")
            tryVerify(() => part("kvmPassword").hasKeyboard)
            compare(own.onTheWall().length, 0)
        }

        // The box keeps its size, and its buttons and lines their places, whatever is chosen or said.
        function test_theLayoutHoldsStill() {
            open()
            const height = box.height
            const buttons = part("kvmClose").mapToItem(root, 0, 0).y
            const user = part("kvmUser").mapToItem(root, 0, 0).y
            const widths = [part("kvmClose").width, part("kvmAdd").width]
            choose("vnc")
            compare(box.height, height)
            compare(part("kvmClose").mapToItem(root, 0, 0).y, buttons)
            compare(part("kvmUser").mapToItem(root, 0, 0).y, user)
            compare(part("kvmAddressHintPlace").height, part("kvmAddressHintPlace").tallest)
            choose("auto")
            typeInto("kvmAddress", "http://127.0.0.1:9")
            keyClick(Qt.Key_Return)
            typeInto("kvmPassword", "x")
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            verify(part("kvmProblem").text !== "")
            compare(box.height, height)
            compare(part("kvmClose").mapToItem(root, 0, 0).y, buttons)
            compare([part("kvmClose").width, part("kvmAdd").width], widths)
            compare(part("kvmAdd").width, Math.ceil(Math.max(
                fontWidth(part("kvmAdd"), Words.checkAndAdd), fontWidth(part("kvmAdd"), Words.listItsGuests))) + 24)
        }

        // For a Proxmox in a window too low for all of it, the lines, the guests, the button that
        // adds the ticked ones and what came of it stand in one pane that scrolls, as high as the
        // box has room for: Tab brings each line whole into sight, and the buttons stay in place.
        function test_proxmoxInOnePane_data() {
            return [
                { tag: "700 high: all of it in sight", height: 700, scrolls: false },
                { tag: "500 high: the pane scrolls", height: 500, scrolls: true },
            ]
        }

        function test_proxmoxInOnePane(data) {
            root.height = data.height
            open()
            // The box's column lays its parts out in the frame after they change.
            waitForItemPolished(part("kvmLines").parent)
            const height = box.height
            const buttons = part("kvmClose").mapToItem(root, 0, 0).y
            choose("proxmox")
            waitForRendering(box.contentItem)
            waitForItemPolished(part("kvmLines").parent)
            compare(box.height, height)
            compare(part("kvmClose").mapToItem(root, 0, 0).y, buttons)
            compare(part("kvmSaid").visible, false)
            const pane = part("kvmLines")
            compare(pane.height, box.together)
            compare(pane.height < pane.contentHeight, data.scrolls)
            verify(pane.mapToItem(root, 0, pane.height).y + 14 <= buttons)
            // Before a listing there is no empty list between the lines and the button.
            compare(part("kvmGuests").height, 0)
            const order = ["kvmAddress", "kvmUser", "kvmPassword", "kvmGroup"]
            tryVerify(() => part("kvmAddress").hasKeyboard)
            for (const name of order.slice(1)) {
                keyClick(Qt.Key_Tab)
                tryVerify(() => part(name).hasKeyboard, 2000, name)
                verify(inSight(name), name + " whole in sight")
            }
            for (const name of order.slice(0, 3).reverse()) {
                keyClick(Qt.Key_Tab, Qt.ShiftModifier)
                tryVerify(() => part(name).hasKeyboard, 2000, name)
                verify(inSight(name), name + " whole in sight")
            }
            // The Proxmox's certificate, which this system does not trust: the question and its
            // button come whole into sight, in the pane's place.
            typeInto("kvmAddress", own.proxmoxAddress())
            typeInto("kvmUser", own.proxmoxTokenId())
            typeInto("kvmPassword", own.proxmoxSecret())
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            verify(part("kvmProblem").text.indexOf(own.proxmoxCertificate()) >= 0, part("kvmProblem").text)
            tryVerify(() => inSight("kvmTrustShown") && inSight("kvmProblem"))
            compare(box.height, height)
            compare(part("kvmClose").mapToItem(root, 0, 0).y, buttons)
            // Trusted and listed, Tab comes to each guest's line and to the button under them,
            // each brought whole into sight.
            for (let i = 0; i < 8 && !part("kvmTrustShown").activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "listed", true, 60000)
            tryCompare(own.adding, "busy", false, 60000)
            part("kvmGroup").takeFocus()
            const stops = []
            for (let i = 0; i < 10 && !part("kvmAddTicked").activeFocus; ++i) {
                keyClick(Qt.Key_Tab)
                const at = box.contentItem.Window.activeFocusItem
                stops.push(at.objectName)
                verify(wholeInSight(at), at.objectName + " whole in sight")
                if (at.objectName === "kvmGuest101")
                    keyClick(Qt.Key_Space)
            }
            compare(stops, ["kvmGuest100", "kvmGuest101", "kvmGuest102", "kvmGuest103", "kvmAddTicked"])
            compare(box.ticked["101"], true)
        }

        function fontWidth(button, text) {
            const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", root)
            metrics.font = button.font
            metrics.text = text
            const width = metrics.advanceWidth
            metrics.destroy()
            return width
        }

        // Closed by the window while a KVM is being asked: the box closes although it may not
        // be closed by the user, the asking is given up, and it opens again empty.
        function test_closedFromOutsideWhileAsking() {
            open()
            typeInto("kvmAddress", own.kvmdAddress(false))
            typeInto("kvmPassword", "test")
            keyClick(Qt.Key_Return)
            compare(own.adding.busy, true)
            keyClick(Qt.Key_Escape)
            compare(box.opened, true) // not while asking
            own.closeFromWindow()
            tryCompare(box, "opened", false)
            compare(closes.count, 1)
            tryCompare(own.adding, "busy", false, 60000)
            open()
            compare(part("kvmAddress").text, "")
            compare(part("kvmPassword").text, "")
            compare(box.what, "auto")
            compare(part("kvmProblem").visible, false)
            compare(own.onTheWall().length, 0)
        }

        // A KVM added in the very turn the box was closed: the window's notices tell it, the
        // name literally, the fingerprint once in its place; the box counts nothing.
        function test_addedAsTheBoxCloses_data() {
            return [
                { tag: "with a certificate", said: "\"%2 $1 %1\" added", certificate: "AB:CD",
                  told: "\"%2 $1 %1\" added. " + Words.rememberedSha256.arg("AB:CD") },
                { tag: "without", said: "\"Desk\" added (VNC server, unencrypted)", certificate: "",
                  told: "\"Desk\" added (VNC server, unencrypted)" },
            ]
        }
        function test_addedAsTheBoxCloses(data) {
            open()
            own.addedAsTheBoxCloses(data.said, data.certificate)
            tryCompare(box, "opened", false)
            compare(own.adding.count, 0)
            compare(own.notices(), [data.told])
        }

        // Another kind to add clears what it does not share with the last, and what came of the
        // last: a token is no VNC server's user or password; a VNC server has no user name, which
        // its field shows by looking disabled.
        function test_anotherKindClearsWhatItDoesNotShare() {
            open()
            choose("proxmox")
            typeInto("kvmAddress", own.proxmoxAddress())
            typeInto("kvmUser", "root@pam")
            typeInto("kvmPassword", "not-a-token")
            typeInto("kvmGroup", "lab")
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            verify(part("kvmProblem").text !== "")

            choose("vnc")
            compare(part("kvmUser").text, "")
            compare(part("kvmPassword").text, "")
            compare(part("kvmAddress").text, own.proxmoxAddress())
            compare(part("kvmGroup").text, "lab")
            compare(part("kvmProblem").text, "")
            compare(part("kvmProblem").visible, false)
            compare(part("kvmUser").enabled, false)
            verify(part("kvmUser").opacity < 1)

            // Nor does a KVM's password go to a VNC server, nor the user name; choosing the kind
            // it is already changes nothing.
            choose("auto")
            compare(part("kvmUser").enabled, true)
            compare(part("kvmUser").opacity, 1)
            typeInto("kvmUser", "admin")
            typeInto("kvmPassword", "pw")
            choose("auto")
            compare(part("kvmPassword").text, "pw")
            choose("vnc")
            compare(part("kvmUser").text, "")
            compare(part("kvmPassword").text, "")
            typeInto("kvmPassword", "vnc pw")
            choose("vnc")
            compare(part("kvmPassword").text, "vnc pw")
            choose("auto")
            compare(part("kvmPassword").text, "")
        }

        // A VNC server at an address typed https://: the one answering unencrypted is sent nothing
        // and asked about in the edit box's words, and added at its vnc:// address on a yes; the
        // one behind TLS is added as a vncs server known by its certificate.
        function test_aVncServerAtAnHttpsAddress_data() {
            return [
                { tag: "unencrypted", port: () => own.vncPort(), asked: true },
                { tag: "behind TLS", port: () => own.vncsPort(), asked: false },
            ]
        }
        function test_aVncServerAtAnHttpsAddress(data) {
            open()
            const port = data.port()
            typeInto("kvmAddress", "https://127.0.0.1:" + port)
            typeInto("kvmPassword", "test")
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            if (!data.asked) {
                compare(part("kvmProblem").text, "")
                verify(part("kvmAdded").text.endsWith(" added (VNC server)"), part("kvmAdded").text)
                compare(part("kvmCertificate").text, Words.rememberedSha256.arg(own.kvmdCertificate()))
                compare(own.onTheWall(), ["vncs://127.0.0.1:" + port])
                return
            }
            const there = "vnc://127.0.0.1:" + port
            verify(part("kvmProblem").text.endsWith(there), part("kvmProblem").text)
            compare(own.onTheWall(), [])
            compare(part("kvmUnencryptedThere").visible, true)
            compare(part("kvmUnencryptedThere").text, Words.vncUnencryptedThereShowsNothing.replace("%1", there))
            const yes = part("kvmUseVncUnencrypted")
            compare(yes.visible, true)
            compare(yes.text, Words.useVncUnencrypted)
            compare(part("kvmUseInstead").visible, false)
            compare(part("kvmAdded").visible, false)
            // The box's own words hold: the password went to nothing over HTTPS.
            compare(part("kvmCertificateRemembered").text, Words.itsCertificateIsRemembered)

            // Pressing Return again asks the same: nothing goes there before the yes.
            part("kvmPassword").takeFocus()
            tryVerify(() => part("kvmPassword").hasKeyboard)
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            compare(part("kvmUnencryptedThere").visible, true)
            compare(own.onTheWall(), [])

            // The pane of what came of it is scrolled to the yes, as its mark shows there is more.
            const outcome = part("kvmOutcome")
            outcome.contentY = Math.max(0, Math.min(outcome.contentHeight - outcome.height,
                                                    yes.mapToItem(outcome.contentItem, 0, 0).y))
            waitForRendering(box.contentItem)
            mouseClick(yes)
            added()
            verify(part("kvmAdded").text.endsWith(" added (VNC server, unencrypted)"), part("kvmAdded").text)
            compare(part("kvmUnencryptedThere").visible, false)
            compare(part("kvmUseVncUnencrypted").visible, false)
            compare(own.onTheWall(), [there])
        }

        // A PiKVM over plain HTTP typed as HTTPS: the box says what answers, sends no password
        // there in the clear, asks in the edit box's words, and adds it at its http:// address on a yes.
        function test_aKvmOverPlainHttpIsAskedAbout_data() {
            return [
                { tag: "typed https://", scheme: "https://", named: "a GL.iNet Comet / PiKVM answers over plain HTTP" },
                { tag: "no scheme", scheme: "", named: "a GL.iNet Comet / PiKVM answers over plain HTTP" },
            ]
        }
        function test_aKvmOverPlainHttpIsAskedAbout(data) {
            open()
            const plain = own.kvmdAddress(false)
            const authority = plain.replace("http://", "")
            typeInto("kvmAddress", data.scheme + authority)
            typeInto("kvmPassword", "test")
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            verify(part("kvmProblem").text.includes(data.named), part("kvmProblem").text)
            verify(part("kvmProblem").text.endsWith(plain), part("kvmProblem").text)
            compare(own.onTheWall(), [])
            compare(part("kvmPlainHttpThere").visible, true)
            compare(part("kvmPlainHttpThere").text, Words.plainHttpThereShowsNothing.replace("%1", plain))
            const yes = part("kvmUsePlainHttp")
            compare(yes.visible, true)
            compare(yes.text, Words.usePlainHttp)
            compare(part("kvmUseInstead").visible, false)
            compare(part("kvmUseVncUnencrypted").visible, false)
            const outcome = part("kvmOutcome")
            outcome.contentY = Math.max(0, Math.min(outcome.contentHeight - outcome.height,
                                                    yes.mapToItem(outcome.contentItem, 0, 0).y))
            waitForRendering(box.contentItem)
            mouseClick(yes)
            added()
            verify(part("kvmAdded").text.endsWith(", over plain HTTP)"), part("kvmAdded").text)
            compare(part("kvmPlainHttpThere").visible, false)
            compare(own.onTheWall(), [plain])
        }

        // A Proxmox VE host typed as a KVM's address is told as one, and its virtual machines are
        // offered: the box turns to them at its address, the password typed for a KVM cleared.
        function test_aProxmoxHostIsToldAsOne() {
            open()
            typeInto("kvmAddress", own.proxmoxAddress())
            typeInto("kvmPassword", "test")
            keyClick(Qt.Key_Return)
            tryCompare(own.adding, "busy", false, 60000)
            verify(part("kvmProblem").text.startsWith("A Proxmox VE host answers at this address"),
                   part("kvmProblem").text)
            compare(part("kvmPlainHttpThere").visible, false)
            const guests = part("kvmAddProxmoxGuests")
            compare(guests.visible, true)
            compare(guests.text, Words.proxmoxGuests)
            mouseClick(guests)
            compare(box.what, "proxmox")
            compare(part("kvmAddress").text, "https://" + own.proxmoxAddress())
            compare(part("kvmPassword").text, "")
            compare(part("kvmProblem").text, "")
            tryVerify(() => part("kvmUser").hasKeyboard)
            compare(own.onTheWall(), [])
        }

        // Typed in VNC mode: a scheme typed whole or mistyped goes as typed; anything else gets vnc://.
        function test_vncAddresses_data() {
            return [
                { tag: "host and port", what: "vnc", typed: " 192.168.1.20 ", sent: "vnc://192.168.1.20" },
                { tag: "mistyped scheme", what: "vnc", typed: "vncs:/box", sent: "vncs:/box" },
                { tag: "host named vnc", what: "vnc", typed: "vncbox", sent: "vnc://vncbox" },
                { tag: "auto keeps it", what: "auto", typed: " VNCS://box", sent: " VNCS://box" },
            ]
        }
        function test_vncAddresses(data) {
            open()
            choose(data.what)
            part("kvmAddress").text = data.typed
            compare(box.typedAddress(), data.sent)
            compare(box.forAVncServer, true)
            compare(box.typedUser(), "")
        }
    }
}
