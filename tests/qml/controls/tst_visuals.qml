import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 800
    height: 600

    Component { id: iconMaker; Icon {} }
    Component { id: spinnerMaker; Spinner {} }
    Component { id: markMaker; Mark {} }
    Component { id: glowMaker; Glow {} }
    Component {
        id: listMaker
        Flickable {
            id: list
            width: 200
            height: 400
            contentHeight: 4000
            property alias mark: mark
            ScrollMark { id: mark; flickable: list }
        }
    }
    Component {
        id: pad
        Rectangle { width: 30; height: 30; color: "black" }
    }

    readonly property var names: ["activity", "zoomIn", "camera", "alert", "archive", "check", "checkSquare", "chevronDown",
        "chevronLeft", "chevronRight", "clock", "coffee", "columns", "command", "disc", "download", "eject", "enter",
        "external", "eye", "eyeOff", "grid", "info", "list", "lock", "logOut", "maximize", "minimize", "moon", "more",
        "pause", "plus", "power", "rotate", "search", "sliders", "star", "sun", "system", "trash", "tv", "type",
        "upload", "users", "wifiOff", "x", "zap"]

    TestCase {
        name: "Visuals"
        when: windowShown

        function inked(image, size) {
            let lit = 0
            for (let y = 0; y < size; ++y) {
                for (let x = 0; x < size; ++x) {
                    if (image.red(x, y) > 100)
                        ++lit
                }
            }
            return lit
        }

        function test_everyIconDrawsInsideItsSquare() {
            compare(names.length, 47)
            const probe = createTemporaryObject(iconMaker, root)
            compare(Object.keys(probe.paths).length, 47)
            for (const name of names) {
                const ground = createTemporaryObject(pad, root)
                const icon = createTemporaryObject(iconMaker, ground, { name: name, size: 24, color: "white" })
                waitForRendering(ground)
                const image = grabImage(ground)
                verify(inked(image, 24) > 8, name + " draws")
                // Nothing outside the 24-pixel square from the icon's corner.
                for (let i = 24; i < 30; ++i)
                    verify(image.red(i, 10) < 60 && image.red(10, i) < 60, name + " stays inside")
            }
        }

        function test_unknownNamesDrawNothing_data() {
            return [{ tag: "" }, { tag: "Check" }, { tag: "busy" }, { tag: "toString" }, { tag: "constructor" }]
        }

        function test_unknownNamesDrawNothing(data) {
            const ground = createTemporaryObject(pad, root)
            const icon = createTemporaryObject(iconMaker, ground, { name: data.tag, color: "white" })
            compare(icon.implicitWidth, 14)
            compare(icon.implicitHeight, 14)
            compare(icon.path, "")
            waitForRendering(ground)
            compare(inked(grabImage(ground), 30), 0)
        }

        // An icon that is not shown (in a closed box, say) strokes its lines once it is, in the
        // colour it has then, also where the colour changed while it was hidden.
        function test_iconDrawsOnceShown() {
            const ground = createTemporaryObject(pad, root, { visible: false })
            const icon = createTemporaryObject(iconMaker, ground, { name: "check", size: 24, color: "white" })
            waitForRendering(root)
            ground.visible = true
            waitForRendering(ground)
            verify(inked(grabImage(ground), 24) > 8)
            ground.visible = false
            icon.color = "black"
            waitForRendering(root)
            ground.visible = true
            waitForRendering(ground)
            compare(inked(grabImage(ground), 24), 0)
            icon.color = "white"
            waitForRendering(ground)
            verify(inked(grabImage(ground), 24) > 8)
        }

        // The icon is as crisp as the screen's pixels: its lines are stroked at the pixel size
        // shown, 2 of 24 units wide, so a 24-pixel check mark has about 2-pixel-wide strokes.
        function test_iconStrokesAtItsSize() {
            const ground = createTemporaryObject(pad, root)
            createTemporaryObject(iconMaker, ground, { name: "minimize", size: 24, color: "white" })
            waitForRendering(ground)
            const image = grabImage(ground)
            // "M8 3v3...": the stroke down x = 8 from y = 3 to 6 is 2 pixels wide and solid.
            let across = 0
            for (let x = 5; x < 12; ++x)
                across += image.red(x, 4) / 255
            verify(across > 1.6 && across < 2.6, across)
            verify(image.red(8, 4) > 200)
            verify(image.red(5, 4) < 30 && image.red(11, 4) < 30)
        }

        function test_iconFollowsTheScheme() {
            const icon = createTemporaryObject(iconMaker, root, { name: "check" })
            Theme.scheme = 2
            verify(Qt.colorEqual(icon.color, "#f8fafc"))
            Theme.scheme = 1
            verify(Qt.colorEqual(icon.color, "#0f172a"))
            icon.size = 0
            compare(icon.implicitWidth, 0)
        }

        function test_scrollMark() {
            const list = createTemporaryObject(listMaker, root)
            const mark = list.mark
            compare(mark.parent, list)
            verify(mark.visible)
            compare(mark.x, 197)
            compare(mark.height, 40)
            compare(mark.y, 0)
            list.contentY = 1800
            compare(mark.y, 180)
            list.contentY = 3600
            compare(mark.y, 360)
            list.contentHeight = 401
            verify(!mark.visible)
            list.contentHeight = 401.5
            verify(mark.visible)
            list.contentHeight = 40000
            list.contentY = 39600
            compare(mark.height, 16)
            compare(mark.y, 396)
        }

        // Whichever way it has turned, three quarters of a 2-pixel ring stroked just inside its
        // square are lit and one quarter is not, in one piece.
        function test_spinner() {
            const ground = createTemporaryObject(pad, root, { width: 40, height: 40 })
            const spinner = createTemporaryObject(spinnerMaker, ground, { size: 36, color: "white" })
            compare(spinner.implicitWidth, 36)
            const ring = spinner.children[0]
            compare(ring.width, 36)
            waitForRendering(ground)
            const image = grabImage(ground)
            const lit = []
            for (let step = 0; step < 72; ++step) {
                const angle = step * Math.PI / 36
                lit.push(image.red(Math.floor(18 + 17 * Math.cos(angle)), Math.floor(18 + 17 * Math.sin(angle))) > 100)
            }
            const count = lit.filter(on => on).length
            verify(count >= 50 && count <= 58, count)
            let edges = 0
            for (let step = 0; step < 72; ++step)
                edges += lit[step] !== lit[(step + 1) % 72] ? 1 : 0
            compare(edges, 2)
            verify(image.red(18, 18) < 30, "nothing inside the ring")
            const turn = findChild(spinner, "turn")
            verify(turn, "the turn")
            compare(turn.duration, 900)
            verify(turn.running, "it turns while shown")
            verify(turn.loops < 0, "without end")
            spinner.visible = false
            verify(!turn.running)
            compare(ring.rotation, 0)
            spinner.visible = true
            verify(turn.running)
            const plain = createTemporaryObject(spinnerMaker, root)
            verify(Qt.colorEqual(plain.color, Theme.accentText))
        }

        function test_markRastersAtItsPixelSize() {
            const mark = createTemporaryObject(markMaker, root, { size: 26 })
            compare(mark.implicitWidth, 26)
            const image = mark.children[0]
            tryCompare(image, "status", Image.Ready)
            compare(image.sourceSize.width, Math.ceil(26 * Screen.devicePixelRatio))
        }

        function test_glowGeometry() {
            const glow = createTemporaryObject(glowMaker, root, { width: 1280, height: 800 })
            const shape = glow.children[0]
            compare(shape.x, -460)
            compare(shape.y, -640)
            compare(shape.width, 2200)
            verify(glow.clip)
            const stops = shape.data[0].fillGradient.stops
            verify(Qt.colorEqual(stops[0].color, Theme.bgGlow))
            compare(stops[1].position, 0.7)
            compare(stops[1].color.a, 0)
            fuzzyCompare(stops[1].color.r, Theme.bgGlow.r, 0.002)
        }
    }
}
