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

        // An icon that is not shown (in a closed box, say) makes its lines only once it is, and
        // keeps them when hidden again.
        function test_iconMakesItsLinesWhenFirstShown() {
            const ground = createTemporaryObject(pad, root, { visible: false })
            const icon = createTemporaryObject(iconMaker, ground, { name: "check", size: 24, color: "white" })
            const lines = icon.children[0]
            compare(lines.item, null)
            ground.visible = true
            verify(lines.item !== null)
            waitForRendering(ground)
            verify(inked(grabImage(ground), 24) > 8)
            ground.visible = false
            verify(lines.item !== null)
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

        function test_spinner() {
            const spinner = createTemporaryObject(spinnerMaker, root, { size: 18 })
            compare(spinner.implicitWidth, 18)
            const ring = spinner.children[0]
            compare(ring.width, 18)
            const arc = ring.data[0].pathElements[0]
            compare(arc.centerX, 9)
            compare(arc.radiusX, 8)
            compare(arc.sweepAngle, 270)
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
            verify(Qt.colorEqual(spinner.color, Theme.accentText))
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
