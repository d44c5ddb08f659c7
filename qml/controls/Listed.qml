import QtQuick
import QtQml.Models
import Zorv

// A list of a settings section: a small heading, then a frame with a head naming the columns
// and one row for each entry of the model, with what one does to it at the row's right end;
// or, while there is nothing, one sentence saying so. Every row has one height fixed by the
// columns' lines, so the list knows its height without making its rows, and it makes only
// those near what is in sight in the view that scrolls it, and the one the keyboard rests in.
Column {
    id: list

    property string title
    property var columns: []
    property var lines: []
    property real doesWidth: 0
    property string nothing
    property var model
    property Component delegate
    readonly property int count: rowsModel.items.count
    property Flickable within: null
    property bool looked: false
    property int made: 0
    property bool making: false
    property bool madeAnew: true
    property point madeFromTo: Qt.point(0, -1)
    property int keptForTheKeyboard: -1
    property Item keyboardsRow: null
    property Item standsIn: null
    readonly property string shape: "listed"
    readonly property bool narrow: {
        const shown = Window.window ? Window.window.width : 0
        return shown > 0 && shown < Theme.narrowWindow
    }
    readonly property int columnCount: Math.max(1, columns.length)
    readonly property real cellWidth: {
        const room = doesWidth > 0 ? doesWidth + 24 : 0
        return Math.max(40, (width - 2 - 36 - room - 16 * Math.max(0, columns.length - 1)) / columnCount)
    }
    readonly property real textLine: Math.ceil(textFont.lineSpacing)
    readonly property real smallLine: Math.ceil(smallFont.lineSpacing)
    readonly property real cellsHeight: {
        let sum = 0
        let most = 0
        for (let c = 0; c < columnCount; ++c) {
            const h = cellHeight(c)
            sum += h
            most = Math.max(most, h)
        }
        return narrow ? sum + 8 * (columnCount - 1) : most
    }
    readonly property real rowHeight: {
        const buttons = doesWidth > 0 ? Theme.controlHeight : 0
        if (narrow)
            return 24 + cellsHeight + (doesWidth > 0 ? 8 + buttons : 0)
        return 24 + Math.max(cellsHeight, buttons)
    }

    // A row of a settings list; told by its shape, since a row names its list's type.
    function isRow(item) {
        return item !== null && item.shape === "row"
    }
    function cellAt(index) {
        return 18 + index * (cellWidth + 16)
    }
    function linesOf(column) {
        const given = lines[column]
        return {
            text: given && given.text !== undefined ? given.text : 1,
            under: given && given.under !== undefined ? given.under : []
        }
    }
    function cellHeight(column) {
        const of = linesOf(column)
        let h = of.text * textLine
        for (let i = 0; i < of.under.length; ++i)
            h += 2 + of.under[i] * smallLine
        return h
    }
    function rowAt(index) {
        for (let i = 0; i < rows.children.length; ++i) {
            const row = rows.children[i]
            if (isRow(row) && row.index === index)
                return row
        }
        return null
    }
    function rowWhere(test) {
        let found = null
        for (let i = 0; i < rows.children.length; ++i) {
            const row = rows.children[i]
            if (isRow(row) && (found === null || row.index < found.index) && test(row))
                found = row
        }
        return found
    }
    function keyboardCameToRest() {
        const whole = standsIn !== null ? standsIn : list
        const window = list.Window.window
        let row = null
        for (let at = window ? window.activeFocusItem : null; at !== null; at = at.parent) {
            if (row === null && isRow(at))
                row = at
            if (at === whole) {
                keyboardsRow = row !== null && row.of === list ? row : null
                return
            }
        }
    }
    function makeWhatIsInSight(anew) {
        if (anew)
            madeAnew = true
        if (making)
            return
        making = true
        Qt.callLater(list.makePass)
    }
    function pointerOn(row, on) {
        if (on) {
            tip.close()
            rest.row = row
            rest.restart()
        } else if (rest.row === row) {
            rest.stop()
            rest.row = null
            tip.close()
        }
    }

    // One making pass: the rows of the range and the keyboard's are made, the others let go.
    function makePass() {
        making = false
        const all = count
        const from = Math.min(rows.first, all)
        const to = Math.min(rows.last, all - 1)
        const keep = keyboardsRow !== null ? keyboardsRow.index : -1
        const wasAnew = madeAnew
        const was = wasAnew ? Qt.point(0, all - 1) : madeFromTo
        madeAnew = false
        const drop = (a, b) => {
            if (b >= a && a < all)
                rowsModel.items.removeGroups(a, Math.min(b, all - 1) - a + 1, "inSight")
        }
        const dropAllButKeyboards = (a, b) => {
            if (keep >= a && keep <= b) {
                drop(a, keep - 1)
                drop(keep + 1, b)
            } else {
                drop(a, b)
            }
        }
        dropAllButKeyboards(was.x, Math.min(was.y, from - 1))
        dropAllButKeyboards(Math.max(was.x, to + 1), was.y)
        if (!wasAnew && keptForTheKeyboard >= 0 && keptForTheKeyboard !== keep
                && (keptForTheKeyboard < from || keptForTheKeyboard > to))
            drop(keptForTheKeyboard, keptForTheKeyboard)
        if (to >= from)
            rowsModel.items.addGroups(from, to - from + 1, "inSight")
        madeFromTo = Qt.point(from, to)
        keptForTheKeyboard = keep >= 0 && (keep < from || keep > to) ? keep : -1
    }

    width: parent ? parent.width : 0
    spacing: 10

    onModelChanged: makeWhatIsInSight(true)

    Component.onCompleted: {
        for (let at = list.parent; at !== null; at = at.parent) {
            if (within === null && at instanceof Flickable)
                within = at
            if (at instanceof Section) {
                standsIn = at
                break
            }
        }
        looked = true
        keyboardCameToRest()
    }

    Connections {
        target: list.Window.window
        function onActiveFocusItemChanged() {
            list.keyboardCameToRest()
            if (list.keptForTheKeyboard >= 0)
                list.makeWhatIsInSight(false)
        }
    }

    Text {
        objectName: "listedTitle"
        width: list.width
        visible: list.title !== ""
        textFormat: Text.PlainText
        text: list.title
        color: Theme.muted
        font.family: Application.font.family
        font.pixelSize: Theme.headingSize
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.9
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Rectangle {
        width: list.width
        height: frame.height + 2
        radius: Theme.radius + 2
        color: Theme.lines
        border.width: 1
        border.color: Theme.line

        Column {
            id: frame
            objectName: "listedFrame"
            x: 1
            y: 1
            width: parent.width - 2

            Item {
                objectName: "listedHead"
                width: frame.width
                height: 34
                visible: list.count > 0 && !list.narrow && list.columns.length > 0

                // The two top corners rounded, the bottom ones square.
                Rectangle {
                    width: parent.width
                    height: parent.height
                    radius: Theme.radius + 1
                    color: Theme.inset
                }
                Rectangle {
                    y: parent.height / 2
                    width: parent.width
                    height: parent.height / 2
                    color: Theme.inset
                }

                Repeater {
                    model: list.columns

                    Text {
                        required property int index
                        required property string modelData

                        objectName: "listedColumn"
                        x: list.cellAt(index)
                        y: Math.round((34 - height) / 2)
                        width: list.cellWidth
                        textFormat: Text.PlainText
                        text: modelData
                        color: Theme.muted
                        font.family: Application.font.family
                        font.pixelSize: Theme.headingSize
                        font.weight: Font.DemiBold
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.7
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }

            Item {
                id: rows
                objectName: "listedRows"

                readonly property point seen: {
                    if (!list.looked)
                        return Qt.point(0, 0)
                    if (list.within === null)
                        return Qt.point(0, height)
                    let at = 0
                    for (let item = rows; item !== null && item !== list.within.contentItem; item = item.parent)
                        at += item.y
                    const top = list.within.contentY - at
                    return Qt.point(top, top + list.within.height)
                }
                readonly property int first: list.rowHeight > 0 ? Math.max(0, Math.floor((seen.x - 1000) / list.rowHeight)) : 0
                readonly property int last: list.rowHeight > 0
                                            ? Math.min(list.count - 1, Math.floor((seen.y + 1000) / list.rowHeight)) : -1

                width: frame.width
                height: list.count * list.rowHeight

                onFirstChanged: list.makeWhatIsInSight(false)
                onLastChanged: list.makeWhatIsInSight(false)

                Repeater {
                    model: DelegateModel {
                        id: rowsModel

                        groups: [
                            DelegateModelGroup {
                                name: "inSight"
                                includeByDefault: false
                            }
                        ]
                        filterOnGroup: "inSight"
                        model: list.model
                        delegate: list.delegate
                        items.onChanged: list.makeWhatIsInSight(true)
                    }
                }
            }

            Text {
                objectName: "listedNothing"
                width: frame.width
                visible: list.count === 0
                textFormat: Text.PlainText
                text: list.nothing
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                topPadding: 22
                bottomPadding: 22
                leftPadding: 18
                rightPadding: 18
            }
        }
    }

    FontMetrics {
        id: textFont
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
    }
    FontMetrics {
        id: smallFont
        font.family: Application.font.family
        font.pixelSize: Theme.smallSize
    }

    Timer {
        id: rest

        property Item row: null

        interval: 600
        onTriggered: {
            if (row !== null && row.isCut()) {
                tip.parent = row
                tip.text = row.whole
                tip.open()
            }
        }
    }

    Tip {
        id: tip
        objectName: "listedTip"
    }
}
