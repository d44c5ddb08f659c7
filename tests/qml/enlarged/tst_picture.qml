import QtQuick
import QtTest
import Zorv

// The picture's view: where the machine's picture lies at each scale, the rooms and bars
// beside it, keeping the middle across a choice, and where the pointer falls on the machine.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: maker
        Enlarged {
            anchors.fill: parent
        }
    }

    SignalSpy { id: moved; target: rig.control; signalName: "pointerMoved" }
    SignalSpy { id: buttons; target: rig.control; signalName: "buttonChanged" }
    SignalSpy { id: wheels; target: rig.control; signalName: "wheelTurned" }
    SignalSpy { id: local; target: rig.control; signalName: "localInputAsked" }
    SignalSpy { id: portWishes; signalName: "portAsked" }
    SignalSpy { id: actionWishes; signalName: "cardActionAsked" }

    TestCase {
        name: "EnlargedPicture"
        when: windowShown

        // The view between the header (96 px) and the status bar (28 px): 1000 by 576.
        function make(machineWidth, machineHeight) {
            rig.fresh([{ key: "pc/a", name: "Alpha" }, { key: "pc/b", name: "Beta" }])
            rig.face({ possible: true, width: machineWidth, height: machineHeight })
            rig.live(7, true, { width: machineWidth, height: machineHeight, hasPicture: true, connected: true })
            for (const spy of [moved, buttons, wheels, local]) {
                spy.target = rig.control
                spy.clear()
            }
            const console = createTemporaryObject(maker, root, { view: rig.view, actions: rig.actions, control: rig.control })
            waitForRendering(console)
            return console
        }

        function part(console, name) {
            return findChild(console, name)
        }

        function choose(console, choice) {
            console.chooseScale(choice)
            wait(0)
        }

        function test_whereThePictureLies_data() {
            return [
                { tag: "fit", choice: "fit", w: 800, h: 600, scaled: false, x: 0, y: 0, pw: 1000, ph: 576, bars: [false, false] },
                { tag: "50 %", choice: "50", w: 800, h: 600, scaled: true, x: 294, y: 132, pw: 400, ph: 300, bars: [false, false] },
                { tag: "100 %", choice: "100", w: 800, h: 600, scaled: true, x: 94, y: 0, pw: 800, ph: 600, bars: [false, true] },
                { tag: "200 %", choice: "200", w: 800, h: 600, scaled: true, x: 0, y: 0, pw: 1600, ph: 1200, bars: [true, true] },
                { tag: "75 % rounds", choice: "75", w: 801, h: 601, scaled: true, x: 193.5, y: 56.5, pw: 601, ph: 451, bars: [false, false] },
                { tag: "50 % rounds halves up", choice: "50", w: 1001, h: 3, scaled: true, x: 243.5, y: 281, pw: 501, ph: 2, bars: [false, false] },
                { tag: "125 % wider only", choice: "125", w: 1000, h: 200, scaled: true, x: 0, y: 157, pw: 1250, ph: 250, bars: [true, false] }
            ]
        }

        function test_whereThePictureLies(data) {
            const console = make(data.w, data.h)
            choose(console, data.choice)
            compare(rig.view.enlargedScale, data.choice)
            compare(console.scaled, data.scaled)
            const view = part(console, "enlargedView")
            const picture = part(console, "enlargedScreen")
            compare(view.width, data.scaled ? 988 : 1000)
            compare(view.height, data.scaled ? 564 : 576)
            compare(picture.x, data.x)
            compare(picture.y, data.y)
            compare(picture.width, data.pw)
            compare(picture.height, data.ph)
            compare(view.contentWidth, Math.max(view.width, data.scaled ? data.pw : 0))
            compare(part(console, "enlargedScrollRoom").visible, data.scaled)
            compare(part(console, "enlargedScrollX").visible, data.bars[0])
            compare(part(console, "enlargedScrollY").visible, data.bars[1])
            compare(view.interactive, data.bars[0] || data.bars[1])
            // The wall is told how wide the view is in device pixels, whatever the scale.
            compare(rig.view.enlargedPixels, view.width)
        }

        function test_aScaleWithoutSizeOrStreamStaysFitted() {
            const console = make(800, 600)
            rig.face({ width: 0, height: 0 })
            rig.live(7, true, {})
            choose(console, "125")
            verify(!console.scaled)
            compare(part(console, "enlargedView").width, 1000)
            verify(!part(console, "enlargedScrollRoom").visible)
            // Once the size is known the scale holds without another choice.
            rig.face({ width: 640, height: 480 })
            verify(console.scaled)
            compare(part(console, "enlargedScreen").width, 800)
            rig.live(0, false, {})
            verify(!console.showsScreen)
            verify(!console.scaled)
            verify(!part(console, "enlargedScale").visible)
            compare(rig.view.enlargedPixels, 1000)
        }

        function test_theMiddleIsKeptAcrossAChoice() {
            const console = make(800, 600)
            const view = part(console, "enlargedView")
            // A picture that fits opens larger at its middle.
            choose(console, "200")
            compare(view.contentX, (1600 - 988) / 2)
            compare(view.contentY, (1200 - 564) / 2)
            // Scrolled to the left edge, then larger still: the same place stays in the middle.
            view.contentX = 0
            view.contentY = 0
            choose(console, "100")
            compare(view.contentX, 0)
            compare(view.contentY, 0)
            // Another machine starts at its top left corner.
            choose(console, "200")
            view.contentX = 300
            view.contentY = 200
            rig.view.stepEnlarged(1)
            compare(view.contentX, 0)
            compare(view.contentY, 0)
        }

        function test_aBarMovesTheViewAlsoWhileControlled() {
            const console = make(800, 600)
            choose(console, "200")
            rig.face({ on: true })
            const view = part(console, "enlargedView")
            verify(!view.interactive)
            view.contentX = 0
            const bar = part(console, "enlargedScrollX")
            mouseDrag(bar, 20, 6, 200, 0)
            verify(view.contentX > 0)
            // The view moving moves the handle without writing back.
            const before = bar.position
            view.contentX = 0
            verify(bar.position < before)
            compare(view.contentX, 0)
        }

        function test_thePointerFallsOnTheMachine_data() {
            return [
                { tag: "fit, middle", choice: "fit", sx: 0, sy: 0, at: [116 + 384, 288], want: [0.5, 0.5] },
                { tag: "fit, beside", choice: "fit", sx: 0, sy: 0, at: [50, 288], want: [(50 - 116) / 768, 0.5] },
                { tag: "50 %", choice: "50", sx: 0, sy: 0, at: [294 + 100, 132 + 75], want: [0.25, 0.25] },
                { tag: "100 % scrolled", choice: "100", sx: 0, sy: 36, at: [94 + 400, 300 - 36], want: [0.5, 0.5] },
                { tag: "200 % scrolled", choice: "200", sx: 200, sy: 100, at: [100, 100], want: [300 / 1600, 200 / 1200] }
            ]
        }

        function test_thePointerFallsOnTheMachine(data) {
            const console = make(800, 600)
            choose(console, data.choice)
            rig.face({ on: true })
            const view = part(console, "enlargedView")
            view.contentX = data.sx
            view.contentY = data.sy
            const area = part(console, "controlPointer")
            verify(area.enabled)
            moved.clear()
            mouseMove(area, data.at[0] - 1, data.at[1])
            mouseMove(area, data.at[0], data.at[1])
            tryVerify(() => moved.count > 0)
            const last = moved.signalArguments[moved.count - 1]
            fuzzyCompare(last[0], data.want[0], 1e-9)
            fuzzyCompare(last[1], data.want[1], 1e-9)
            // The place goes before the button.
            moved.clear()
            mousePress(area, data.at[0], data.at[1], Qt.LeftButton)
            compare(moved.count, 1)
            compare(buttons.count, 1)
            compare(buttons.signalArguments[0][0], 1)
            compare(buttons.signalArguments[0][1], true)
            mouseRelease(area, data.at[0], data.at[1], Qt.LeftButton)
            compare(buttons.signalArguments[1][1], false)
            mouseWheel(area, data.at[0], data.at[1], 0, 120)
            compare(wheels.signalArguments[0][1], 120)
            compare(view.contentX, data.sx)
        }

        // The machine's screen is its card's: the card's stream and a server's readout until a
        // live runs, then the live as a KVM's screen; the veil and the port chips with their
        // wishes for the machine shown large.
        function test_theScreenIsTheCards() {
            rig.fresh([{ key: "pc/a", name: "Alpha", status: "no_signal", stream: 5, title: "No signal",
                         text: "The machine sends no picture.", action: "Retry",
                         ports: [{ label: "1", hint: "Port 1", shown: true }, { label: "2", hint: "Port 2" }],
                         server: { power: "on" } }])
            const console = createTemporaryObject(maker, root, { view: rig.view, actions: rig.actions, control: rig.control })
            waitForRendering(console)
            portWishes.target = rig.actions
            actionWishes.target = rig.actions
            const screen = part(console, "enlargedScreen")
            compare(screen.stream, 5)
            verify(screen.isServer)
            verify(!part(console, "veil"))
            compare(part(console, "enlargedView").width, 1000)

            rig.live(7, true, { width: 800, height: 600, hasPicture: true, connected: true })
            compare(screen.stream, 7)
            verify(!screen.isServer)
            tryVerify(() => part(console, "veil") !== null && part(console, "veil").visible)
            mouseClick(part(console, "port"))
            compare(portWishes.count, 1)
            compare(portWishes.signalArguments[0][0], "pc/a")
            compare(portWishes.signalArguments[0][1], 0)
            mouseClick(part(console, "cardAction"))
            compare(actionWishes.count, 1)
            compare(actionWishes.signalArguments[0][0], "pc/a")
            rig.live(0, false, {})
            compare(screen.stream, 5)
            verify(screen.isServer)
        }

        // A live that went leaves its last picture on screen, dimmed and saying why, while the
        // machine stays online; what the card says of the machine itself goes before it; a live
        // back shows its picture as it is again, whatever the card, not asked again yet, says.
        function test_aLiveThatWentIsNoLongerLive_data() {
            return [
                { tag: "the machine online", status: "online", title: "", text: "",
                  words: "No longer live", why: "The console was closed by the other side", dot: Theme.ok },
                { tag: "the machine offline", status: "offline", title: "Offline", text: "Device is unreachable",
                  words: "Offline", why: "Device is unreachable", dot: Theme.bad },
            ]
        }

        function test_aLiveThatWentIsNoLongerLive(data) {
            rig.fresh([{ key: "pc/a", name: "Alpha", status: data.status, label: data.status === "online" ? "Online" : "Offline",
                         title: data.title, text: data.text, stream: 5 }])
            rig.live(7, true, { width: 800, height: 600, hasPicture: true, connected: true })
            const console = createTemporaryObject(maker, root, { view: rig.view, actions: rig.actions, control: rig.control })
            waitForRendering(console)
            const screen = part(console, "enlargedScreen")
            const veiled = () => part(console, "veil") !== null && part(console, "veil").visible
            compare(screen.stream, 7)
            verify(!part(console, "oldVeil").visible)
            // A live picture that comes says the machine answers: a card not asked again since
            // is not said over it.
            verify(!veiled())

            rig.live(7, false, { width: 800, height: 600, hasPicture: true,
                                 endedBecause: "The console was closed by the other side" })
            compare(screen.stream, 7)
            verify(part(console, "oldVeil").visible)
            tryVerify(veiled)
            compare(part(console, "veilTitle").text, data.words)
            compare(part(console, "veilText").text, data.why)
            verify(Qt.colorEqual(part(console, "consoleStateDot").color, data.dot))
            compare(part(console, "consoleDetail").text, data.status === "online" ? "Online" : "Offline")
            compare(part(console, "enlargedLive").text, "Its screen is not shown: The console was closed by the other side")

            // Waiting for the next live, its last picture is still not live.
            rig.live(7, false, { endedBecause: "The console was closed by the other side", connected: true })
            verify(part(console, "oldVeil").visible)
            rig.live(8, true, { width: 800, height: 600, hasPicture: true, connected: true })
            verify(!part(console, "oldVeil").visible)
            verify(!veiled())
            // Gone with its stream: the card's screen, as before the live.
            rig.live(0, false, { endedBecause: "The console was closed by the other side" })
            compare(screen.stream, 5)
            verify(!part(console, "oldVeil").visible)
        }

        function test_layersExactlyWhileControlled() {
            const console = make(800, 600)
            const area = part(console, "controlPointer")
            const frame = part(console, "controlFrame")
            verify(!area.enabled)
            verify(!frame.visible)
            mouseClick(part(console, "enlargedView"), 300, 300)
            compare(buttons.count, 0)
            rig.face({ on: true })
            verify(area.enabled)
            verify(frame.visible)
            compare(area.cursorShape, Qt.ArrowCursor)
            rig.face({ relative: true, pointerCaptured: true })
            compare(area.cursorShape, Qt.BlankCursor)
            const held = part(console, "relativePointer")
            compare(held.placed, Qt.rect(0, 0, 0, 0))
            rig.face({ relative: false, pointerCaptured: false })
            choose(console, "200")
            const view = part(console, "enlargedView")
            view.contentX = 100
            compare(held.placed, Qt.rect(-100, -view.contentY, 1600, 1200))
            // A press while a panel holds the keys only hands them back to the machine.
            rig.face({ localInput: true })
            console.videoDetailsOpen = true
            local.clear()
            buttons.clear()
            mousePress(area, 300, 300)
            verify(!console.videoDetailsOpen)
            compare(local.signalArguments[local.count - 1][0], false)
            compare(buttons.count, 0)
            mouseRelease(area, 300, 300)
            rig.face({ on: false })
            verify(!area.enabled)
            verify(!frame.visible)
        }
    }
}
