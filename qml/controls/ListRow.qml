import QtQuick
import Zorv

// One row of a settings list: a cell for each of its list's columns, each a text with what is
// said under it, and at its right end what one does to the row. Every cell has exactly its
// column's lines, so a row is as high as every other whatever it says; what is cut is whole in
// `whole`, the row's tooltip and its name for a reader of the screen.
Item {
    id: row

    // The list it is a row of (a Listed).
    required property Item of
    required property int index
    property var cells: []
    default property alias does: strip.children
    readonly property string shape: "row"
    readonly property string whole: {
        const said = []
        for (let i = 0; i < cells.length; ++i) {
            const cell = cells[i] || {}
            said.push(cell.text === undefined || cell.text === null ? "" : String(cell.text))
            const under = cell.under || []
            for (let n = 0; n < under.length; ++n)
                said.push(under[n] === undefined || under[n] === null ? "" : String(under[n]))
        }
        return said.filter(text => text !== "").join("\n")
    }

    // Whether some text of the row is cut where it stands.
    function isCut() {
        const cut = item => {
            if (item.truncated === true)
                return true
            for (let i = 0; i < item.children.length; ++i) {
                if (cut(item.children[i]))
                    return true
            }
            return false
        }
        for (let i = 0; i < grid.children.length; ++i) {
            if (cut(grid.children[i]))
                return true
        }
        return false
    }
    // The first control of the row that takes a press: shown, enabled and on the Tab's way.
    function firstThatTakesAPress() {
        for (let i = 0; i < strip.children.length; ++i) {
            const control = strip.children[i]
            if (control.visible && control.enabled && control.activeFocusOnTab !== false)
                return control
        }
        return null
    }

    x: 0
    y: index * of.rowHeight
    width: of.width - 2
    height: of.rowHeight

    Accessible.role: Accessible.Row
    Accessible.name: whole

    Component.onCompleted: of.made += 1

    Rectangle {
        width: row.width
        height: 1
        color: Theme.line
        visible: row.index > 0
    }

    HoverHandler {
        objectName: "rowPointer"
        onHoveredChanged: row.of.pointerOn(row, hovered)
    }

    Grid {
        id: grid
        x: 18
        y: 12
        columns: row.of.narrow ? 1 : Math.max(1, row.cells.length)
        columnSpacing: 16
        rowSpacing: 8

        Repeater {
            model: row.cells.length

            Column {
                id: cell

                required property int index
                readonly property var given: row.cells[index] || {}
                readonly property var counts: row.of.linesOf(index)
                readonly property var under: given.under || []

                width: row.of.narrow ? row.width - 36 : row.of.cellWidth
                height: row.of.cellHeight(index)
                spacing: 2

                Text {
                    objectName: "rowText"
                    width: cell.width
                    height: cell.counts.text * row.of.textLine
                    textFormat: Text.PlainText
                    text: cell.given.text === undefined || cell.given.text === null ? "" : cell.given.text
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.Wrap
                    maximumLineCount: cell.counts.text
                    elide: Text.ElideRight
                }

                Repeater {
                    model: cell.counts.under

                    Text {
                        required property int index
                        required property int modelData
                        readonly property var tone: Array.isArray(cell.given.tone) ? cell.given.tone[index] : cell.given.tone

                        objectName: "rowUnder"
                        width: cell.width
                        height: modelData * row.of.smallLine
                        textFormat: Text.PlainText
                        text: cell.under[index] === undefined || cell.under[index] === null ? "" : cell.under[index]
                        color: tone === "bad" ? Theme.bad : Theme.muted
                        font.family: Application.font.family
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.Wrap
                        maximumLineCount: modelData
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    Row {
        id: strip
        objectName: "rowDoes"
        x: row.of.narrow ? 18 : row.width - 18 - width
        y: row.of.narrow ? 12 + row.of.cellsHeight + 8 : Math.round((row.height - height) / 2)
        spacing: 8
    }
}
