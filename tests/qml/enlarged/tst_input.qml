import QtQuick
import QtTest
import Zorv

// Whose the keys are while a machine is shown large: the console's own keys, panels that
// hand the keys to this PC and back, the header's and the tools' controls, and the questions
// before a take-over and before system keys.
Item {
    id: root
    width: 1200
    height: 700

    Component {
        id: maker
        Enlarged {
            anchors.fill: parent
        }
    }

    Component {
        id: narrowMaker
        Enlarged {
            width: 560
            height: 700
        }
    }

    // A details panel as the window hands one in.
    Component {
        id: detailsMaker
        Rectangle {
            property QtObject view
            property string videoDescription
            signal closeAsked()
            color: "gray"
        }
    }

    // A key of the window itself, as its full-screen key.
    Shortcut { id: windowKey; sequence: "F11" }
    SignalSpy { id: windowKeyUsed; target: windowKey; signalName: "activated" }

    SignalSpy { id: took; signalName: "takeAsked" }
    SignalSpy { id: gaveBack; signalName: "giveBackAsked" }
    SignalSpy { id: local; signalName: "localInputAsked" }
    SignalSpy { id: wentOn; signalName: "wentOnSaid" }
    SignalSpy { id: tapped; signalName: "keysTapped" }
    SignalSpy { id: cad; signalName: "ctrlAltDelAsked" }
    SignalSpy { id: answered; signalName: "takeoverAnswered" }
    SignalSpy { id: stepped; signalName: "enlargedChanged" }

    TestCase {
        name: "EnlargedInput"
        when: windowShown

        function make(extra, cards) {
            rig.fresh(cards ?? [{ key: "pc/a", name: "Alpha", host: "alpha.lan", label: "Online", meta: "PiKVM", openable: true },
                                { key: "pc/b", name: "" }])
            rig.face({ possible: true, width: 800, height: 600 })
            rig.live(7, true, { width: 800, height: 600 })
            for (const spy of [took, gaveBack, local, wentOn, tapped, cad, answered]) {
                spy.target = rig.control
                spy.clear()
            }
            stepped.target = rig.view
            stepped.clear()
            const console = createTemporaryObject(maker, root, Object.assign({ view: rig.view, actions: rig.actions,
                                                                                 control: rig.control }, extra || {}))
            waitForRendering(console)
            return console
        }

        function part(console, name) {
            return findChild(console, name)
        }

        function offered(console, row) {
            const names = []
            const items = part(console, row).items
            for (let i = 0; i < items.length; ++i) {
                if (items[i].offered)
                    names.push(items[i].objectName)
            }
            return names
        }

        function test_theHeaderSaysWhichMachine() {
            const console = make()
            compare(part(console, "consoleName").text, "Alpha")
            compare(part(console, "consoleDetail").text, "Online · alpha.lan · PiKVM")
            // Names stand in the hints' sentences as they may stand in a sentence.
            compare(part(console, "enlargedActions").hint, "Actions for \"Alpha\"")
            compare(part(console, "enlargedControl").hint, "Take keyboard and mouse of \"Alpha\"")
            compare(offered(console, "consoleHeaderTools"),
                    ["enlargedControl", "enlargedActions", "enlargedConsole", "enlargedPrevious", "enlargedNext",
                     "enlargedFullscreen", "enlargedClose"])
            rig.face({ on: true })
            verify(offered(console, "consoleHeaderTools").indexOf("controlGiveBack") >= 0)
            verify(offered(console, "consoleHeaderTools").indexOf("enlargedControl") < 0)
            // The Control button never narrows for the same machine.
            rig.face({ on: false, ownerName: "A very long name of somebody at another desk", takeoverPossible: true })
            const wide = part(console, "enlargedControl").implicitWidth
            verify(wide > 112)
            compare(part(console, "enlargedControl").text.indexOf("Take over from "), 0)
            rig.face({ ownerName: "", takeoverPossible: false })
            compare(part(console, "enlargedControl").implicitWidth, wide)
            compare(part(console, "enlargedControl").text, "Control")
            const row = part(console, "consoleHeaderTools")
            tryCompare(row, "overflow", [])
            mouseClick(part(console, "enlargedNext"))
            compare(part(console, "enlargedControl").implicitWidth, 112)
            compare(part(console, "enlargedConsole").hint, "Open the console of this machine")
        }

        // Previous and Next stay where they are from one machine to the next, whatever the
        // machines offer: a plain VNC server has no console of its own to open, a server's
        // machine may take no actions.
        function test_stepsStayInOnePlace_data() {
            return [
                { tag: "to a machine without a console of its own", from: { openable: true }, to: { openable: false } },
                { tag: "from a machine without a console of its own", from: { openable: false }, to: { openable: true } },
            ]
        }

        function test_stepsStayInOnePlace(data) {
            const console = make({}, [Object.assign({ key: "pc/a", name: "Alpha" }, data.from),
                                      Object.assign({ key: "pc/b", name: "Beta" }, data.to)])
            const where = name => part(console, name).mapToItem(root, 0, 0)
            tryCompare(part(console, "consoleHeaderTools"), "overflow", [])
            const before = [where("enlargedPrevious"), where("enlargedNext")]
            mouseClick(part(console, "enlargedNext"))
            tryCompare(part(console, "consoleName"), "text", "Beta")
            tryCompare(part(console, "enlargedConsole"), "offered", data.to.openable)
            waitForRendering(console)
            // Within the pixel the header's layout rounds to.
            fuzzyCompare(where("enlargedPrevious").x, before[0].x, 1)
            fuzzyCompare(where("enlargedNext").x, before[1].x, 1)
            // Actions are not offered either.
            rig.allowActions(false)
            tryCompare(part(console, "enlargedActions"), "offered", false)
            waitForRendering(console)
            // Within the pixel the header's layout rounds to.
            fuzzyCompare(where("enlargedPrevious").x, before[0].x, 1)
            fuzzyCompare(where("enlargedNext").x, before[1].x, 1)
            rig.allowActions(true)
        }

        function test_aNarrowConsoleFoldsTheLeastNeeded() {
            rig.fresh([{ key: "pc/a", name: "Alpha", openable: true }])
            rig.face({ possible: true })
            rig.favorites([], true)
            const narrow = createTemporaryObject(narrowMaker, root, { view: rig.view, actions: rig.actions, control: rig.control })
            const header = part(narrow, "consoleHeaderTools")
            const tools = part(narrow, "consoleTools")
            tryVerify(() => header.overflow.length > 0 && tools.overflow.length > 0)
            const names = row => row.overflow.map(item => item.objectName)
            // More takes Next first, then Previous, Fullscreen and Open console; never Control,
            // Actions or Close.
            const order = ["enlargedNext", "enlargedPrevious", "enlargedFullscreen", "enlargedConsole"]
            const folded = names(header)
            compare(order.filter(name => folded.indexOf(name) >= 0), order.slice(0, folded.length))
            for (const kept of ["enlargedControl", "enlargedActions", "enlargedClose"])
                verify(folded.indexOf(kept) < 0)
            // The tools while watched: Always on top first, then the favourite, Relative mouse, ...
            const toolOrder = ["alwaysOnTop", "enlargedFavorite", "relativeMouse", "copyScreenshot", "saveScreenshot",
                               "controlKeyboard"]
            const foldedTools = names(tools)
            compare(foldedTools.length > 0, true)
            verify(foldedTools.indexOf("alwaysOnTop") >= 0)
            for (let i = 0; i < toolOrder.length; ++i) {
                if (foldedTools.indexOf(toolOrder[i]) < 0) {
                    for (let j = i + 1; j < toolOrder.length; ++j)
                        verify(foldedTools.indexOf(toolOrder[j]) < 0, toolOrder[j] + " folded before " + toolOrder[i])
                    break
                }
            }
        }

        function test_theToolsFollowControl() {
            const console = make()
            rig.favorites(["pc/a"], true)
            compare(offered(console, "consoleTools"),
                    ["controlKeyboard", "saveScreenshot", "copyScreenshot", "enlargedFavorite", "relativeMouse", "alwaysOnTop"])
            compare(part(console, "enlargedFavorite").text, "Remove favorite")
            rig.favorites([], true)
            compare(part(console, "enlargedFavorite").text, "Add favorite")
            rig.face({ on: true })
            compare(offered(console, "consoleTools"),
                    ["controlKeyboard", "controlCtrlAltDel", "controlWin", "controlAltTab", "controlAltF4",
                     "controlPrintScreen", "controlTypeText", "relativeMouse"])
            verify(!part(console, "relativeMouse").enabled)
            waitForItemPolished(part(console, "consoleTools"))
            waitForRendering(console)
            mouseClick(part(console, "controlWin"))
            mouseClick(part(console, "controlAltTab"))
            mouseClick(part(console, "controlPrintScreen"))
            compare(tapped.count, 3)
            compare(tapped.signalArguments[0][0], [227])
            compare(tapped.signalArguments[1][0], [226, 43])
            compare(tapped.signalArguments[2][0], [70])
            // Clicks on the tools leave the keys with the console while the machine has them.
            verify(console.activeFocus)
        }

        function test_theConsolesOwnKeys() {
            const console = make()
            console.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(rig.view.enlarged, "pc/b")
            keyClick(Qt.Key_Left)
            compare(rig.view.enlarged, "pc/a")
            keyClick(Qt.Key_C)
            compare(took.count, 1)
            keyClick(Qt.Key_C, Qt.ShiftModifier)
            compare(took.count, 1)
            // While asking, C stops the asking without counting as a key pressed too early.
            rig.face({ asking: true })
            wentOn.clear()
            keyClick(Qt.Key_C)
            compare(gaveBack.count, 1)
            compare(wentOn.count, 0)
            keyClick(Qt.Key_X)
            verify(wentOn.count > 0)
            compare(wentOn.signalArguments[0][0], true)
            rig.face({ asking: false, busy: true })
            keyClick(Qt.Key_C)
            compare(took.count, 1)
            rig.face({ busy: false })
            // Controlled: Esc, Left and Right do nothing here.
            rig.face({ on: true })
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Escape)
            compare(rig.view.enlarged, "pc/a")
            rig.face({ on: false })
            keyClick(Qt.Key_Escape)
            compare(rig.view.enlarged, "")
        }

        function test_screenshotsWhenThereIsAPicture() {
            const console = make()
            const capture = part(console, "screenCapture")
            const save = part(console, "saveScreenshot")
            verify(capture.possible)
            verify(save.enabled)
            compare(console.screenshotHoldsWindow, false)
            rig.view.unseen = true
            verify(!save.enabled)
            rig.view.unseen = false
            rig.face({ asking: true })
            verify(!capture.possible)
            rig.face({ asking: false })
            rig.live(0, false, {})
            verify(!capture.possible)
            rig.live(7, true, {})
            // This window draws no video here: the ask ends with its sentence.
            mouseClick(save)
            compare(rig.notices(), ["There is no displayed picture to copy yet."])
            verify(capture.possible)
            console.destroy()
            wait(0)
            const other = make({}, [{ key: "pc/c", actable: false }])
            verify(!part(other, "screenCapture").possible)
        }

        function test_theMachinesKeysReachNoShortcut() {
            const console = make()
            windowKeyUsed.clear()
            keyClick(Qt.Key_F11)
            compare(windowKeyUsed.count, 1)
            rig.face({ on: true })
            keyClick(Qt.Key_F11)
            compare(windowKeyUsed.count, 1)
            // Once the keys are this PC's (a panel is open), the window's keys act again.
            rig.face({ localInput: true })
            keyClick(Qt.Key_F11)
            compare(windowKeyUsed.count, 2)
            // Closed, the console leaves the keys to the window.
            rig.face({ on: false, localInput: false })
            console.destroy()
            wait(0)
            keyClick(Qt.Key_F11)
            compare(windowKeyUsed.count, 3)
        }

        function test_panelsHandTheKeysToThisPc() {
            const console = make({ detailsPanel: detailsMaker })
            rig.face({ on: true })
            verify(console.activeFocus)
            local.clear()
            mouseClick(part(console, "enlargedVideoDetails"))
            verify(console.videoDetailsOpen)
            compare(local.signalArguments[0][0], true)
            compare(wentOn.signalArguments[wentOn.count - 1][0], false)
            rig.face({ localInput: true })
            compare(part(console, "controlWayBack").text, "Click picture to resume")
            console.showKeyboard()
            verify(console.keyboardOpen)
            // Esc closes one panel at a time, the keyboard first.
            console.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(!console.keyboardOpen)
            verify(console.videoDetailsOpen)
            compare(local.signalArguments[local.count - 1][0], true)
            keyClick(Qt.Key_Escape)
            verify(!console.videoDetailsOpen)
            compare(local.signalArguments[local.count - 1][0], false)
            rig.face({ localInput: false })
            compare(part(console, "controlWayBack").text, "Right Ctrl: back")
            // Control that comes while a box of the window is open leaves the keys here.
            rig.face({ on: false })
            console.externalPanel = true
            local.clear()
            rig.face({ on: true })
            compare(local.signalArguments[local.count - 1][0], true)
            // Losing control closes every panel.
            console.externalPanel = false
            console.videoDetailsOpen = true
            rig.face({ on: false })
            verify(!console.videoDetailsOpen)
        }

        function test_theDetailsPanelLiesOverThePicture() {
            const console = make({ detailsPanel: detailsMaker })
            const panel = part(console, "videoDiagnostics")
            verify(panel !== null)
            verify(!panel.visible)
            console.videoDetailsOpen = true
            verify(panel.visible)
            // The view is 576 high: the panel 480, 12 px in from its sides and bottom.
            compare(panel.height, 480)
            const view = part(console, "enlargedView")
            compare(panel.mapToItem(view, 0, 0).y + panel.height, view.height - 12)
            compare(panel.width, view.width - 24)
            verify(panel.videoDescription.endsWith(Words.videoMeasurementsHow))
            panel.closeAsked()
            verify(!console.videoDetailsOpen)
        }

        function test_systemKeysAreAskedFirst_data() {
            return [
                { tag: "Ctrl+Alt+Del", keys: "ctrlAltDel", chord: undefined, sends: "cad" },
                { tag: "Alt+F4", keys: "altF4", chord: undefined, sends: [226, 61] },
                { tag: "Alt+F4 from the keyboard", keys: "altF4", chord: [230, 225, 61], sends: [230, 225, 61] },
                { tag: "Ctrl+Alt+Del from the keyboard", keys: "ctrlAltDel", chord: [228, 226, 76], sends: [228, 226, 76] }
            ]
        }

        function test_systemKeysAreAskedFirst(data) {
            const console = make()
            console.askKeys(data.keys, data.chord)
            const question = part(console, "controlKeysQuestion")
            verify(!question.visible)
            rig.face({ on: true })
            console.askKeys(data.keys, data.chord)
            tryCompare(question, "opened", true)
            compare(local.signalArguments[local.count - 1][0], true)
            compare(findChild(question.contentItem, "controlKeysText").text,
                    (data.keys === "altF4" ? Words.altF4On : Words.ctrlAltDelOn).arg("\"Alpha\""))
            compare(tapped.count + cad.count, 0)
            mouseClick(findChild(question.contentItem, "controlKeysYes"))
            tryCompare(question, "visible", false)
            if (data.sends === "cad") {
                compare(cad.count, 1)
                compare(tapped.count, 0)
            } else {
                compare(cad.count, 0)
                compare(tapped.signalArguments[0][0], data.sends)
            }
            compare(local.signalArguments[local.count - 1][0], false)
        }

        function test_systemKeysGoNowhereElse() {
            const console = make()
            rig.face({ on: true })
            const question = part(console, "controlKeysQuestion")
            // Esc sends nothing.
            console.askKeys("altF4")
            tryCompare(question, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(question, "visible", false)
            // Another machine shown large before the yes: nothing, and the box closes.
            console.askKeys("ctrlAltDel")
            tryCompare(question, "opened", true)
            const yes = findChild(question.contentItem, "controlKeysYes")
            rig.view.stepEnlarged(1)
            tryCompare(question, "visible", false)
            console.askKeys("ctrlAltDel")
            tryCompare(question, "opened", true)
            compare(findChild(question.contentItem, "controlKeysText").text, Words.ctrlAltDelOn.arg("this machine"))
            rig.face({ on: false })
            tryCompare(question, "visible", false)
            yes.clicked()
            compare(tapped.count + cad.count, 0)
        }

        function test_theTakeoverQuestion() {
            const console = make()
            const question = part(console, "controlTakeoverQuestion")
            rig.face({ ownerName: "Dana", takeoverPossible: true })
            compare(part(console, "controlOwner").text, "Controlled by Dana (last reported)")
            mouseClick(part(console, "enlargedControl"))
            compare(took.count + answered.count, 0)
            rig.face({ takeoverPending: true, takeoverOwner: "Dana" })
            tryCompare(question, "opened", true)
            compare(findChild(question.contentItem, "controlTakeoverText").text,
                    "\"Dana\" has the keyboard and mouse of \"Alpha\". Take them over? What they hold down is let go of first, and they are told that you took over.")
            const yes = findChild(question.contentItem, "controlTakeoverYes")
            verify(yes.enabled)
            rig.face({ takeoverPossible: false })
            verify(!yes.enabled)
            rig.face({ takeoverPossible: true })
            mouseClick(yes)
            compare(answered.count, 1)
            compare(answered.signalArguments[0][0], true)
            rig.face({ takeoverPending: false })
            tryCompare(question, "visible", false)
            compare(answered.count, 1)
            // Esc says no, once.
            rig.face({ takeoverPending: true })
            tryCompare(question, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(question, "visible", false)
            compare(answered.count, 2)
            compare(answered.signalArguments[1][0], false)
        }
    }
}
