import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 1000
    height: 760

    FloatingKeyboard {
        id: keyboard
        visible: false
        control: rig.control
        topLimit: 50
        bottomLimit: 700
    }

    SignalSpy {
        id: asked
        target: keyboard
        signalName: "keysAsked"
    }
    SignalSpy {
        id: tapped
        target: rig.control
        signalName: "keysTapped"
    }

    TestCase {
        name: "FloatingKeyboard"
        when: windowShown

        function key(usage) {
            return findChild(keyboard, "screenKey:" + usage)
        }

        function initTestCase() {
            verify(rig.controlAPiKvm())
        }

        function init() {
            keyboard.visible = true
            asked.clear()
            tapped.clear()
            waitForRendering(keyboard)
        }

        function cleanup() {
            keyboard.visible = false
        }

        // Its first place, the 80 keys in their seven rows with a usage each, and its limits.
        function test_placeAndKeys() {
            compare(keyboard.placed, true)
            compare([keyboard.x, keyboard.y, keyboard.width, keyboard.height], [50, 272, 900, 420])
            const rows = [
                [41, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69],
                [53, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 45, 46, 42],
                [43, 20, 26, 8, 21, 23, 28, 24, 12, 18, 19, 47, 48, 49],
                [57, 4, 22, 7, 9, 10, 11, 13, 14, 15, 51, 52, 40],
                [225, 29, 27, 6, 25, 5, 17, 16, 54, 55, 56, 82],
                [224, 227, 226, 44, 80, 81, 79],
                [73, 76, 74, 77, 75, 78, 70]]
            let all = 0
            for (const row of rows) {
                let left = -1
                const top = key(row[0]).mapToItem(keyboard, 0, 0).y
                for (const usage of row) {
                    const button = key(usage)
                    verify(button !== null, "key " + usage)
                    const at = button.mapToItem(keyboard, 0, 0)
                    compare(at.y, top)
                    verify(at.x > left)
                    left = at.x
                    ++all
                }
            }
            compare(all, 80)
            compare(key(4).text, "A")
            compare(key(53).text, "`")
            compare(key(44).text, "Space")
            verify(key(44).width > key(4).width * 2)

            keyboard.width = 100
            keyboard.height = 5000
            keyboard.clamp()
            compare([keyboard.width, keyboard.height], [300, 634])
            keyboard.x = 900
            keyboard.clamp()
            compare(keyboard.x, 1000 - 300 - 8)
            keyboard.resetPosition()
            compare([keyboard.x, keyboard.y, keyboard.width, keyboard.height], [50, 272, 900, 420])
        }

        // Moved by the arrow keys on its title bar and resized on its corner, within its limits.
        function test_moveAndResize() {
            keyboard.resetPosition()
            const bar = findChild(keyboard, "keyboardDrag")
            bar.forceActiveFocus()
            keyClick(Qt.Key_Left)
            compare(keyboard.x, 30)
            for (let i = 0; i < 5; ++i)
                keyClick(Qt.Key_Left)
            compare(keyboard.x, 8)
            for (let i = 0; i < 20; ++i)
                keyClick(Qt.Key_Up)
            compare(keyboard.y, 58)
            const resize = findChild(keyboard, "keyboardResize")
            resize.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(keyboard.height, 440)
            // Dragged far up and left: no smaller than 300 × 180.
            mousePress(resize, 13, 13)
            mouseMove(resize, -2000, -2000)
            mouseRelease(resize, -2000, -2000)
            compare([keyboard.width, keyboard.height], [300, 180])
            compare(keyboard.x, 8)
            keyboard.resetPosition()
        }

        // Ctrl, Alt, then F2 arrive at the PiKVM as that chord: pressed in order, let go backwards.
        function test_chordReachesThePiKvm() {
            const before = rig.kvmdKeys().length
            mouseClick(key(224))
            mouseClick(key(226))
            compare(keyboard.modifiers, [224, 226])
            verify(key(224).checked && key(226).checked)
            compare(tapped.count, 0)
            mouseClick(key(59))
            compare(keyboard.modifiers, [])
            verify(!key(224).checked && !key(226).checked)
            compare(tapped.count, 1)
            compare(tapped.signalArguments[0][0], [224, 226, 59])
            tryVerify(() => rig.kvmdKeys().length >= before + 6, 10000)
            compare(rig.kvmdKeys().slice(before),
                    ["+ControlLeft", "+AltLeft", "+F2", "-F2", "-AltLeft", "-ControlLeft"])
        }

        function test_chords_data() {
            return [
                {tag: "ctrl alt delete", keys: [224, 226, 76], asks: "ctrlAltDel"},
                {tag: "alt ctrl delete", keys: [226, 224, 76], asks: "ctrlAltDel"},
                {tag: "shift ctrl alt delete", keys: [225, 224, 226, 76], asks: "ctrlAltDel"},
                {tag: "ctrl delete", keys: [224, 76], asks: ""},
                {tag: "delete", keys: [76], asks: ""},
                {tag: "alt f4", keys: [226, 61], asks: "altF4"},
                {tag: "win alt f4", keys: [227, 226, 61], asks: "altF4"},
                {tag: "ctrl alt f4", keys: [224, 226, 61], asks: ""},
                {tag: "shift a", keys: [225, 4], asks: ""},
            ]
        }
        function test_chords(data) {
            for (const usage of data.keys)
                keyboard.press(usage)
            compare(keyboard.modifiers, [])
            if (data.asks !== "") {
                compare(asked.count, 1)
                compare(asked.signalArguments[0][0], data.asks)
                compare(asked.signalArguments[0][1], data.keys)
                compare(tapped.count, 0)
            } else {
                compare(asked.count, 0)
                compare(tapped.count, 1)
                compare(tapped.signalArguments[0][0], data.keys)
            }
        }

        // Armed modifiers go with the panel's closing, with the control's reset, and by a second
        // press; nothing is sent while they are armed.
        function test_modifiersLetGo() {
            keyboard.press(224)
            keyboard.press(225)
            mouseClick(key(224))
            compare(keyboard.modifiers, [225])
            verify(!key(224).checked)
            verify(key(225).checked)
            keyboard.visible = false
            compare(keyboard.modifiers, [])
            keyboard.visible = true
            keyboard.press(225)
            rig.control.inputReset()
            compare(keyboard.modifiers, [])
            keyboard.press(5)
            compare(tapped.signalArguments[0][0], [5])
            keyboard.press(226)
            keyboard.visible = false
            keyboard.press(4)
            compare(tapped.count, 1)
            compare(keyboard.modifiers, [])
        }

        // Chords at a real VNC server's display, and nothing held there afterwards.
        function test_chordReachesAnXvnc() {
            verify(rig.controlAnXvnc())
            mouseClick(key(224))
            mouseClick(key(226))
            mouseClick(key(23))
            mouseClick(key(225))
            mouseClick(key(4))
            tryVerify(() => rig.xvncKeys().length >= 10, 10000)
            compare(rig.xvncKeys(), ["+Control_L", "+Alt_L", "+t", "-t", "-Alt_L", "-Control_L",
                                     "+Shift_L", "+a", "-a", "-Shift_L"])
            verify(!rig.xvncHoldsAKey())
            verify(rig.controlAPiKvm())
        }

        // Once control ends every key is disabled and nothing more is sent; every key the
        // machine had down was let go.
        function test_controlEnds() {
            keyboard.press(224)
            verify(rig.giveBack())
            compare(keyboard.modifiers, [])
            verify(!key(4).enabled)
            keyboard.press(4)
            compare(tapped.count, 0)
            const keys = rig.kvmdKeys()
            for (const name of new Set(keys.map(said => said.substring(1))))
                compare(keys.filter(said => said === "+" + name).length, keys.filter(said => said === "-" + name).length)
            verify(rig.controlAPiKvm())
        }
    }
}
