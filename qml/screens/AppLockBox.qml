import QtQuick
import Zorv

// The box in which the app lock of this PC is answered: it shows what the lock's mode asks
// for, hands each answer to the lock and shows what the lock says back. One lock serves every
// window, so the box is open in each of them while the lock asks.
Dialog {
    id: box

    // The program's app lock; null while the window has none.
    required property AppLock security
    readonly property string mode: security !== null ? security.mode : ""
    readonly property bool creates: mode === "setup" || mode === "password"
    readonly property bool resets: mode === "reset" || mode === "recovery"
    readonly property bool unavailable: mode === "unavailable"
    readonly property bool inSight: parent === null
                                    || (parent.Window.visibility !== Window.Hidden && parent.Window.visibility !== Window.Minimized)
    property string shownMode: ""
    readonly property bool settled: !settling.running
    readonly property bool busy: security !== null && security.busy
    readonly property int retryAfter: security !== null ? security.retryAfter : 0
    readonly property bool primaryReady: settled && security !== null && !busy
                                         && (mode === "recovery" || (mode === "reset" ? understood.checked : retryAfter === 0))
    // What the lock said last, and whether the user has typed since: the red words answer
    // what was sent, not what stands in the fields now.
    readonly property string problem: security !== null ? security.problem : ""
    property bool typedSince: false

    function clear() {
        current.text = ""
        replacement.text = ""
        confirmation.text = ""
        current.conceal()
        replacement.conceal()
        confirmation.conceal()
    }

    function follow() {
        if (mode !== "")
            open()
        else
            close()
    }

    function submitNow() {
        typedSince = false
        if (mode === "recovery") {
            security.forgot()
        } else if (mode === "reset") {
            security.resetSecrets(understood.checked)
        } else {
            security.submit(current.text, replacement.text, confirmation.text, automatic.checked)
            // The keyboard goes back to the fields, so that what is typed next is not lost on
            // the button: to the first one left empty, else to the one the refusal is about.
            if (opened)
                typeAgain()
        }
    }

    function typeAgain() {
        const fields = [current, replacement, confirmation].filter(field => field.visible)
        const empty = fields.find(field => field.text === "")
        if (empty)
            empty.takeFocus()
        else if (fields.length > 0)
            (creates ? replacement : fields[0]).takeFocus()
    }

    title: mode === "setup" ? qsTr("Set the app password")
         : mode === "password" ? qsTr("Change app password")
         : mode === "automatic" ? qsTr("Enable automatic sign-in")
         : mode === "endScreen" ? qsTr("Sign out wall screen")
         : mode === "export" ? qsTr("Authorize export")
         : resets ? qsTr("Reset saved secrets")
         : unavailable ? qsTr("Saved secrets not available")
         : qsTr("Unlock Zorv")
    width: parent ? Math.min(520, parent.width - 24) : 520
    closesBeside: false

    onProblemChanged: typedSince = false
    onModeChanged: {
        if (shownMode === "unavailable" && mode !== "unavailable")
            settling.restart()
        typedSince = false
        shownMode = mode
        clear()
        understood.checked = false
        follow()
    }
    onInSightChanged: {
        if (!inSight)
            clear()
    }
    // The window has the keyboard: a box opened before it had (at a start) takes it then.
    readonly property bool windowActive: parent !== null && parent.Window.active

    // The keyboard goes to the first password field the mode asks for.
    function takeTheKeyboard() {
        if (mode === "setup")
            replacement.takeFocus()
        else if (!resets && !unavailable)
            current.takeFocus()
    }

    onOpened: {
        automatic.checked = true
        takeTheKeyboard()
    }
    onWindowActiveChanged: {
        if (windowActive && opened)
            Qt.callLater(box.takeTheKeyboard)
    }
    onClosed: {
        clear()
        if (security !== null && mode !== "")
            security.cancel()
    }
    Component.onCompleted: follow()

    Connections {
        target: box.security
        function onClearFields() {
            box.clear()
        }
    }

    Timer {
        id: settling
        interval: 800
    }

    Flickable {
        implicitWidth: box.availableWidth
        implicitHeight: Math.min(form.height, box.parent ? box.parent.height - 100 : 600)
        width: box.availableWidth
        height: implicitHeight
        contentHeight: form.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: form
            width: box.availableWidth
            spacing: 12

            Text {
                width: form.width
                visible: !box.unavailable
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.text
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: box.mode === "setup" ? qsTr("Choose an app password with 10 to 256 characters. Keep it somewhere safe: forgetting it requires erasing saved secrets.")
                    : box.mode === "export" ? qsTr("Enter the local app password again to export saved secrets.")
                    : box.resets ? qsTr("Reset erases every saved KVM password, saved-action text, server session and display link on this PC. Your KVM inventory stays. Zorv closes after the reset; open it again to set a new app password and re-enter the KVM passwords.")
                    : qsTr("Enter the app password for this PC.")
            }

            Text {
                objectName: "appResetReason"
                width: form.width
                visible: box.resets && text !== "" && box.security !== null && text !== box.security.problem
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.text
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: box.security !== null ? box.security.reason : ""
            }

            Text {
                objectName: "appResetKeeps"
                width: form.width
                visible: box.resets && text !== ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: box.security !== null ? box.security.keptAside : ""
            }

            Field {
                id: current
                objectName: "appCurrentPassword"
                width: form.width
                visible: !box.resets && !box.unavailable && box.mode !== "setup"
                secret: true
                label: qsTr("Current app password")
                onEdited: box.typedSince = true
            }

            Field {
                id: replacement
                objectName: "appNewPassword"
                width: form.width
                visible: box.creates
                secret: true
                label: qsTr("New app password")
                onEdited: box.typedSince = true
            }

            Field {
                id: confirmation
                objectName: "appConfirmPassword"
                width: form.width
                visible: box.creates
                secret: true
                label: qsTr("Confirm new password")
                onEdited: box.typedSince = true
            }

            Check {
                id: automatic
                objectName: "appAutomatic"
                visible: box.mode === "setup"
                checked: true
                text: qsTr("Sign in automatically on this PC")
            }

            Check {
                id: understood
                objectName: "appUnderstood"
                visible: box.mode === "reset"
                text: qsTr("Erase all saved secrets and close Zorv")
            }

            Text {
                objectName: "appLockProblem"
                width: form.width
                visible: text !== "" && !box.typedSince
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.bad
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: box.problem
            }

            Text {
                objectName: "appLockWait"
                visible: text !== ""
                textFormat: Text.PlainText
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: box.busy ? qsTr("Checking password\u2026")
                    : box.retryAfter > 0 ? qsTr("Try again in %1 seconds.").arg(box.retryAfter)
                    : ""
            }

            Row {
                spacing: 8

                Button {
                    objectName: "appForgotPassword"
                    visible: !box.resets && !box.unavailable && box.mode !== "setup"
                    enabled: box.settled
                    text: qsTr("Forgot password")
                    onClicked: box.security.forgot()
                }
                Button {
                    objectName: "appLockCancel"
                    visible: !box.unavailable
                    enabled: box.settled
                    text: qsTr("Cancel")
                    onClicked: box.security.cancel()
                }
                Button {
                    objectName: "appSecretsQuit"
                    visible: box.unavailable
                    text: qsTr("Quit")
                    onClicked: box.security.quit()
                }
                Button {
                    objectName: "appSecretsTryAgain"
                    visible: box.unavailable
                    primary: true
                    text: qsTr("Try again")
                    onClicked: box.security.tryAgain()
                }
                Button {
                    objectName: "appPasswordSubmit"
                    visible: !box.unavailable
                    enabled: box.primaryReady
                    primary: true
                    text: box.mode === "recovery" ? qsTr("Review reset")
                        : box.resets ? qsTr("Erase saved secrets")
                        : box.creates ? qsTr("Save password")
                        : qsTr("Continue")
                    onClicked: box.submitNow()
                }
            }
        }
    }
}
