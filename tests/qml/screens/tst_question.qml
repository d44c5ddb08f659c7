import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    Question {
        id: question
        objectName: "question"
        actions: rig.actions
    }

    SignalSpy {
        id: answers
        target: rig.actions
        signalName: "answered"
    }

    SignalSpy {
        id: nos
        target: rig.actions
        signalName: "saidNo"
    }

    TestCase {
        name: "Question"
        when: windowShown

        function init() {
            rig.fresh(["pc/a", "pc/b", "pc/c"])
            answers.clear()
            nos.clear()
        }

        function part(name) {
            return findChild(question.contentItem, name)
        }

        function test_oneMachineStartsAtCancel() {
            rig.actions.open("pc/a")
            rig.actions.choose("reboot")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            compare(question.title, "Reboot KVM")
            compare(part("questionText").text, "Reboot a?")
            compare(part("questionNo").text, "Cancel")
            compare(part("questionYes").danger, true)
            tryVerify(() => part("questionNo").activeFocus)
            // Return on Cancel is Cancel: a no, never the yes.
            keyClick(Qt.Key_Return)
            compare(answers.count, 1)
            compare(answers.signalArguments[0][0], false)
            tryCompare(question, "opened", false)
            compare(rig.acted(), [])
            answers.clear()
            rig.actions.open("pc/a")
            rig.actions.choose("reboot")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            tryVerify(() => part("questionNo").activeFocus)
            mouseClick(part("questionYes"))
            compare(answers.count, 1)
            compare(answers.signalArguments[0][0], true)
            compare(answers.signalArguments[0][1], -1)
            tryCompare(question, "opened", false)
            compare(rig.acted(), ["a reboot"])
            // The next question starts at Cancel again.
            rig.answer(true)
            rig.actions.open("pc/a")
            rig.actions.choose("reboot")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            tryVerify(() => part("questionNo").activeFocus)
        }

        function test_escapeAnswersNoOnce() {
            rig.actions.open("pc/a")
            rig.actions.choose("reboot")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            keyClick(Qt.Key_Escape)
            tryCompare(question, "opened", false)
            compare(answers.count, 1)
            compare(answers.signalArguments[0][0], false)
            compare(rig.acted().length, 0)
        }

        function test_ownNoTakesNoKey() {
            rig.asksItsServer("pc/a")
            rig.actions.cardAction("pc/a")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            compare(part("questionNo").text, "No")
            compare(part("questionYes").text, "Yes, it is")
            tryVerify(() => part("questionKeyless").activeFocus)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(answers.count, 0)
            compare(nos.count, 0)
            compare(part("questionNo").focusPolicy, Qt.TabFocus)
            // Esc is a plain no, never the card's own.
            keyClick(Qt.Key_Escape)
            tryCompare(question, "opened", false)
            compare(nos.count, 0)
            compare(answers.count, 1)
            rig.actions.cardAction("pc/a")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            mouseClick(part("questionNo"))
            compare(nos.count, 1)
            compare(rig.acted(), ["a not_its_server"])
        }

        function test_runWantsTheTickAndAPace() {
            rig.pick(["pc/a", "pc/b", "pc/c"])
            rig.actions.openPicked()
            rig.actions.choose("power:atx_reset")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            compare(part("questionYes").text, "Run on 3 KVMs")
            compare(part("questionYes").enabled, false)
            const tick = part("questionTick")
            compare(tick.text, "Yes, do this on all 3 machines")
            // The box's column places its lines on its next polish: the tick is clicked once
            // it stands below the lines above it.
            tryVerify(() => tick.y > 0)
            mouseClick(tick)
            compare(part("questionYes").enabled, true)
            question.pace = 30
            mouseClick(part("questionYes"))
            compare(answers.signalArguments[0][1], 30)
            compare(answers.signalArguments[0][2], true)
            compare(rig.acted(), ["a atx_reset"])
            // The next question opens unticked, a few at a time.
            rig.answer(true)
            rig.actions.closeRun()
            rig.pick(["pc/a", "pc/b"])
            rig.actions.openPicked()
            rig.actions.choose("power:atx_reset")
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            compare(part("questionTick").checked, false)
            compare(question.pace, -1)
        }

        function test_textsArePlain() {
            rig.setQuestion({ title: "<b>x</b>", text: "<i>y</i>", danger: "true" })
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            compare(part("questionText").textFormat, Text.PlainText)
            compare(part("questionYes").text, "<b>x</b>")
            compare(part("questionYes").danger, false)
            rig.setQuestion({})
            tryCompare(question, "opened", false)
            compare(answers.count, 0)
        }
    }
}
