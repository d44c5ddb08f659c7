import QtQuick
import QtTest
import Zorv

// The cards on a real wall: their requests reach the views, picking, the corner buttons, the
// screen's veil, sign, readout and port chips for each state, and the drag that reorders them.
Item {
    id: root
    width: 1000
    height: 700

    Wall {
        id: wall
        anchors.fill: parent
        view: rig.view
        actions: rig.actions
        ownWall: true
    }

    SignalSpy { id: opened; target: wall; signalName: "openedByAClick" }
    SignalSpy { id: portAsks; target: rig.actions; signalName: "portAsked" }
    SignalSpy { id: cardActions; target: rig.actions; signalName: "cardActionAsked" }
    SignalSpy { id: consoleAsks; target: rig.actions; signalName: "consoleAsked" }
    SignalSpy { id: menus; target: rig.actions; signalName: "openAsked" }
    SignalSpy { id: favorites; target: rig.view; signalName: "favoriteAsked" }

    TestCase {
        name: "Cards"
        when: windowShown

        function cardOf(key) {
            const grid = wall.contentItem.children[0]
            for (let i = 0; i < grid.children.length; ++i)
                if (grid.children[i].key === key)
                    return grid.children[i]
            return null
        }

        function order() {
            return rig.view.arrangement.map(k => k.substring(3)).join("")
        }

        function init() {
            for (const spy of [opened, portAsks, cardActions, consoleAsks, menus, favorites])
                spy.clear()
            wall.contentY = 0
        }

        function cleanup() {
            rig.view.columns = 0
            root.width = 1000
        }

        function test_clickAndKeysOpenLarge() {
            rig.fresh(["pc/a", "pc/b"])
            const a = cardOf("pc/a")
            mouseClick(a, a.width / 2, 40)
            compare(rig.view.enlarged, "pc/a")
            verify(a.activeFocus)
            compare(opened.count, 1)
            rig.view.closeEnlarged()
            const b = cardOf("pc/b")
            b.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(rig.view.enlarged, "pc/b")
            compare(opened.count, 1)
            rig.view.closeEnlarged()
            mouseClick(a, a.width / 2, 40, Qt.RightButton)
            compare(rig.view.enlarged, "")
        }

        function test_cornerButtons() {
            rig.fresh(["pc/a"])
            rig.card("pc/a", { openable: true })
            const a = cardOf("pc/a")
            const star = findChild(a, "cardFavorite")
            const door = findChild(a, "cardConsole")
            const tool = findChild(a, "cardActions")
            compare(star.visible, false)
            mouseMove(a, a.width / 2, 60)
            tryCompare(star, "visible", true)
            verify(door.visible && tool.visible)
            compare(door.x, a.width - 71)
            compare(tool.x, a.width - 37)
            mouseClick(star)
            compare(favorites.count, 1)
            compare(favorites.signalArguments[0][0], "pc/a")
            mouseClick(door)
            compare(consoleAsks.count, 1)
            mouseClick(tool)
            compare(menus.count, 1)
            compare(rig.view.enlarged, "")
            // A favourite shows its star with neither pointer nor keyboard on the card.
            rig.favorites(["pc/a"], true)
            wall.forceActiveFocus()
            mouseMove(root, 5, 5)
            tryCompare(door, "visible", false)
            compare(star.visible, true)
            rig.favorites(["pc/a"], false)
            compare(star.visible, false)
        }

        // By the keyboard alone: Tab goes from the card to its star, its console button and its
        // menu button, each staying in sight as the keys go on; the menu keys (Menu, Shift+F10)
        // on the card open its menu, as the menu button does, but not while machines are picked.
        function test_cornerButtonsByTheKeyboard() {
            rig.fresh(["pc/a", "pc/b"])
            rig.card("pc/a", { openable: true, ports: [{ label: "1", hint: "Port 1", shown: true, empty: false }] })
            mouseMove(root, 5, 5)
            const a = cardOf("pc/a")
            const star = findChild(a, "cardFavorite")
            const door = findChild(a, "cardConsole")
            const tool = findChild(a, "cardActions")
            a.forceActiveFocus(Qt.TabFocusReason)
            verify(star.visible && door.visible && tool.visible)
            const stops = []
            for (let i = 0; i < 5 && !cardOf("pc/b").activeFocus; ++i) {
                keyClick(Qt.Key_Tab)
                const at = a.Window.activeFocusItem
                stops.push(at === star ? "star" : at === door ? "console" : at === tool ? "menu"
                         : at === cardOf("pc/b") ? "b" : at && at.objectName === "port" ? "port" : "?")
                verify(star.visible && door.visible && tool.visible || stops[i] === "b", stops.join(" "))
            }
            compare(stops.join(" "), "port star console menu b")
            // Shift+Tab from the menu button goes back through the others, all staying in sight.
            tool.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(door.activeFocus && tool.visible)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(star.activeFocus && door.visible && tool.visible)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            verify(tool.activeFocus)
            keyClick(Qt.Key_Return)
            compare(menus.count, 1)
            compare(menus.signalArguments[0][0], "pc/a")
            // The menu keys on the card, and on a corner button of it.
            a.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Menu)
            compare(menus.count, 2)
            keyClick(Qt.Key_F10, Qt.ShiftModifier)
            compare(menus.count, 3)
            star.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Menu)
            compare(menus.count, 4)
            // F10 alone is not a menu key; nothing opens large either.
            a.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_F10)
            compare(menus.count, 4)
            compare(rig.view.enlarged, "")
            // While picking there is no menu: Menu neither opens it nor picks the card.
            rig.view.selecting = true
            keyClick(Qt.Key_Menu)
            compare(menus.count, 4)
            compare(rig.view.picked, 0)
            rig.view.selecting = false
        }

        function test_picking() {
            rig.fresh(["pc/a", "pc/b"])
            rig.card("pc/a", { ports: [{ label: "1", hint: "Port 1", shown: true, empty: false },
                                      { label: "2", hint: "Port 2", shown: false, empty: false }] })
            rig.view.selecting = true
            const a = cardOf("pc/a")
            const tick = findChild(a, "cardTick")
            verify(tick.visible)
            // A click anywhere, a port chip too, picks the card and nothing else.
            const chip = findChild(a, "port")
            mouseClick(chip)
            compare(rig.view.picked, 1)
            compare(portAsks.count, 0)
            compare(a.picked, true)
            verify(a.activeFocus)
            keyClick(Qt.Key_Space)
            compare(rig.view.picked, 0)
            compare(rig.view.enlarged, "")
            compare(findChild(a, "cardFavorite").visible, false)
        }

        function test_screenForEachState_data() {
            return [
                { tag: "online", status: "online", title: "", sign: "", veil: false, top: "transparent", dot: Theme.ok },
                { tag: "connecting", status: "connecting", title: "Connecting…", sign: "spinner", veil: true, top: "transparent",
                  dot: Theme.warn },
                { tag: "no signal", status: "no_signal", title: "No signal", sign: "system", veil: true, top: Theme.warn,
                  dot: Theme.warn },
                // Off, it counts in no class: neither the line nor the dot says it lost its signal.
                { tag: "powered off", status: "no_signal", off: true, title: "Powered off", sign: "system", veil: true,
                  top: "transparent", dot: Theme.muted },
                { tag: "offline", status: "offline", title: "Offline", sign: "wifiOff", veil: true, top: Theme.bad, dot: Theme.bad },
                { tag: "auth", status: "auth", title: "Login failed", sign: "lock", veil: true, top: Theme.bad, dot: Theme.bad },
                { tag: "busy", status: "busy", title: "In use elsewhere", sign: "eye", veil: true, top: Theme.warn, dot: Theme.warn },
                { tag: "error", status: "error", title: "Problem", sign: "alert", veil: true, top: Theme.bad, dot: Theme.bad },
            ]
        }

        function test_screenForEachState(data) {
            rig.fresh(["pc/a"])
            rig.card("pc/a", { status: data.status, title: data.title, text: data.title === "" ? "" : "Why it is so.",
                               action: data.status === "busy" ? "Show here" : "", poweredOff: data.off === true })
            const a = cardOf("pc/a")
            const veil = findChild(a, "veil")
            compare(veil !== null && veil.visible, data.veil)
            verify(Qt.colorEqual(a.topLine, data.top), "top line " + a.topLine)
            const dot = findChild(a, "cardStateDot")
            verify(Qt.colorEqual(dot.color, data.dot), "dot " + dot.color)
            const spinner = findChild(a, "veilSpinner")
            const sign = findChild(a, "veilSign")
            if (data.sign === "spinner") {
                verify(spinner.visible)
                verify(!sign.visible)
            } else if (data.veil) {
                compare(sign.name, data.sign)
                verify(!spinner.visible)
            }
            const button = findChild(a, "cardAction")
            compare(button !== null && button.visible, data.status === "busy")
            if (data.status === "busy") {
                mouseClick(button)
                compare(cardActions.count, 1)
                compare(rig.view.enlarged, "")
            }
        }

        // A live card or a readout shown as it was last seen says why and how long ago along
        // the screen's foot, over the picture or readout, with no veil and no heading.
        function test_keptNote_data() {
            return [
                { tag: "live", server: {}, ports: [] },
                { tag: "readout", server: { power: "on", tone: "", readings: [], hardware: "", why: "", setupLeft: "" },
                  ports: [] },
                { tag: "ports", server: {}, ports: [{ label: "1", hint: "Port 1", shown: true, empty: false }] },
            ]
        }

        function test_keptNote(data) {
            rig.fresh(["pc/a"])
            const words = "The host was busy. · last seen 40 s ago"
            rig.card("pc/a", { status: "online", title: "", text: words, server: data.server, ports: data.ports })
            const a = cardOf("pc/a")
            let note = null
            tryVerify(() => (note = findChild(a, "keptNote")) !== null && note.height > 0)
            compare(findChild(a, "keptNoteText").text, words)
            compare(findChild(a, "veil"), null)
            const screen = a.children[1]
            verify(note.width > screen.width - 20 && note.width <= screen.width - 16, "width " + note.width)
            const foot = note.parent.y + note.height
            if (data.ports.length > 0) {
                const chips = findChild(a, "port").parent.parent
                verify(foot <= chips.y - 4, "over the chips: " + foot + " against " + chips.y)
            } else {
                compare(foot, screen.height - 8)
            }
            verify(Qt.colorEqual(findChild(a, "cardStateDot").color, Theme.ok))
            verify(a.Accessible.description.indexOf(words) >= 0, a.Accessible.description)
            if (data.server.power !== undefined)
                verify(findChild(a, "serverPanel") !== null)
            // Said no more, it goes.
            rig.card("pc/a", { text: "" })
            tryVerify(() => findChild(a, "keptNote") === null)
        }

        // A Proxmox guest's card with the words its driver makes while its looks tell nothing,
        // on the wall's widest choice of columns and on its narrowest cards.
        function guestRows() {
            const rows = []
            for (const why of ["busy", "refused", "unchecked"]) {
                rows.push({ tag: why + ", three columns", why: why, columns: 3, width: 1000 })
                rows.push({ tag: why + ", narrowest cards", why: why, columns: 4, width: 4 * 240 + 5 * Theme.gap })
            }
            return rows
        }

        function guestCard(data, age) {
            rig.fresh(["pc/a", "pc/b", "pc/c", "pc/d"])
            root.width = data.width
            rig.view.columns = data.columns
            const words = rig.guest("pc/a", data.why, age)
            let a = null
            tryVerify(() => (a = cardOf("pc/a")) !== null && Math.abs(a.width - (data.columns === 4 ? 240 : 317)) < 2,
                      5000, "card width " + (a ? a.width : 0))
            return { card: a, words: words }
        }

        // Kept, the strip along its foot shows all the words, to the age at their end, over its
        // readout, and the card stays green.
        function test_keptGuestSaysAllOfIt_data() {
            return guestRows()
        }

        function test_keptGuestSaysAllOfIt(data) {
            const shown = guestCard(data, data.why === "unchecked" ? 4 : 45)
            const a = shown.card
            const words = shown.words
            verify(words.endsWith(data.why === "unchecked" ? " · last seen just now" : " · last seen 45 s ago"), words)
            verify(words.length > 140, words)
            let note = null
            tryVerify(() => (note = findChild(a, "keptNote")) !== null && note.height > 0)
            const text = findChild(a, "keptNoteText")
            compare(text.text, words)
            compare(text.truncated, false)
            verify(text.lineCount >= 3, "lines " + text.lineCount)
            const screen = a.children[1]
            verify(note.parent.y >= 8, "the strip's top at " + note.parent.y)
            compare(note.parent.y + note.height, screen.height - 8)
            verify(findChild(a, "serverPanel") !== null)
            tryVerify(() => findChild(a, "veil") === null)
            verify(Qt.colorEqual(findChild(a, "cardStateDot").color, Theme.ok))
        }

        // A minute on, a guest whose state is not known now is a problem under its heading and
        // sign, not a connection being made under a spinner; a small card's veil holds its
        // heading alone.
        function test_guestNotKnownIsAProblem_data() {
            return guestRows()
        }

        function test_guestNotKnownIsAProblem(data) {
            const a = guestCard(data, 61).card
            tryVerify(() => findChild(a, "keptNote") === null)
            tryVerify(() => findChild(a, "veil") !== null)
            compare(findChild(a, "veilTitle").text, "Problem")
            const small = data.columns === 4
            compare(findChild(a, "veilSign").visible, !small)
            compare(findChild(a, "veilSign").name, "alert")
            compare(findChild(a, "veilSpinner").visible, false)
            compare(findChild(a, "veilText").visible, !small)
            const why = findChild(a, "veilText").text
            verify(why.indexOf(data.why === "refused" ? "answered about another guest; its answer was not taken"
                                                      : "its state is not known now") >= 0, why)
            verify(Qt.colorEqual(findChild(a, "cardStateDot").color, Theme.classColor("attention", "error")))
        }

        function test_portChips() {
            rig.fresh(["pc/a"])
            rig.card("pc/a", { ports: [{ label: "1", hint: "Port 1 of a: on screen now", shown: true, empty: false },
                                      { label: "2", hint: "Port 2 of a: nothing connected", shown: false, empty: true },
                                      { label: "3", hint: "Port 3 of a: not on screen", shown: false, empty: false },
                                      { label: "4", hint: "Port 4 of a: not on screen", shown: false, empty: false }] })
            const a = cardOf("pc/a")
            const screen = a.children[1]
            const row = findChild(a, "port").parent
            compare(row.children.length, 5)
            const second = row.children[1]
            compare(second.opacity, 0.45)
            compare(second.Accessible.name, "Port 2 of a: nothing connected")
            tryCompare(row.parent, "width", 108)
            compare(row.parent.height, 28)
            compare(row.parent.y + row.parent.height, screen.height - 8)
            mouseClick(second)
            compare(portAsks.count, 1)
            compare(portAsks.signalArguments[0][0], "pc/a")
            compare(portAsks.signalArguments[0][1], 1)
            compare(rig.view.enlarged, "")
        }

        // A long line of what else is known gives way before the name is cut below a readable
        // width, and nothing of the footer runs over its state dot.
        function test_footerKeepsTheName_data() {
            const longLine = "Server A · 1920×1080 · Power unknown · Fingerbot · 48°C"
            return [
                {tag: "two columns, long", columns: 2, meta: longLine, cut: false},
                {tag: "three columns, long", columns: 3, meta: longLine, cut: true},
                {tag: "six columns, long", columns: 6, meta: longLine, cut: true},
                {tag: "three columns, short", columns: 3, meta: "Online", cut: false}
            ]
        }

        function test_footerKeepsTheName(data) {
            rig.fresh(["pc/a", "pc/b", "pc/c", "pc/d", "pc/e", "pc/f"])
            rig.view.columns = data.columns
            for (const key of ["pc/a", "pc/b", "pc/c", "pc/d", "pc/e", "pc/f"])
                rig.card(key, {name: "PiKVM " + key.substring(3), host: "192.168.1.23", meta: data.meta})
            let c = null
            tryVerify(() => (c = cardOf("pc/f")) !== null && c.width > 0)
            const name = findChild(c, "cardName")
            const host = findChild(c, "cardHost")
            const meta = findChild(c, "cardMeta")
            const footer = meta.parent
            tryCompare(name, "text", "PiKVM f")
            const readable = Math.min(name.implicitWidth, 120)
            verify(name.width >= Math.min(readable, footer.width - 58) - 0.5, name.width + " of " + name.implicitWidth)
            compare(meta.truncated, data.cut)
            if (!data.cut)
                compare(meta.width, meta.implicitWidth)
            verify(meta.x >= name.x + Math.min(readable, footer.width - 58) + 22 - 0.5, "meta at " + meta.x)
            verify(name.x + name.width <= meta.x - 14 + 0.5)
            verify(host.x + host.width <= meta.x - 14 + 0.5)
            verify(meta.x + meta.width <= footer.width - 10 + 0.5)
            rig.view.columns = 0
        }

        // A card whose machine's console says its live stream stopped says so over its picture
        // as the console does, with the picture's age, and dims the picture; a heading of its
        // own (the machine went, say) is said instead. Small, it says only that it is not live.
        function test_notLive_data() {
            return [
                { tag: "wide", width: 1000, title: "", says: "Not live", text: "The picture shown is 12 s old: the video stopped coming." },
                { tag: "small", width: 270, title: "", says: "Not live", text: "The picture shown is 12 s old: the video stopped coming." },
                { tag: "under its own heading", width: 1000, title: "Connecting…", says: "Connecting…", text: "Why it is so." },
            ]
        }

        function test_notLive(data) {
            root.width = data.width
            rig.fresh(["pc/a"])
            rig.view.columns = 1
            rig.card("pc/a", { stream: 7, status: data.title === "" ? "online" : "connecting", title: data.title,
                               text: data.title === "" ? "" : "Why it is so.", notLive: 12 })
            const a = cardOf("pc/a")
            const small = data.width < 1000
            tryVerify(() => (a.width <= 252) === small, 1000, "width " + a.width)
            tryVerify(() => findChild(a, "veil") !== null)
            compare(findChild(a, "veilTitle").text, data.says)
            compare(findChild(a, "veilText").text, data.text)
            compare(findChild(a, "veilText").visible, !small)
            compare(findChild(a, "oldVeil").visible, data.title === "")
            compare(a.Accessible.description, data.says + " \u00B7 " + data.text)
            verify(Qt.colorEqual(findChild(a, "cardStateDot").color, data.title === "" ? Theme.ok : Theme.warn))
            // Its age counts up as the console says it; live again, the card is as it was.
            rig.card("pc/a", { notLive: 13 })
            if (data.title === "")
                tryCompare(findChild(a, "veilText"), "text", "The picture shown is 13 s old: the video stopped coming.")
            rig.card("pc/a", { notLive: -1 })
            tryVerify(() => !findChild(a, "oldVeil").visible)
            tryVerify(() => (findChild(a, "veil") !== null) === (data.title !== ""))
            verify(a.Accessible.description.indexOf("Not live") < 0, a.Accessible.description)
        }

        function test_serverReadoutAndOld() {
            rig.fresh(["pc/s"])
            rig.card("pc/s", { server: { power: "off", tone: "", locating: true,
                                         readings: [{ label: "Health", value: "OK", tone: "ok" }],
                                         hardware: "2 × Xeon", why: "", setupLeft: "" },
                               title: "" })
            const s = cardOf("pc/s")
            const panel = findChild(s, "serverPanel")
            verify(panel !== null)
            compare(panel.isOn, false)
            compare(findChild(s, "veil"), null)
            wall.old = true
            verify(findChild(s, "oldVeil").visible)
            wall.old = false
            rig.card("pc/s", { server: {} })
            tryVerify(() => findChild(s, "serverPanel") === null)
        }

        // Six cards in three columns, dragged by their arranging layer: the order the wall
        // asks for by where each is let go.
        function test_dragReorders_data() {
            return [
                { tag: "B after E", from: "b", over: "e", right: true, order: "acdebf" },
                { tag: "B before E", from: "b", over: "e", right: false, order: "acdbef" },
                { tag: "E before B", from: "e", over: "b", right: false, order: "aebcdf" },
                { tag: "E after B", from: "e", over: "b", right: true, order: "abecdf" },
                { tag: "B over itself", from: "b", over: "b", right: true, order: "abcdef" },
                { tag: "B before C", from: "b", over: "c", right: false, order: "abcdef" },
                { tag: "B after A", from: "b", over: "a", right: true, order: "abcdef" },
            ]
        }

        function test_dragReorders(data) {
            rig.fresh(["pc/a", "pc/b", "pc/c", "pc/d", "pc/e", "pc/f"])
            rig.view.columns = 3
            rig.view.arrange()
            verify(rig.view.arranging)
            compare(order(), "abcdef")
            const from = cardOf("pc/" + data.from)
            const over = cardOf("pc/" + data.over)
            const layer = findChild(from, "cardArrange")
            verify(layer.visible)
            tryVerify(() => findChild(from, "placeField") !== null)
            // From an empty corner of the layer to a point inside the target's chosen half.
            const start = layer.mapToItem(wall, 10, 10)
            const target = over.mapToItem(wall, data.right ? over.width * 0.75 : over.width * 0.25, 20)
            mousePress(wall, start.x, start.y)
            mouseMove(wall, start.x + 20, start.y + 20)
            mouseMove(wall, target.x, target.y)
            const label = findChild(wall, "draggedCard")
            verify(label.visible)
            compare(from.beingDragged, true)
            if (data.from !== data.over)
                compare(over.dropMark, data.right ? 1 : -1)
            mouseRelease(wall, target.x, target.y)
            compare(label.visible, false)
            compare(order(), data.order)
            compare(from.beingDragged, false)
            rig.view.stopArranging()
        }

        function test_typedAndSteppedPlaces() {
            rig.fresh(["pc/a", "pc/b", "pc/c"])
            rig.view.arrange()
            const b = cardOf("pc/b")
            mouseClick(findChild(b, "placeLater"))
            compare(order(), "acb")
            tryCompare(b, "place", 3)
            compare(findChild(b, "placeLater").enabled, false)
            const field = findChild(b, "placeField")
            field.forceActiveFocus()
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_Return)
            compare(order(), "bac")
            compare(field.text, "1")
            keyClick(Qt.Key_Minus)
            keyClick(Qt.Key_7)
            compare(field.text, "17")
            keyClick(Qt.Key_Tab)
            compare(field.text, "1")
            compare(order(), "bac")
            rig.view.stopArranging()
        }
    }
}
