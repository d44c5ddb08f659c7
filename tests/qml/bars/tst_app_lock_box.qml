import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    AppLockBox {
        id: box
        security: rig.security
    }

    Component {
        id: firstBox
        AppLockBox {}
    }

    SignalSpy { id: quits; signalName: "quitAsked" }

    TestCase {
        name: "AppLockBox"
        when: windowShown

        function init() {
            rig.fresh([], [], true)
            tryCompare(box, "opened", false)
        }

        function part(name) {
            return findChild(box.contentItem, name)
        }

        function line(name) {
            return findChild(part(name), "line")
        }

        function test_unlockAsksThePassword() {
            rig.security.lock()
            tryCompare(box, "opened", true)
            compare(box.title, "Unlock Zorv")
            compare(part("appCurrentPassword").visible, true)
            compare(part("appNewPassword").visible, false)
            compare(part("appForgotPassword").visible, true)
            compare(part("appPasswordSubmit").text, "Continue")
            tryVerify(() => line("appCurrentPassword").activeFocus)

            // Continue on the empty field is no try: the box asks for the password, and the
            // next try need not wait.
            mouseClick(part("appPasswordSubmit"))
            tryCompare(part("appLockProblem"), "text", "Enter the app password.")
            compare(rig.security.busy, false)
            compare(rig.security.retryAfter, 0)
            compare(part("appPasswordSubmit").enabled, true)
            compare(part("appLockWait").text, "")
            line("appCurrentPassword").forceActiveFocus()

            // A wrong password: the lock says so and makes the next try wait.
            keyClick("x")
            mouseClick(part("appPasswordSubmit"))
            tryCompare(part("appLockProblem"), "text", "The password is incorrect. Wait before trying again.")
            compare(line("appCurrentPassword").text, "")
            compare(part("appPasswordSubmit").enabled, false)
            verify(part("appLockWait").text.startsWith("Try again in "))

            rig.waitOut()
            rig.security.changed()
            tryCompare(part("appPasswordSubmit"), "enabled", true)
            line("appCurrentPassword").text = rig.goodPassword
            mouseClick(part("appPasswordSubmit"))
            tryCompare(box, "opened", false)
            compare(rig.security.locked, false)
        }

        // After Continue the keyboard is back in the password field, so that what is typed next
        // lands there; the red words go once the field is typed in again, and come back with
        // the lock's next answer.
        function test_afterContinueThePasswordIsTypedAgain_data() {
            return [
                { tag: "Unlock Zorv", ask: "" },
                { tag: "Authorize export", ask: "export" },
            ]
        }

        function test_afterContinueThePasswordIsTypedAgain(data) {
            if (data.ask === "")
                rig.security.lock()
            else
                verify(rig.askExport())
            tryCompare(box, "opened", true)
            compare(box.title, data.tag)
            tryVerify(() => line("appCurrentPassword").activeFocus)
            mouseClick(part("appPasswordSubmit"))
            tryCompare(part("appLockProblem"), "text", "Enter the app password.")
            compare(part("appLockProblem").visible, true)
            tryVerify(() => line("appCurrentPassword").activeFocus)
            keyClick("a")
            keyClick("b")
            compare(line("appCurrentPassword").text, "ab")
            compare(part("appLockProblem").visible, false)

            // The same refusal again shows again.
            line("appCurrentPassword").text = ""
            mouseClick(part("appPasswordSubmit"))
            tryCompare(part("appLockProblem"), "visible", true)

            // A wrong password: the check empties the field, and the keyboard is in it.
            keyClick("x")
            mouseClick(part("appPasswordSubmit"))
            tryCompare(part("appLockProblem"), "text", "The password is incorrect. Wait before trying again.")
            compare(part("appLockProblem").visible, true)
            verify(line("appCurrentPassword").activeFocus)
            keyClick("y")
            compare(line("appCurrentPassword").text, "y")
            compare(part("appLockProblem").visible, false)
            rig.waitOut()
            rig.security.cancel()
            tryCompare(box, "opened", false)
        }

        // The keys of the box in each of its kinds. Return presses the button that has the
        // keyboard; in a password line it sends nothing, and Esc leaves the box as it is (the
        // box asks until a button answers it); Tab stays among the box's own controls.
        function test_keysOfTheBox_data() {
            const good = rig.goodPassword
            return [
                { tag: "Set the app password: Return on Save password", lock: "first", on: "appPasswordSubmit",
                  fill: { appNewPassword: "a long enough one", appConfirmPassword: "a long enough one" },
                  key: Qt.Key_Return, open: false, mode: "", locked: false },
                { tag: "Set the app password: Enter on Cancel", lock: "first", on: "appLockCancel",
                  key: Qt.Key_Enter, open: false, mode: "", locked: true },
                { tag: "Set the app password: Esc", lock: "first", on: "appNewPassword",
                  key: Qt.Key_Escape, open: true, mode: "setup", locked: true },
                { tag: "Unlock Zorv: Return on Continue", lock: "locked", on: "appPasswordSubmit",
                  fill: { appCurrentPassword: good }, key: Qt.Key_Return, open: false, mode: "", locked: false },
                { tag: "Unlock Zorv: Return in the password line", lock: "locked", on: "appCurrentPassword",
                  fill: { appCurrentPassword: good }, key: Qt.Key_Return, open: true, mode: "unlock", locked: true },
                { tag: "Unlock Zorv: Return on Cancel", lock: "locked", on: "appLockCancel",
                  key: Qt.Key_Return, open: false, mode: "", locked: true },
                { tag: "Unlock Zorv: Esc", lock: "locked", on: "appCurrentPassword",
                  key: Qt.Key_Escape, open: true, mode: "unlock", locked: true },
                { tag: "Authorize export: Return in the password line", lock: "export", on: "appCurrentPassword",
                  fill: { appCurrentPassword: good }, key: Qt.Key_Return, open: true, mode: "export", locked: false },
                { tag: "Saved secrets not available: Return on Quit", lock: "unreadable", on: "appSecretsQuit",
                  key: Qt.Key_Return, open: true, mode: "unavailable", locked: true, quits: 1 },
                { tag: "Saved secrets not available: Esc", lock: "unreadable", on: "",
                  key: Qt.Key_Escape, open: true, mode: "unavailable", locked: true },
                { tag: "Saved secrets not available: Tab", lock: "unreadable", on: "",
                  key: Qt.Key_Tab, open: true, mode: "unavailable", locked: true },
            ]
        }

        function test_keysOfTheBox(data) {
            let shown = box
            let lock = rig.security
            if (data.lock === "locked") {
                lock.lock()
            } else if (data.lock === "export") {
                verify(rig.askExport())
            } else {
                lock = rig.newLock(data.lock === "unreadable")
                shown = createTemporaryObject(firstBox, root, { security: lock })
            }
            quits.target = lock
            quits.clear()
            tryCompare(shown, "opened", true)
            const part = name => findChild(shown.contentItem, name)
            for (const name in data.fill ?? {})
                findChild(part(name), "line").text = data.fill[name]
            if (data.on !== "") {
                const on = part(data.on)
                if (on instanceof Field)
                    on.takeFocus()
                else
                    on.forceActiveFocus(Qt.TabFocusReason)
            }
            // Tab goes round the box's own controls, each showing where the keyboard is.
            const inTheBox = item => {
                for (let at = item; at !== null; at = at.parent) {
                    if (at === shown.header.parent)
                        return true
                }
                return false
            }
            const reached = []
            for (let i = 0; i < (data.key === Qt.Key_Tab ? 6 : 1); ++i) {
                keyClick(data.key)
                if (data.key === Qt.Key_Tab) {
                    verify(inTheBox(root.Window.activeFocusItem), "Tab " + (i + 1) + " left the box")
                    if (root.Window.activeFocusItem.visualFocus)
                        reached.push(root.Window.activeFocusItem.objectName)
                }
            }
            if (data.key === Qt.Key_Tab) {
                verify(reached.includes("appSecretsQuit"), reached)
                verify(reached.includes("appSecretsTryAgain"), reached)
            }
            tryCompare(lock, "busy", false)
            compare(shown.opened, data.open)
            compare(lock.mode, data.mode)
            compare(lock.locked, data.locked)
            compare(quits.count, data.quits ?? 0)
            if (lock === rig.security && lock.mode !== "")
                lock.cancel()
        }

        // Closing the box by hand withdraws the request and leaves the program locked.
        function test_closingCancels() {
            rig.security.lock()
            tryCompare(box, "opened", true)
            keyClick(Qt.Key_Escape)
            compare(box.opened, true)
            mouseClick(findChild(box.header, "closeBox"))
            tryCompare(box, "opened", false)
            compare(rig.security.mode, "")
            compare(rig.security.locked, true)
        }

        function test_resetNeedsTheTick() {
            rig.security.lock()
            tryCompare(box, "opened", true)
            mouseClick(part("appForgotPassword"))
            tryCompare(box, "title", "Reset saved secrets")
            compare(part("appCurrentPassword").visible, false)
            compare(part("appPasswordSubmit").text, "Erase saved secrets")
            compare(part("appPasswordSubmit").enabled, false)
            mouseClick(part("appUnderstood"))
            compare(part("appPasswordSubmit").enabled, true)
            // Back to unlocking and to the reset again: the tick is gone.
            rig.security.cancel()
            rig.security.ask("unlock")
            tryCompare(box, "title", "Unlock Zorv")
            rig.security.forgot()
            tryCompare(box, "title", "Reset saved secrets")
            compare(part("appUnderstood").checked, false)
        }

        function test_changingThePassword() {
            rig.security.ask("password")
            tryCompare(box, "opened", true)
            compare(box.title, "Change app password")
            compare(part("appNewPassword").visible, true)
            compare(part("appConfirmPassword").visible, true)
            compare(part("appPasswordSubmit").text, "Save password")
            line("appCurrentPassword").text = rig.goodPassword
            line("appNewPassword").text = "short"
            line("appConfirmPassword").text = "short"
            mouseClick(part("appPasswordSubmit"))
            tryCompare(part("appLockProblem"), "text", "Use 10 to 256 characters and enter the same new password twice.")
            // What the lock refused before a check stays typed.
            compare(line("appNewPassword").text, "short")
            mouseClick(part("appLockCancel"))
            tryCompare(box, "opened", false)
        }

        // A first start: the box is open as it is made, asks for a new password twice, and the
        // lock takes it only as the lock says.
        function test_setupAtTheFirstStart() {
            const lock = rig.newLock()
            compare(lock.mode, "setup")
            const made = createTemporaryObject(firstBox, root, { security: lock })
            tryCompare(made, "opened", true)
            compare(made.title, "Set the app password")
            const part = name => findChild(made.contentItem, name)
            compare(part("appCurrentPassword").visible, false)
            compare(part("appNewPassword").visible, true)
            compare(part("appConfirmPassword").visible, true)
            compare(part("appAutomatic").visible, true)
            compare(part("appAutomatic").checked, true)
            compare(part("appForgotPassword").visible, false)
            compare(part("appPasswordSubmit").text, "Save password")
            tryVerify(() => findChild(part("appNewPassword"), "line").activeFocus)
            findChild(part("appNewPassword"), "line").text = "a long enough one"
            findChild(part("appConfirmPassword"), "line").text = "a long enough two"
            mouseClick(part("appPasswordSubmit"))
            tryCompare(part("appLockProblem"), "text", "Use 10 to 256 characters and enter the same new password twice.")
            findChild(part("appConfirmPassword"), "line").text = "a long enough one"
            mouseClick(part("appAutomatic"))
            mouseClick(part("appPasswordSubmit"))
            tryCompare(made, "opened", false)
            compare(lock.locked, false)
            compare(lock.automatic, false)
        }
    }
}
