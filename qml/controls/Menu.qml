import QtQuick
import QtQuick.Templates as T
import Zorv

// The list that drops from a button of the top bar: rows to choose from, headings and
// dividing lines. Choosing closes the menu and then tells through picked.
T.Popup {
    id: menu

    // The entries, top to bottom: a heading ({heading}), a divider ({divider: true}) or a
    // row ({text, kind, value, chosen, hint}).
    property var rows: []
    // Under the button's right end, growing leftwards.
    property bool fromTheRight: false
    // The greatest height the window lets the menu have, measured as it is about to show.
    property real room: 100000
    property bool byKeys: false

    signal picked(string kind, var value)

    function toggle() {
        if (opened)
            close()
        else
            open()
    }

    function mark(at: int, reason: int) {
        const slot = entries.itemAt(at)
        if (!slot || !slot.item)
            return
        slot.item.forceActiveFocus(reason)
        if (slot.y < scroller.contentY)
            scroller.contentY = slot.y
        else if (slot.y + slot.height > scroller.contentY + scroller.height)
            scroller.contentY = slot.y + slot.height - scroller.height
    }

    function move(from: int, by: int) {
        const n = rows.length
        for (let step = 1; step <= n; ++step) {
            const at = (from + by * step + n * step) % n
            if (isRow(rows[at])) {
                mark(at, Qt.TabFocusReason)
                return
            }
        }
    }

    function isHeading(entry) {
        return entry.heading !== undefined
    }

    function isRow(entry) {
        return entry.heading === undefined && entry.divider !== true
    }

    x: fromTheRight && parent ? parent.width - width : 0
    y: parent ? parent.height + 4 : 0
    width: Math.max(180, column.implicitWidth + 2 * padding)
    height: Math.min(column.implicitHeight + 2 * padding, room)
    padding: 5
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

    onRowsChanged: {
        if (opened)
            close()
    }
    onAboutToShow: {
        const overlay = parent ? parent.T.Overlay.overlay : null
        room = overlay ? Math.max(100, overlay.height - parent.mapToItem(null, 0, parent.height).y - 4 - 8) : 100000
        column.forceLayout()
        again.note()
    }
    onOpened: {
        let first = rows.findIndex(entry => isRow(entry) && entry.chosen === true)
        if (first < 0)
            first = rows.findIndex(entry => isRow(entry))
        if (first >= 0)
            mark(first, byKeys ? Qt.TabFocusReason : Qt.PopupFocusReason)
    }
    onClosed: again.closed()

    KeysShownAgain {
        id: again
        button: menu.parent
        onByKeysChanged: menu.byKeys = byKeys
    }

    background: PopupFrame {}

    contentItem: Flickable {
        id: scroller

        readonly property bool scrolls: contentHeight > height + 1

        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: scroller.width

            Repeater {
                id: entries
                model: menu.rows

                delegate: Loader {
                    id: slot

                    required property var modelData
                    required property int index

                    width: Math.max(item ? item.implicitWidth : 0, menu.width - 2 * menu.padding)
                    sourceComponent: menu.isHeading(modelData) ? heading : modelData.divider === true ? divider : row
                }
            }
        }

        Rectangle {
            objectName: "menuScrollMark"
            parent: scroller
            visible: scroller.scrolls
            x: scroller.width - width
            width: 3
            y: scroller.visibleArea.yPosition * scroller.height
            height: Math.max(24, scroller.visibleArea.heightRatio * scroller.height)
            radius: 1.5
            color: Theme.lineStrong
        }
    }

    Component {
        id: heading

        Text {
            textFormat: Text.PlainText
            text: parent ? String(parent.modelData.heading ?? "") : ""
            leftPadding: 9
            topPadding: 8
            bottomPadding: 4
            color: Theme.muted
            font.pixelSize: Theme.headingSize
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.9
        }
    }

    Component {
        id: divider

        Item {
            implicitHeight: 9

            Rectangle {
                x: 4
                y: 4
                width: parent.width - 8
                height: 1
                color: Theme.line
            }
        }
    }

    Component {
        id: row

        T.Button {
            id: button

            readonly property var entry: parent ? parent.modelData : ({})
            readonly property int index: parent ? parent.index : -1
            readonly property bool chosen: entry.chosen === true
            readonly property string keyText: entry.hint ?? ""

            text: entry.text ?? ""
            implicitWidth: tick.width + words.implicitWidth + 9 + 8 + 14 + (key.visible ? key.width + 14 : 0)
            implicitHeight: 30
            hoverEnabled: true

            Accessible.name: text
            Accessible.checkable: true
            Accessible.checked: chosen

            Keys.onDownPressed: menu.move(index, 1)
            Keys.onUpPressed: menu.move(index, -1)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onHoveredChanged: {
                if (hovered)
                    forceActiveFocus(Qt.MouseFocusReason)
            }
            onClicked: {
                const kind = entry.kind
                const value = entry.value
                menu.close()
                menu.picked(kind, value)
            }

            contentItem: Item {
                Icon {
                    id: tick
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 13
                    color: Theme.accentText
                    opacity: button.chosen ? 1 : 0
                }

                Text {
                    id: words
                    anchors.left: tick.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: button.text
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    font.weight: button.chosen ? Font.DemiBold : Font.Normal
                }

                KeyMark {
                    id: key
                    visible: button.keyText !== ""
                    text: button.keyText
                }
            }

            background: Rectangle {
                radius: Theme.radius
                color: button.activeFocus || button.hovered ? Theme.hover : "transparent"
            }
        }
    }
}
