import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    TypeText {
        id: typing
        objectName: "typeText"
        actions: rig.actions
    }

    Question {
        id: question
        objectName: "question"
        actions: rig.actions
    }

    SignalSpy {
        id: closes
        target: rig.actions
        signalName: "formCloseAsked"
    }

    TestCase {
        name: "TypeText"
        when: windowShown

        function init() {
            rig.fresh(["pc/a"])
            closes.clear()
        }

        function part(name) {
            return findChild(typing.contentItem, name)
        }

        function field() {
            return findChild(typing.contentItem, "textBox")
        }

        function test_typedAfterTheQuestion() {
            rig.actions.openText("pc/a")
            tryCompare(typing, "opened", true)
            waitForRendering(typing.contentItem)
            tryVerify(() => field().activeFocus)
            compare(part("pressEnter").checked, true)
            mouseClick(part("textContinue"))
            compare(part("textProblem").text, "Enter the text to type.")
            mouseClick(field())
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_I)
            keyClick(Qt.Key_R)
            // Return types a new line in the text, not a Continue.
            keyClick(Qt.Key_Return)
            compare(typing.opened, true)
            compare(typing.unsaved, true)
            mouseClick(part("textContinue"))
            tryCompare(typing, "opened", false)
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            compare(rig.actions.question.detail, "dir\n \u23CE")
            mouseClick(findChild(question.contentItem, "questionYes"))
            compare(rig.lastTyped(), "dir\n")
            compare(closes.count, 0)
        }

        function test_limits() {
            rig.actions.openText("pc/a")
            tryCompare(typing, "opened", true)
            waitForRendering(typing.contentItem)
            field().text = "x".repeat(2001)
            compare(field().text.length, 2000)
            mouseClick(part("textContinue"))
            verify(part("textProblem").text.startsWith("Use at most 2,000 characters"))
            mouseClick(part("pressEnter"))
            mouseClick(part("textContinue"))
            tryCompare(typing, "opened", false)
        }

        function test_clipboard() {
            rig.actions.openText("pc/a")
            tryCompare(typing, "opened", true)
            waitForRendering(typing.contentItem)
            rig.clipboardHolds("")
            mouseClick(part("loadClipboard"))
            compare(part("textProblem").text, "The clipboard has no text to type.")
            rig.clipboardHolds("ipconfig /all")
            mouseClick(part("loadClipboard"))
            compare(field().text, "ipconfig /all")
            compare(part("pressEnter").checked, false)
            compare(part("textProblem").visible, false)
        }

        function test_escapeForgetsTheText() {
            rig.actions.openText("pc/a")
            tryCompare(typing, "opened", true)
            waitForRendering(typing.contentItem)
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Escape)
            tryCompare(typing, "opened", false)
            compare(closes.count, 1)
            compare(typing.unsaved, false)
            rig.actions.openText("pc/a")
            tryCompare(typing, "opened", true)
            waitForRendering(typing.contentItem)
            compare(field().text, "")
        }
    }
}
