import QtQuick
import Zorv

// The sign-in screen, over the wall window before there is a wall: which Zorv (its address,
// or a display link), whether it is the right one where it shows a certificate that is not
// known here, and who signs in, with what the server asks for. The step, the server and the
// problem come from the window's session view; every request goes out through it, and its
// answers come back as its changed signal. Only the typed lines and the keep tick are the
// screen's own.
Item {
    id: screen

    // The window's session view.
    required property QtObject session
    readonly property bool trusting: session.stage === "trust"
    readonly property bool signingIn: session.stage === "signIn"
    readonly property bool naming: !trusting && !signingIn
    readonly property bool knownBefore: session.certificateBefore !== ""

    // The keyboard goes where the next thing is typed. While a certificate is shown it is in no
    // line and on no button: a key pressed for something else must not trust it.
    function takeFocus() {
        if (!visible)
            return
        if (trusting)
            screen.forceActiveFocus()
        else if (naming)
            address.takeFocus()
        else if (session.asksName && name.text === "")
            name.takeFocus()
        else if (session.asksCode)
            code.takeFocus()
        else
            password.takeFocus()
    }

    // What Enter and the buttons that ask do.
    function submit() {
        password.conceal()
        if (session.busy || trusting)
            return
        if (naming) {
            const typed = address.text
            if (typed.trim() === "")
                return
            const cut = typed.indexOf("#")
            // A display link's key does not stay on show for whoever walks past.
            address.text = cut < 0 ? typed : typed.slice(0, cut)
            session.connectTo(typed)
            return
        }
        if (password.text === "") {
            password.takeFocus()
            return
        }
        session.signIn(name.text, password.text, code.text, keep.checked)
    }

    // The server used last stands in an empty address line.
    function suggest() {
        if (address.text === "" && session.suggested !== "")
            address.text = session.suggested
    }

    Component.onCompleted: {
        suggest()
        takeFocus()
    }
    onVisibleChanged: takeFocus()

    Connections {
        target: screen.session

        function onChanged() {
            // A password is not kept once used, nor for another server.
            if (screen.session.stage !== "signIn") {
                password.text = ""
                code.text = ""
            }
            screen.suggest()
            if (!screen.session.busy)
                screen.takeFocus()
        }
    }

    // A certificate's SHA-256 under what it is, in letters of one width, eight pairs a line.
    component Fingerprint: Column {
        id: fingerprint

        property string label
        property string written
        readonly property string inLines: {
            const pairs = written.split(":")
            const lines = []
            for (let i = 0; i < pairs.length; i += 8)
                lines.push(pairs.slice(i, i + 8).join(":"))
            return lines.join("\n")
        }

        width: parent ? parent.width : 0
        spacing: 5

        Text {
            textFormat: Text.PlainText
            text: fingerprint.label
            font.pixelSize: Theme.headingSize
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.9
            color: Theme.muted
        }

        Rectangle {
            width: fingerprint.width
            height: digits.implicitHeight + 16
            radius: Theme.radius
            color: Theme.inset
            border.width: 1
            border.color: Theme.lineStrong

            Text {
                id: digits
                objectName: "digits"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: fingerprint.inLines
                font.family: "Consolas"
                font.pixelSize: Theme.textSize
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.25
                color: Theme.text
                Accessible.name: fingerprint.label + ": " + fingerprint.written
            }
        }
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        width: Math.min(380, screen.width - 32)
        height: column.implicitHeight + 44
        radius: 6
        color: Theme.panel
        border.width: 1
        border.color: Theme.lineStrong

        Column {
            id: column
            x: 22
            y: 22
            width: card.width - 44
            spacing: 14

            Row {
                spacing: 10

                Mark {
                    size: 26
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: Words.appName
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
            }

            Field {
                id: address
                objectName: "address"
                visible: screen.naming
                width: parent.width
                label: Words.addressOfYourZorv
                placeholder: "zorv.example.org or http://192.168.1.10:8787"
                onAccepted: screen.submit()
                onEdited: {
                    // Somebody is at the screen: no wall comes up under what is being typed.
                    if (screen.session.tryingAgain)
                        screen.session.stopTrying()
                }
            }

            Text {
                objectName: "addressHint"
                visible: screen.naming
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: Words.triedOverHttps + " " + Words.orADisplayLink
                font.pixelSize: Theme.smallSize
                color: Theme.muted
            }

            Text {
                objectName: "trustTitle"
                visible: screen.trusting
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: screen.knownBefore ? Words.anotherCertificate : Words.isThisYourZorv
                font.pixelSize: Theme.titleSize
                font.weight: Font.DemiBold
                color: Theme.text
            }

            Text {
                objectName: "trustText"
                visible: screen.trusting
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: (screen.knownBefore ? Words.certificateNotTheSame : Words.certificateNotKnown).arg(screen.session.address)
                font.pixelSize: Theme.textSize
                color: screen.knownBefore ? Theme.warn : Theme.text
            }

            Fingerprint {
                objectName: "certificate"
                visible: screen.trusting
                label: screen.knownBefore ? Words.itShowsNow : Words.itsCertificate
                written: screen.session.certificate
            }

            Fingerprint {
                objectName: "certificateBefore"
                visible: screen.trusting && screen.knownBefore
                label: Words.itWasKnownBy
                written: screen.session.certificateBefore
            }

            Text {
                visible: screen.trusting
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: Words.compareWithZorv
                font.pixelSize: Theme.smallSize
                color: Theme.muted
            }

            Text {
                objectName: "signInTitle"
                visible: screen.signingIn
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                text: Words.signInTo.arg(screen.session.address)
                font.pixelSize: Theme.titleSize
                font.weight: Font.DemiBold
                color: Theme.text
            }

            Text {
                objectName: "notEncrypted"
                visible: screen.signingIn && !screen.session.encrypted
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: Words.notEncrypted
                font.pixelSize: Theme.smallSize
                color: Theme.warn
            }

            Text {
                objectName: "locked"
                visible: screen.signingIn && screen.session.locked
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: Words.restartedLocked
                font.pixelSize: Theme.smallSize
                color: Theme.muted
            }

            Field {
                id: name
                objectName: "name"
                visible: screen.signingIn && screen.session.asksName
                width: parent.width
                label: Words.userName
                onAccepted: password.takeFocus()
            }

            Field {
                id: password
                objectName: "password"
                visible: screen.signingIn
                width: parent.width
                label: Words.password
                secret: true
                onAccepted: screen.submit()
            }

            Field {
                id: code
                objectName: "code"
                visible: screen.signingIn && screen.session.asksCode
                width: parent.width
                label: Words.codeFromYourApp
                onAccepted: screen.submit()
            }

            Check {
                id: keep
                objectName: "keep"
                visible: screen.signingIn
                width: parent.width
                text: Words.keepSignedIn
                // A program on one's own PC stays signed in unless told not to.
                checked: true
            }

            Text {
                objectName: "problem"
                visible: screen.session.problem !== ""
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: screen.session.problem
                font.pixelSize: Theme.textSize
                color: Theme.bad
            }

            Text {
                objectName: "tryingAgain"
                visible: screen.naming && screen.session.tryingAgain
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: Words.tryingAgainByItsLink
                font.pixelSize: Theme.smallSize
                color: Theme.muted
            }

            Item {
                width: parent.width
                height: Theme.controlHeight

                Button {
                    objectName: "ownWall"
                    visible: screen.naming
                    anchors.left: parent.left
                    ghost: true
                    text: Words.thisPcsOwnKvms
                    enabled: !screen.session.busy
                    onClicked: screen.session.goToOwnWall()
                }
                Button {
                    objectName: "anotherServer"
                    visible: !screen.naming
                    anchors.left: parent.left
                    ghost: true
                    text: Words.anotherZorv
                    enabled: !screen.session.busy
                    onClicked: screen.session.anotherServer()
                }
                Button {
                    objectName: "connect"
                    visible: screen.naming
                    anchors.right: parent.right
                    primary: true
                    text: Words.connect
                    enabled: !screen.session.busy
                    onClicked: screen.submit()
                }
                Button {
                    id: trustButton
                    objectName: "trust"
                    visible: screen.trusting
                    anchors.right: parent.right
                    primary: !screen.knownBefore
                    text: screen.knownBefore ? Words.trustTheNewCertificate : Words.trustThisCertificate
                    onClicked: screen.session.trustCertificate()
                }
                Button {
                    objectName: "signIn"
                    visible: screen.signingIn
                    anchors.right: parent.right
                    primary: true
                    text: Words.signIn
                    enabled: !screen.session.busy
                    onClicked: screen.submit()
                }
            }
        }
    }
}
