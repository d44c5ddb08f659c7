import QtQuick
import QtTest
import Zorv

// The shapes the settings are made of: the note, the section, its introduction and footnote,
// blocks and lines, the list and its rows, and the list of sections; each laid out in a wide and
// a narrow window.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: noteMaker; Note { width: 400 } }
    Component { id: introMaker; Intro {} }
    Component { id: footnoteMaker; Footnote {} }
    Component { id: column; Item {} }
    Component {
        id: sectionMaker
        Section {
            width: root.width
            height: 400
        }
    }
    Component {
        id: buttonsSection
        Section {
            property alias first: first
            width: root.width
            height: 300
            name: "General"
            about: "Short."
            does: [
                Button { id: first; text: "One" },
                Button { text: "Two" }
            ]
        }
    }
    Component {
        id: tallSection
        Section {
            property alias lowButton: lowButton
            property alias topButton: topButton
            property alias headButton: headButton
            width: root.width
            height: 300
            name: "Tall"
            does: Button { id: headButton; text: "Head" }
            Button { id: topButton; text: "Top" }
            Item { width: 10; height: 900 }
            Button { id: lowButton; text: "Low" }
        }
    }
    Component {
        id: blockMaker
        Block {
            property alias one: one
            property alias two: two
            property alias three: three
            Line { id: one; label: "One" }
            Line { id: two; label: "Two" }
            Line { id: three; label: "Three" }
        }
    }
    Component {
        id: lineMaker
        Line {}
    }
    Component {
        id: tickLine
        Line {
            property alias tick: box
            property int flips: 0
            label: "Tick me"
            hint: "A sentence under it."
            Check { id: box; onToggled: parent.parent.flips += 1 }
            Button { text: "Also" }
        }
    }
    Component {
        id: buttonLine
        Line {
            label: "Only a button"
            Button { text: "Press" }
        }
    }
    Component { id: listModel; ListModel {} }
    Component {
        id: listMaker
        Listed {
            id: list
            columns: ["Name", "Address", "Kind"]
            lines: [{ text: 1, under: [1, 1] }, { text: 1, under: [1] }, { text: 2 }]
            doesWidth: 120
            nothing: "Nothing yet."
            delegate: ListRow {
                required property var modelData
                of: list
                cells: [{ text: modelData.name, under: modelData.under, tone: modelData.tone }, { text: "b" }, { text: "c" }]
                Button { text: "Edit"; visible: modelData.shown !== false }
            }
        }
    }
    Component {
        id: longListSection
        Section {
            property alias list: longList
            width: root.width
            height: 500
            name: "Long"
            Listed {
                id: longList
                columns: ["Name"]
                doesWidth: 80
                model: 2000
                delegate: ListRow {
                    required property int modelData
                    of: longList
                    cells: [{ text: "Row " + modelData }]
                    Button { objectName: "rowButton"; text: "Go" }
                }
            }
            Button { objectName: "afterTheList"; text: "After" }
        }
    }
    Component {
        id: sectionListMaker
        SectionList {
            id: sections
            property var said: []
            width: 211
            height: 400
            onChosen: key => { said.push(key); current = key }
        }
    }

    readonly property var oneGroup: [{ title: "", sections: [
        { key: "general", name: "General", icon: "sliders" },
        { key: "video", name: "Video", icon: "zap" },
        { key: "about", name: "About", icon: "info" }] }]
    readonly property var twoGroups: [
        { title: "This PC's wall", sections: [{ key: "kvms", name: "KVMs", icon: "grid" }] },
        { title: "This program", sections: [{ key: "general", name: "General", icon: "sliders" },
                                            { key: "about", name: "About", icon: "info" }] }]

    TestCase {
        name: "SettingsShapes"
        when: windowShown

        function init() {
            root.width = 1000
            tryCompare(root.Window.window, "width", 1000)
        }

        function windowWide(width) {
            root.width = width
            tryCompare(root.Window.window, "width", width)
        }

        function test_noteTone_data() {
            return [
                { tag: "warn", tone: "warn", colour: Theme.warn },
                { tag: "bad", tone: "bad", colour: Theme.bad },
                { tag: "capital", tone: "Bad", colour: Theme.accentText },
                { tag: "none", tone: "", colour: Theme.accentText },
                { tag: "other", tone: "ok", colour: Theme.accentText }
            ]
        }
        function test_noteTone(data) {
            const note = createTemporaryObject(noteMaker, root, { text: "Careful", tone: data.tone })
            compare(Qt.colorEqual(note.children[0].color, data.colour), true)
            compare(note.implicitHeight, note.children[1].implicitHeight + 18)
            compare(note.Accessible.name, "Careful")
        }

        function test_noteCodeAndMarkup() {
            const note = createTemporaryObject(noteMaker, root, { text: "<b>one</b>\ntwo\nthree" })
            const words = note.children[1]
            compare(words.lineCount, 3)
            compare(words.text, "<b>one</b>\ntwo\nthree")
            compare(words.font.pixelSize, Theme.textSize)
            note.code = true
            compare(words.font.family, "Consolas")
            compare(words.font.pixelSize, Theme.smallSize)
            compare(words.wrapMode, Text.WrapAnywhere)
            compare(note.implicitHeight, words.implicitHeight + 18)
        }

        function test_narrowOrWide_data() {
            return [
                { tag: "784 wide", width: 784, narrow: false, pad: 28 },
                { tag: "783 narrow", width: 783, narrow: true, pad: 16 }
            ]
        }
        function test_narrowOrWide(data) {
            windowWide(data.width)
            const section = createTemporaryObject(buttonsSection, root)
            compare(section.narrow, data.narrow)
            compare(section.pad, data.pad)
            const head = findChild(section, "sectionHead")
            const does = findChild(section, "sectionDoes")
            compare(does.height, Theme.controlHeight)
            const name = findChild(section, "sectionName")
            const height = data.narrow ? Math.max(name.height + 28, 56) : 69
            compare(head.height, height)
            compare(does.x, head.width - data.pad - does.width)
            compare(does.y, Math.round((head.height - does.height) / 2))
            compare(findChild(section, "sectionContent").y, head.height)
        }

        function test_sentenceBesideOrUnder() {
            const section = createTemporaryObject(sectionMaker, root, { name: "General" })
            const told = findChild(section, "sectionTold")
            const name = findChild(section, "sectionName")
            const what = told.parent
            compare(what.width, root.width - 56)
            verify(told.beside)
            compare(what.height, name.height)
            // Exactly as long as the room: beside.
            const room = what.width - name.implicitWidth - 14
            let text = "x"
            const metrics = Qt.createQmlObject('import QtQuick; TextMetrics { font.pixelSize: 13; font.family: Application.font.family }', section)
            while (true) {
                metrics.text = text + "x"
                if (metrics.advanceWidth > room)
                    break
                text += "x"
            }
            section.about = text
            metrics.text = text
            verify(told.beside)
            compare(told.x, name.width + 14)
            compare(told.y, name.baselineOffset - told.baselineOffset)
            section.about = text + "xxxx"
            verify(!told.beside)
            compare(told.x, 0)
            compare(told.y, name.height + 3)
            // A name longer than the room ends in an ellipsis.
            section.name = "A very long section name ".repeat(20)
            compare(name.width, what.width)
            verify(name.truncated)
        }

        function test_noteUnderTheContent() {
            const section = createTemporaryObject(tallSection, root)
            const said = findChild(section, "sectionSaid")
            const flick = section.flickable
            verify(!said.visible)
            const bare = flick.contentHeight
            compare(bare, 24 + findChild(section, "sectionContent").contentItem.children[0].height + 28)
            section.asking = "Asking"
            section.problem = "Broke"
            compare(said.text, "Broke")
            compare(said.tone, "bad")
            verify(said.visible)
            compare(flick.contentHeight, bare + 24 + said.height)
            section.problem = ""
            compare(said.text, "Asking")
            compare(said.tone, "")
            section.asking = ""
            verify(!said.visible)
            compare(flick.contentHeight, bare)
        }

        function test_tabBringsIntoSight() {
            const section = createTemporaryObject(tallSection, root)
            const flick = section.flickable
            section.topButton.forceActiveFocus(Qt.TabFocusReason)
            compare(flick.contentY, 0)
            section.lowButton.forceActiveFocus(Qt.TabFocusReason)
            const at = section.lowButton.mapToItem(flick.contentItem, 0, 0).y
            compare(flick.contentY, Math.min(flick.contentHeight - flick.height, at + section.lowButton.height - flick.height + 12))
            section.topButton.forceActiveFocus(Qt.BacktabFocusReason)
            const top = Math.max(0, section.topButton.mapToItem(flick.contentItem, 0, 0).y - 12)
            compare(flick.contentY, top)
            // A click, or the head's own button, scrolls nothing.
            section.lowButton.forceActiveFocus(Qt.MouseFocusReason)
            compare(flick.contentY, top)
            section.headButton.forceActiveFocus(Qt.TabFocusReason)
            compare(flick.contentY, top)
        }

        function test_introAndFootnoteWidths_data() {
            return [{ tag: "1000", width: 1000, text: 640 }, { tag: "500", width: 500, text: 500 }]
        }
        function test_introAndFootnoteWidths(data) {
            const holder = createTemporaryObject(column, root, { width: data.width })
            const intro = createTemporaryObject(introMaker, holder, { text: "<i>words</i>" })
            compare(intro.width, data.text)
            compare(intro.shape, "intro")
            compare(intro.textFormat, Text.PlainText)
            compare(intro.lineHeight, 1.3)
            const note = createTemporaryObject(footnoteMaker, holder, { text: "" })
            compare(note.width, data.width)
            compare(note.children[0].width, data.width)
            compare(note.children[0].height, 1)
            compare(findChild(note, "footnoteText").width, data.text)
            verify(note.children[0].visible)
            compare(createTemporaryObject(introMaker, null).width, 0)
        }

        function test_blockForms() {
            const holder = createTemporaryObject(column, root, { width: 1000 })
            const block = createTemporaryObject(blockMaker, holder)
            const title = findChild(block, "blockTitle")
            const paragraph = findChild(block, "blockText")
            const frame = findChild(block, "blockFrame")
            verify(!title.visible)
            verify(!paragraph.visible)
            verify(frame.parent.visible)
            compare(frame.parent.y, 0)
            compare(frame.parent.height, frame.height + 2)
            // The hairlines: none over the first shown line.
            compare(block.one.children[0].visible, false)
            compare(block.two.children[0].visible, true)
            compare(block.three.children[0].visible, true)
            block.one.visible = false
            tryCompare(block.two.children[0], "visible", false)
            compare(block.three.children[0].visible, true)
            block.title = "look"
            compare(title.font.capitalization, Font.AllUppercase)
            fuzzyCompare(title.font.letterSpacing, 0.9, 0.02)
            tryCompare(frame.parent, "y", title.height + 10)
            block.text = "A paragraph"
            verify(paragraph.visible)
            verify(!frame.parent.visible)
            compare(paragraph.width, 640)
            holder.width = 500
            compare(paragraph.width, 500)
            block.text = ""
            block.two.visible = false
            block.three.visible = false
            tryCompare(frame.parent, "height", 2)
        }

        function test_lineHeights_data() {
            return [
                { tag: "wide", width: 1000, narrow: false },
                { tag: "narrow", width: 700, narrow: true }
            ]
        }
        function test_lineHeights(data) {
            windowWide(data.width)
            const holder = createTemporaryObject(column, root, { width: data.width - 100 })
            const line = createTemporaryObject(lineMaker, holder, { label: "Theme" })
            const label = findChild(line, "lineLabel")
            compare(line.narrow, data.narrow)
            verify(!line.doesSomething)
            if (data.narrow) {
                compare(line.height, 26 + label.height)
                compare(label.parent.y, 13)
            } else {
                compare(line.height, 58)
                compare(label.parent.y, Math.round((58 - label.height) / 2))
            }
            compare(label.parent.x, 18)
            line.value = "x".repeat(200)
            const value = findChild(line, "lineValue")
            tryVerify(() => line.doesSomething)
            compare(value.width, data.narrow ? line.width - 36 : 420)
            compare(value.horizontalAlignment, data.narrow ? Text.AlignLeft : Text.AlignRight)
            compare(value.wrapMode, Text.WrapAnywhere)
            if (!data.narrow)
                compare(label.parent.width, line.width - 36 - 28 - findChild(line, "lineDoes").width)
            line.tone = "warn"
            compare(Qt.colorEqual(label.color, Theme.text), true)
            line.tone = "bad"
            compare(Qt.colorEqual(label.color, Theme.bad), true)
        }

        function test_leftSideIsTheTicksLabel() {
            const holder = createTemporaryObject(column, root, { width: 800 })
            const line = createTemporaryObject(tickLine, holder)
            const left = findChild(line, "lineLeft")
            compare(line.tick, line.tick)
            verify(line.tick !== null)
            compare(left.width, findChild(line, "lineDoes").x - 14)
            compare(left.height, line.height - 1)
            mouseClick(findChild(line, "lineHint"))
            verify(line.tick.checked)
            mouseClick(line, left.width - 2, line.height - 3)
            verify(!line.tick.checked)
            // The 14 pixels before the right-hand side take nothing.
            mouseClick(line, left.width + 7, line.height / 2)
            verify(!line.tick.checked)
            line.tick.enabled = false
            verify(!left.enabled)
            mouseClick(findChild(line, "lineLabel"))
            verify(!line.tick.checked)
            const other = createTemporaryObject(buttonLine, holder)
            compare(other.tick, null)
            verify(!findChild(other, "lineLeft").enabled)
        }

        function test_listWidthsAndHeights_data() {
            return [
                { tag: "wide", width: 1000, narrow: false },
                { tag: "narrow", width: 700, narrow: true }
            ]
        }
        function test_listWidthsAndHeights(data) {
            windowWide(data.width)
            const holder = createTemporaryObject(column, root, { width: 600 })
            const model = createTemporaryObject(listModel, root)
            const list = createTemporaryObject(listMaker, holder, { model: model })
            const head = findChild(list, "listedHead")
            const nothing = findChild(list, "listedNothing")
            verify(nothing.visible)
            verify(!head.visible)
            compare(findChild(list, "listedRows").height, 0)
            compare(list.cellWidth, (600 - 2 - 36 - 144 - 32) / 3)
            compare(list.cellAt(2), 18 + 2 * (list.cellWidth + 16))
            const t = list.textLine
            const s = list.smallLine
            const cells = [t + 2 * (2 + s), t + 2 + s, 2 * t]
            if (data.narrow) {
                compare(list.cellsHeight, cells[0] + cells[1] + cells[2] + 16)
                compare(list.rowHeight, 24 + list.cellsHeight + 8 + Theme.controlHeight)
            } else {
                compare(list.cellsHeight, Math.max(...cells))
                compare(list.rowHeight, 24 + Math.max(list.cellsHeight, Theme.controlHeight))
            }
            model.append({ modelData: { name: "one", under: ["said", "more", "beyond"], tone: ["bad"] } })
            model.append({ modelData: { name: "two ".repeat(60), under: [], tone: "" } })
            tryCompare(list, "made", 2)
            verify(!nothing.visible)
            compare(head.visible, !data.narrow)
            const first = list.rowAt(0)
            const second = list.rowAt(1)
            compare(first.height, list.rowHeight)
            compare(second.y, list.rowHeight)
            compare(first.children[0].visible, false)
            compare(second.children[0].visible, true)
            compare(first.whole, "one\nsaid\nmore\nbeyond\nb\nc")
            const unders = []
            const cell = findChild(first, "rowText").parent
            for (let i = 0; i < cell.children.length; ++i)
                if (cell.children[i].objectName === "rowUnder")
                    unders.push(cell.children[i])
            compare(unders.length, 2)
            compare(Qt.colorEqual(unders[0].color, Theme.bad), true)
            compare(Qt.colorEqual(unders[1].color, Theme.muted), true)
            compare(unders[1].text, "more")
            verify(!first.isCut())
            verify(second.isCut())
            const strip = findChild(first, "rowDoes")
            if (data.narrow) {
                compare(strip.x, 18)
                compare(strip.y, 12 + list.cellsHeight + 8)
            } else {
                compare(strip.x, first.width - 18 - strip.width)
                compare(strip.y, Math.round((first.height - strip.height) / 2))
            }
            verify(first.firstThatTakesAPress() !== null)
        }

        function test_listMakesOnlyWhatIsNearSight() {
            const section = createTemporaryObject(longListSection, root)
            const list = section.list
            compare(list.standsIn, section)
            compare(list.within, section.flickable)
            compare(list.count, 2000)
            tryVerify(() => list.made > 0)
            const near = Math.floor((section.flickable.height + 1000) / list.rowHeight)
            tryVerify(() => list.rowAt(0) !== null)
            verify(list.rowAt(near + 2) === null)
            verify(list.rowAt(1999) === null)
            // The keyboard rests on row 5 while the view goes far down: row 5 stays made.
            const five = list.rowAt(5)
            findChild(five, "rowDoes").children[0].forceActiveFocus(Qt.TabFocusReason)
            const before = list.made
            section.flickable.contentY = 1500 * list.rowHeight
            tryVerify(() => list.rowAt(1500) !== null)
            verify(list.made > before)
            verify(list.rowAt(100) === null)
            compare(list.rowAt(5), five)
            compare(list.keptForTheKeyboard, 5)
            // The keyboard comes to rest elsewhere in the section: row 5 goes.
            findChild(section, "afterTheList").forceActiveFocus(Qt.MouseFocusReason)
            tryVerify(() => list.rowAt(5) === null)
            compare(list.keptForTheKeyboard, -1)
        }

        function test_sectionListLayout() {
            const list = createTemporaryObject(sectionListMaker, root, { groups: twoGroups, current: "general" })
            compare(list.keys, ["kvms", "general", "about"])
            compare(list.entries.length, 5)
            compare(list.entries[0].first, true)
            compare(list.entries[2].first, false)
            const grid = list.children[0].contentItem.children[0]
            verify(list.buttons.general.isCurrent)
            compare(list.buttons.general.focusPolicy, Qt.StrongFocus)
            compare(list.buttons.about.focusPolicy, Qt.ClickFocus)
            compare(list.buttons.kvms.height, 34)
            compare(list.implicitHeight, grid.height + 28)
            // One group: no heading, the first button 14 under the top.
            list.groups = oneGroup
            tryVerify(() => list.buttons.video !== undefined && list.buttons.video.height === 34)
            compare(list.buttons.general.mapToItem(list, 0, 0).y, 14)
            list.inRow = true
            compare(list.implicitHeight, 50)
            compare(list.buttons.general.width, list.buttons.general.implicitWidth)
            list.inRow = false
        }

        function test_sectionListSteps() {
            const list = createTemporaryObject(sectionListMaker, root, { groups: oneGroup, current: "general" })
            list.takeKeyboard(false)
            verify(list.buttons.general.activeFocus)
            verify(!list.buttons.general.visualFocus)
            keyClick(Qt.Key_Up)
            compare(list.current, "about")
            verify(list.buttons.about.activeFocus)
            verify(list.buttons.about.visualFocus)
            keyClick(Qt.Key_Right)
            compare(list.current, "general")
            keyClick(Qt.Key_Down)
            compare(list.current, "video")
            mouseClick(list.buttons.video)
            compare(list.said, ["about", "general", "video", "video"])
            // A current that is no section: counts from the first.
            list.current = "nothing"
            list.step(1)
            compare(list.current, "video")
            list.groups = []
            list.said = []
            list.step(1)
            compare(list.said, [])
            tryCompare(list, "implicitHeight", 28)
        }
    }
}
