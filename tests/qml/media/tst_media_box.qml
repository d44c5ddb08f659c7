import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 1280
    height: 800

    MediaBox {
        id: box
        objectName: "mediaBox"
        actions: rig.actions
    }

    TestCase {
        name: "MediaBox"
        when: windowShown

        function initTestCase() {
            verify(rig.start(), "the fake kvmd and the wall came up")
        }

        function init() {
            rig.fresh({"a.iso": 700000, "b.iso": 900000})
            tryCompare(box, "opened", true)
            tryVerify(() => part("mediaNow").text === "Nothing is mounted.", 30000)
            // A frame asked for: with nothing changed since the last one, none would come.
            box.contentItem.Window.window.update()
            waitForRendering(box.contentItem)
        }

        function cleanup() {
            box.media.close()
            tryCompare(box, "opened", false)
        }

        function part(name) {
            return findChild(box.contentItem, name)
        }
        function asked(name) {
            return findChild(question.contentItem, name)
        }
        readonly property var question: findChild(box.contentItem, "mediaQuestion")
        function rowNamed(name) {
            const list = part("mediaList")
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                const row = list.itemAtIndex(i)
                if (row && findChild(row, "mediaImage").text === name)
                    return findChild(row, "mediaPick")
            }
            return null
        }
        function waitDone() {
            tryVerify(() => !box.media.busy, 30000)
        }

        function test_sizeAndPlaces() {
            compare(box.width, 680)
            compare(box.height, 620)
            const inside = part("mediaWhere").parent.parent.parent
            compare(inside.width, 644)
            compare(inside.height, 528)
            compare(part("mediaWhere").text.indexOf("On the KVM's own storage"), 0)
            compare(part("mediaList").count, 2)
            verify(!part("mediaNothing").visible)
            verify(part("mediaUpload").enabled)
            verify(part("mediaMount").enabled) // it says to pick an image
            verify(!part("mediaDelete").enabled)
            verify(!part("mediaUnmount").enabled)
            // No button moves when another one is enabled.
            const mountAt = part("mediaMount").mapToItem(null, 0, 0)
            mouseClick(rowNamed("a.iso"))
            verify(part("mediaMount").enabled)
            compare(part("mediaMount").mapToItem(null, 0, 0), mountAt)
            verify(part("mediaFoot").text.indexOf("One image at a time.") > 0)
        }

        // Mount with no image picked asks nothing and says what to do.
        function test_mountBeforeAnImageIsPicked() {
            mouseClick(part("mediaMount"))
            tryCompare(part("mediaSaid"), "text", "Pick the image to mount in the list first.")
            verify(!question.opened)
            mouseClick(rowNamed("a.iso"))
            // The pick answers what the line asked for: it asks no more.
            compare(part("mediaSaid").text, "")
            mouseClick(part("mediaMount"))
            tryCompare(question, "opened", true)
            compare(question.title, "Mount a.iso")
            mouseClick(asked("mediaNo"))
            tryCompare(question, "opened", false)
        }

        // A button whose file box or question came over it does not keep the look of the
        // button under the pointer: once the question is answered, with the pointer where its
        // answer was, it looks so again only when the pointer is on it.
        function test_noHoverLeftUnderTheQuestion_data() {
            return [
                { tag: "Upload…, its file chosen", button: "mediaUpload", title: "Upload chosen.iso" },
                { tag: "Unmount", button: "mediaUnmount", title: "Unmount b.iso" },
            ]
        }

        function test_noHoverLeftUnderTheQuestion(data) {
            if (data.button === "mediaUnmount") {
                mouseClick(rowNamed("b.iso"))
                mouseClick(part("mediaMount"))
                tryCompare(question, "opened", true)
                mouseClick(asked("mediaYes"))
                waitDone()
                tryVerify(() => part("mediaNow").text.indexOf("b.iso") === 0, 30000)
            }
            rig.choose("chosen.iso", 1000)
            const button = part(data.button)
            tryCompare(button, "enabled", true)
            mouseMove(button, button.width / 2, button.height / 2)
            tryCompare(button, "hovered", true)
            tryCompare(button.background, "color", Theme.hover)
            mouseClick(button)
            tryCompare(question, "opened", true, 30000)
            compare(question.title, data.title)
            waitForRendering(question.contentItem)
            // Under the question the button does not look as if under the pointer.
            tryCompare(button.background, "color", Theme.panel)
            const answer = asked("mediaNo")
            const at = answer.mapToItem(button, answer.width / 2, answer.height / 2)
            verify(!button.contains(at), "the answer lies over the button")
            mouseClick(answer)
            tryCompare(question, "opened", false)
            waitForRendering(box.contentItem)
            wait(100)
            tryCompare(button.background, "color", Theme.panel)
            // On the button again, it looks so; off it, not.
            mouseMove(button, button.width / 3, button.height / 2)
            tryCompare(button.background, "color", Theme.hover)
            mouseMove(part("mediaWhere"), 2, 2)
            tryCompare(button.background, "color", Theme.panel)
            if (data.button === "mediaUnmount") {
                mouseClick(button)
                tryCompare(question, "opened", true)
                mouseClick(asked("mediaYes"))
                waitDone()
                tryCompare(part("mediaNow"), "text", "Nothing is mounted.", 30000)
            }
        }

        // A restart is offered as the board allows it: while the board's light says off and
        // the screen shows a picture, whether the machine is on is not known and the KVM would
        // refuse its press; the line then says so and its box is drawn as one that takes no
        // tick. With the light on, the box takes a tick and the line says what a restart does.
        function test_restartAsTheBoardAllows_data() {
            return [
                { tag: "power not known", power: false },
                { tag: "power on", power: true },
            ]
        }

        function test_restartAsTheBoardAllows(data) {
            verify(rig.powerLight(data.power), "the wall looked at the board anew")
            box.media.close()
            tryCompare(box, "opened", false)
            rig.fresh({"a.iso": 700000})
            tryCompare(box, "opened", true)
            tryVerify(() => part("mediaNow").text === "Nothing is mounted.", 30000)
            const restart = part("mediaRestart")
            compare(restart.enabled, data.power)
            compare(restart.opacity, data.power ? 1 : 0.5)
            compare(part("mediaRestartHint").text, data.power
                    ? Words.mediaRestartItNowHint
                    : "Its KVM cannot restart it now: restart it yourself after the mount.")
            mouseClick(restart)
            compare(box.media.restart, data.power)
            verify(rig.powerLight(false), "the board is as the other tests expect")
        }

        // On a storage with no image Mount still answers the press, and says why nothing is
        // mounted.
        function test_mountOnAnEmptyStorage() {
            box.media.close()
            tryCompare(box, "opened", false)
            rig.fresh({})
            tryCompare(box, "opened", true)
            tryVerify(() => part("mediaNow").text === "Nothing is mounted.", 30000)
            tryCompare(part("mediaNothing"), "visible", true)
            compare(part("mediaMount").enabled, true)
            mouseClick(part("mediaMount"))
            tryCompare(part("mediaSaid"), "text", "There is no image here to mount: upload one first.")
            verify(!question.opened)
        }

        // What the said line cuts short at its second line is shown whole where the pointer
        // rests on it.
        function test_theSaidLineWhole() {
            const name = "a-long-name-".repeat(15) + "end.iso"
            box.media.close()
            tryCompare(box, "opened", false)
            rig.fresh({ [name]: 700000 })
            tryCompare(box, "opened", true)
            tryVerify(() => part("mediaNow").text === "Nothing is mounted.", 30000)
            mouseClick(rowNamed(name))
            mouseClick(part("mediaMount"))
            tryCompare(question, "opened", true)
            mouseClick(asked("mediaYes"))
            tryCompare(question, "opened", false)
            waitDone()
            tryCompare(part("mediaSaid"), "text", "Mount " + name + ": done.", 30000)
            waitForRendering(box.contentItem)
            verify(part("mediaSaid").truncated)
            const whole = findChild(part("mediaSaid"), "mediaSaidWhole")
            verify(whole !== null)
            compare(whole.opened, false)
            mouseMove(part("mediaSaid"), 20, part("mediaSaid").height / 2)
            tryCompare(whole, "opened", true)
            compare(whole.text, "Mount " + name + ": done.")
            mouseMove(part("mediaWhere"), 5, 5)
            tryCompare(whole, "opened", false)
            mouseClick(part("mediaUnmount"))
            tryCompare(question, "opened", true)
            mouseClick(asked("mediaYes"))
            waitDone()
        }

        // Tab, or Shift+Tab, until the keyboard is on that part of the box; false where it
        // comes round without reaching it.
        function tabTo(name, back) {
            for (let i = 0; i < 20; ++i) {
                if (part(name).activeFocus)
                    return true
                keyClick(Qt.Key_Tab, back ? Qt.ShiftModifier : Qt.NoModifier)
            }
            return part(name).activeFocus
        }
        function pickedName() {
            const picked = box.media.images.filter(image => image.picked)
            return picked.length === 1 ? picked[0].name : ""
        }

        // The same by the keyboard alone: Tab comes to the list of images, where the arrows
        // pick one, Return presses Mount, and in its question Return on Cancel (where the
        // keyboard starts) says no, Enter on the yes mounts.
        function test_mountByTheKeyboard() {
            const mounts = () => rig.log().filter(line => line.indexOf("set_params") >= 0).length
            const before = mounts()
            verify(tabTo("mediaList"), "Tab comes to the list of images")
            const keysHere = () => {
                const list = part("mediaList")
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row && findChild(row, "mediaKeysHere").visible)
                        return findChild(row, "mediaImage").text
                }
                return ""
            }
            // Before a pick the keys stand on the first row; Down picks it, Down again the next,
            // Up comes back, End goes to the last.
            compare(pickedName(), "")
            compare(keysHere(), "a.iso")
            keyClick(Qt.Key_Down)
            compare(pickedName(), "a.iso")
            keyClick(Qt.Key_Down)
            compare(pickedName(), "b.iso")
            keyClick(Qt.Key_Down)
            compare(pickedName(), "b.iso")
            keyClick(Qt.Key_Up)
            compare(pickedName(), "a.iso")
            keyClick(Qt.Key_End)
            compare(pickedName(), "b.iso")
            compare(keysHere(), "b.iso")
            verify(part("mediaList").activeFocus, "the keys stay in the list as the pick moves")
            verify(tabTo("mediaMount", true), "Shift+Tab comes back to Mount")
            compare(keysHere(), "")
            tryCompare(part("mediaMount"), "enabled", true)
            for (const yes of [false, true]) {
                verify(part("mediaMount").activeFocus)
                keyClick(Qt.Key_Return)
                tryCompare(question, "opened", true)
                compare(question.title, "Mount b.iso")
                tryVerify(() => asked("mediaNo").activeFocus)
                if (yes) {
                    keyClick(Qt.Key_Tab)
                    verify(asked("mediaYes").activeFocus)
                }
                keyClick(yes ? Qt.Key_Enter : Qt.Key_Return)
                tryCompare(question, "opened", false)
                verify(box.opened)
                waitDone()
                compare(mounts(), before + (yes ? 1 : 0))
            }
            tryVerify(() => part("mediaNow").text.indexOf("b.iso") === 0, 30000)
        }

        // In a list longer than its frame, the row the keys pick comes into sight, and stays
        // so as the pick moves.
        function test_aLongListByTheKeyboard() {
            const images = {}
            for (let i = 10; i < 30; ++i)
                images["image-" + i + ".iso"] = 1000 + i
            box.media.close()
            tryCompare(box, "opened", false)
            rig.fresh(images)
            tryCompare(box, "opened", true)
            tryVerify(() => part("mediaNow").text === "Nothing is mounted.", 30000)
            const list = part("mediaList")
            compare(list.count, 20)
            verify(list.contentHeight > list.height + 48, "the list scrolls")
            verify(tabTo("mediaList"))
            const inSight = name => {
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row && findChild(row, "mediaImage").text === name)
                        return row.y >= list.contentY - 0.5 && row.y + row.height <= list.contentY + list.height + 0.5
                }
                return false
            }
            keyClick(Qt.Key_End)
            compare(pickedName(), "image-29.iso")
            verify(inSight("image-29.iso"), "the last row is in sight")
            keyClick(Qt.Key_PageUp)
            verify(pickedName() !== "image-29.iso" && inSight(pickedName()), pickedName() + " in sight")
            keyClick(Qt.Key_Home)
            compare(pickedName(), "image-10.iso")
            verify(inSight("image-10.iso"))
            for (let i = 0; i < 12; ++i)
                keyClick(Qt.Key_Down)
            compare(pickedName(), "image-22.iso")
            verify(inSight("image-22.iso"))
        }

        // Mounted as a CD and unmounted through the box and its question.
        function test_mountAndUnmount() {
            mouseClick(rowNamed("b.iso"))
            tryCompare(part("mediaMount"), "enabled", true)
            mouseClick(part("mediaMount"))
            tryCompare(question, "opened", true)
            waitForRendering(question.contentItem)
            compare(question.title, "Mount b.iso")
            compare(asked("mediaQuestionText").text,
                    "Desk gets b.iso in its CD-ROM drive, read-only, and nothing else is done: pick the KVM's drive in its boot menu at its next start.")
            compare(asked("mediaYes").text, "Mount")
            compare(asked("mediaYes").primary, true)
            tryVerify(() => asked("mediaNo").activeFocus)
            mouseClick(asked("mediaYes"))
            tryCompare(question, "opened", false)
            waitDone()
            tryVerify(() => part("mediaNow").text.indexOf("b.iso") === 0, 30000)
            compare(part("mediaSaid").text, "Mount b.iso: done.")
            verify(rig.log().some(line => line.indexOf("set_params") >= 0 && line.indexOf("cdrom=1") >= 0))

            mouseClick(part("mediaUnmount"))
            tryCompare(question, "opened", true)
            compare(question.title, "Unmount b.iso")
            compare(asked("mediaYes").danger, true)
            mouseClick(asked("mediaYes"))
            waitDone()
            tryCompare(part("mediaNow"), "text", "Nothing is mounted.", 30000)
        }

        // An image chosen on this computer is uploaded whole, then deleted.
        function test_uploadThenDelete() {
            rig.choose("chosen.iso", 3 * 1048576 + 5)
            mouseClick(part("mediaUpload"))
            tryCompare(question, "opened", true, 30000)
            compare(question.title, "Upload chosen.iso")
            compare(asked("mediaYes").text, "Upload")
            mouseClick(asked("mediaYes"))
            waitDone()
            compare(rig.received("chosen.iso"), 3 * 1048576 + 5)
            tryVerify(() => rowNamed("chosen.iso") !== null, 30000)
            verify(part("mediaSaid").text.indexOf("chosen.iso is on the KVM, SHA-256 ") === 0)

            mouseClick(rowNamed("chosen.iso"))
            tryCompare(part("mediaDelete"), "enabled", true)
            mouseClick(part("mediaDelete"))
            tryCompare(question, "opened", true)
            mouseClick(asked("mediaYes"))
            waitDone()
            tryVerify(() => rowNamed("chosen.iso") === null, 30000)
            verify(rig.images()["chosen.iso"] === undefined)
        }

        // While busy nothing in the box takes a click, Esc does not close it, its cross does and
        // stops the upload.
        function test_busyHoldsStill() {
            rig.pauseAt(1048576)
            rig.choose("held.iso", 4 * 1048576)
            mouseClick(part("mediaUpload"))
            tryCompare(question, "opened", true, 30000)
            mouseClick(asked("mediaYes"))
            tryCompare(box.media, "busy", true)
            tryVerify(() => part("mediaSaid").text.indexOf("Uploading held.iso") === 0)
            verify(!part("mediaUpload").parent.parent.parent.enabled)
            keyClick(Qt.Key_Escape)
            verify(box.opened)
            mouseClick(findChild(box.header, "closeBox"))
            tryCompare(box, "opened", false)
            compare(box.media.opened, false)
            rig.resume()
            tryVerify(() => rig.images()["held.iso"] === undefined, 30000)
        }

        // Esc on the question answers no; the cancel of the chooser leaves the line alone.
        function test_questionAnsweredNo() {
            rig.choose("", 0)
            mouseClick(part("mediaUpload"))
            compare(question.opened, false)
            mouseClick(rowNamed("a.iso"))
            mouseClick(part("mediaDelete"))
            tryCompare(question, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(question, "opened", false)
            compare(Object.keys(box.media.question).length, 0)
            verify(box.opened)
            verify(rig.images()["a.iso"] !== undefined)
        }
    }
}
