import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: screenMaker
        Connect {
            anchors.fill: parent
            session: rig.session
        }
    }

    TestCase {
        name: "Connect"
        when: windowShown

        readonly property string key: "#key=zorv_" + "k".repeat(32)

        function made(lastServer) {
            rig.fresh(lastServer)
            return createTemporaryObject(screenMaker, root)
        }
        function part(screen, name) {
            const found = findChild(screen, name)
            verify(found !== null, name)
            return found
        }
        function sendFrom(field, text) {
            field.text = text
            field.takeFocus()
            keyClick(Qt.Key_Return)
        }

        function test_theServerUsedLastStandsInTheLine() {
            const screen = made("https://zorv.example:8443")
            const address = part(screen, "address")
            compare(address.text, "https://zorv.example:8443")
            tryVerify(() => address.hasKeyboard)
            verify(screen.naming)
            verify(part(screen, "ownWall").visible && part(screen, "connect").visible)
            verify(!part(screen, "password").visible && !part(screen, "trust").visible)
        }

        // The empty line's example names a bare address and a plain one, whole, on the narrowest
        // card; the hint under it says what the bare one means.
        function test_exampleFitsTheLine() {
            const screen = made("")
            const line = findChild(part(screen, "address"), "line")
            let example = null
            for (let i = 0; i < line.children.length; ++i)
                if (line.children[i].text === line.placeholderText)
                    example = line.children[i]
            verify(example !== null && example.visible)
            compare(line.placeholderText, "zorv.example.org or http://192.168.1.10:8787")
            // The window is at least 640 wide: its card 380, the line 336.
            verify(example.x + example.implicitWidth <= 336 - line.rightPadding, example.implicitWidth)
            verify(part(screen, "addressHint").text.startsWith("An address without http:// in front is tried over https."))
        }

        function test_blankAddressSendsNothing() {
            const screen = made("")
            const address = part(screen, "address")
            sendFrom(address, "   ")
            mouseClick(part(screen, "connect"))
            compare(rig.asked(), [])
            compare(address.text, "   ")
        }

        // A display link: the whole text goes to the session, the line keeps what stands before
        // "#", and the wall opens without a sign-in.
        function test_displayLinkKeyLeavesTheLine() {
            verify(rig.start(false, ""))
            const screen = made("")
            const address = part(screen, "address")
            const typed = rig.address() + key
            sendFrom(address, typed)
            compare(address.text, rig.address())
            compare(rig.asked(), ["connect " + typed])
            tryCompare(rig.session, "stage", "wall", 20000)
        }

        // An unknown certificate: nothing is sent before it is trusted, and Enter trusts nothing.
        // The sign-in then asks for the code, keeps the typed password, and the kept session
        // lands in the secret store.
        function test_trustAndSignInWithACode() {
            verify(rig.start(true, "123456"))
            const screen = made("")
            sendFrom(part(screen, "address"), rig.authority())
            tryCompare(rig.session, "stage", "trust", 20000)
            compare(rig.seen(), [])
            compare(part(screen, "trustTitle").text, Words.isThisYourZorv)
            compare(part(screen, "trustText").color, Theme.text)
            const digits = findChild(part(screen, "certificate"), "digits")
            const lines = digits.text.split("\n")
            compare(lines.length, 4)
            for (const line of lines)
                compare(line.length, 23)
            compare(digits.Accessible.name, Words.itsCertificate + ": " + rig.session.certificate)
            verify(!part(screen, "certificateBefore").visible)
            const trust = part(screen, "trust")
            verify(trust.primary)
            compare(trust.text, Words.trustThisCertificate)
            keyClick(Qt.Key_Return)
            wait(50)
            compare(rig.asked().length, 1)

            mouseClick(trust)
            tryCompare(rig.session, "stage", "signIn", 20000)
            const password = part(screen, "password")
            const code = part(screen, "code")
            tryVerify(() => password.hasKeyboard)
            verify(!part(screen, "notEncrypted").visible && !part(screen, "name").visible && !code.visible)
            verify(part(screen, "keep").checked)

            sendFrom(password, "test")
            tryVerify(() => rig.session.asksCode && !rig.session.busy, 20000)
            verify(code.visible)
            tryVerify(() => code.hasKeyboard)
            compare(password.text, "test")
            compare(part(screen, "problem").visible, false)

            sendFrom(code, "123456")
            tryCompare(rig.session, "stage", "wall", 20000)
            compare(password.text, "")
            compare(code.text, "")
            verify(rig.keptSession())
            compare(rig.asked()[rig.asked().length - 1], "signIn  123456 keep")
        }

        // A certificate other than the one known before is no first meeting.
        function test_anotherCertificateThanBefore() {
            verify(rig.start(true, ""))
            const screen = made("")
            rig.knownByAnother()
            sendFrom(part(screen, "address"), rig.authority())
            tryCompare(rig.session, "stage", "trust", 20000)
            compare(part(screen, "trustTitle").text, Words.anotherCertificate)
            compare(part(screen, "trustText").color, Theme.warn)
            verify(part(screen, "certificateBefore").visible)
            compare(findChild(part(screen, "certificateBefore"), "digits").text.split("\n")[0],
                    "5A:5A:5A:5A:5A:5A:5A:5A")
            const trust = part(screen, "trust")
            verify(!trust.primary)
            compare(trust.text, Words.trustTheNewCertificate)
            mouseClick(part(screen, "anotherServer"))
            tryCompare(rig.session, "stage", "address")
            verify(screen.naming)
        }

        // Over plain http the form says so; an empty password sends nothing; the untick is
        // heeded and nothing is kept.
        function test_plainHttpSignInNotKept() {
            verify(rig.start(false, ""))
            const screen = made("")
            sendFrom(part(screen, "address"), rig.address())
            tryCompare(rig.session, "stage", "signIn", 20000)
            verify(part(screen, "notEncrypted").visible)
            compare(part(screen, "signInTitle").text, Words.signInTo.arg(rig.authority()))
            const password = part(screen, "password")
            const keep = part(screen, "keep")
            mouseClick(keep)
            verify(!keep.checked)
            mouseClick(part(screen, "signIn"))
            compare(rig.asked().length, 1)
            verify(password.hasKeyboard)
            sendFrom(password, "wrong")
            tryCompare(rig.session, "problem", "That name or password is not right.", 20000)
            compare(part(screen, "problem").text, rig.session.problem)
            verify(part(screen, "problem").visible)
            sendFrom(password, "test")
            tryCompare(rig.session, "stage", "wall", 20000)
            tryVerify(() => rig.machines().join(",") === "Machine 1,Machine 2,Machine 3", 20000)
            verify(!rig.keptSession())
            verify(!keep.checked)
            compare(rig.asked()[rig.asked().length - 1], "signIn   once")
        }

        // A problem is shown as written, markup and all.
        function test_problemIsPlainText() {
            const screen = made("")
            sendFrom(part(screen, "address"), "<b>bold</b>://x")
            verify(rig.session.problem !== "")
            const problem = part(screen, "problem")
            compare(problem.text, rig.session.problem)
            compare(problem.textFormat, Text.PlainText)
        }

        function test_cardFollowsTheWindow() {
            const screen = made("")
            const card = part(screen, "card")
            compare(card.width, 380)
            screen.anchors.fill = undefined
            screen.width = 300
            compare(card.width, 268)
        }
    }
}
