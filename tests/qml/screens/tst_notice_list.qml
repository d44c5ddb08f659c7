import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 900
    height: 700

    NoticeList {
        id: list
        objectName: "notices"
        notices: rig.actions.notices
    }

    TestCase {
        name: "NoticeList"
        when: windowShown

        function init() {
            rig.fresh([])
        }

        function rows() {
            const found = []
            for (let i = 0; i < list.children.length; ++i) {
                if (list.children[i].objectName === "notice")
                    found.push(list.children[i])
            }
            return found
        }

        function test_newestLowestInTheCorner() {
            tryCompare(list, "height", 0)
            rig.tell("ok", "first")
            rig.tell("error", "second")
            rig.tell("working", "a: Open console…")
            tryCompare(list, "height", rows()[0].height * 3 + 16)
            compare(list.width, 400)
            compare(list.x, root.width - 400 - 16)
            compare(list.y + list.height, root.height - 16)
            const all = rows()
            verify(all[0].y < all[2].y)
            verify(all[0].height >= 38)
            compare(all[2].Accessible.name, "a: Open console…")
        }

        function test_fingerprintOnLinesOfItsOwn() {
            const pairs = []
            for (let i = 0; i < 32; ++i)
                pairs.push("AB")
            const print = pairs.join(":")
            rig.tell("info", "Its fingerprint " + print + ".")
            tryCompare(list, "height", rows()[0].height + 0)
            const drawn = rows()[0].drawn.split("\n")
            compare(drawn.length, 5)
            compare(drawn[0], "Its fingerprint")
            compare(drawn[1], pairs.slice(0, 8).join(":"))
            compare(drawn[4], pairs.slice(24).join(":") + ".")
            rig.tell("info", "lower " + print.toLowerCase())
            tryVerify(() => rows().length === 2)
            compare(rows()[1].drawn.split("\n").length, 1)
        }
    }
}
