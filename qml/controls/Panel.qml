import QtQuick
import QtQuick.Templates as T
import Zorv

// The drop-down panel of the top bar: a popup under a bar button that holds headings,
// dividers, rows and choices one under the other, scrolling where the window leaves it no
// more room. Up and Down move the keyboard from part to part.
T.Popup {
    id: panel

    // Everything declared inside the panel: the column's data.
    default property alias parts: rows.data
    readonly property Flickable flick: scroller
    // The part that gets the keyboard when the panel has opened.
    property Item first: null
    // The greatest height the window leaves under the button, measured as it is about to show.
    property real room: 100000
    // How wide the parts need the inside of the panel to be, between its 14-pixel margins.
    property real widest: 236
    property bool byKeys: false

    signal picked(string kind, var value)

    component Heading: Text {
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: Theme.headingSize
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.9
    }

    component Divider: Rectangle {
        x: -14
        width: (parent ? parent.width : 0) + 28
        height: 1
        color: Theme.line
    }

    component Row: FocusScope {
        id: slot

        property alias text: pressed.text
        property alias symbol: pressed.symbol
        property alias key: pressed.key

        signal clicked()

        width: parent ? parent.width : 0
        implicitWidth: pressed.implicitWidth
        implicitHeight: Theme.controlHeight - 8

        MenuRow {
            id: pressed
            y: -4
            width: slot.width
            focus: true
            onClicked: slot.clicked()
        }
    }

    // Closes the panel, then tells what was chosen.
    function pick(kind, value) {
        close()
        picked(kind, value)
    }

    function toggle() {
        if (opened)
            close()
        else
            open()
    }

    // The parts that the keys move between, in their order.
    function stops() {
        const found = []
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || !child.enabled)
                    continue
                if (child.activeFocusOnTab)
                    found.push(child)
                else
                    walk(child)
            }
        }
        walk(rows)
        return found
    }

    function step(by: int) {
        const all = stops()
        if (all.length === 0)
            return
        let from = all.findIndex(stop => stop.activeFocus)
        if (from < 0)
            from = by > 0 ? -1 : 0
        all[(from + by + all.length) % all.length].forceActiveFocus(Qt.TabFocusReason)
    }

    function bringIntoSight(part: Item) {
        let on = part
        while (on && on !== rows)
            on = on.parent
        if (!on)
            return
        const top = part.mapToItem(rows, 0, 0).y + 14
        if (top - 14 < scroller.contentY)
            scroller.contentY = Math.max(0, top - 14)
        else if (top + part.height + 14 > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(top + part.height + 14 - scroller.height, scroller.contentHeight - scroller.height)
    }

    x: parent ? parent.width - width : 0
    y: parent ? parent.height + 8 : 0
    width: Math.ceil(widest) + 28
    height: Math.min(rows.implicitHeight + 28, room)
    padding: 0
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

    background: PopupFrame {}

    contentData: Flickable {
        id: scroller

        readonly property bool scrolls: contentHeight > height + 1

        anchors.fill: parent
        contentHeight: rows.implicitHeight + 28
        clip: true
        interactive: scrolls
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: rows
            x: 14
            y: 14
            width: scroller.width - 28
            spacing: 12

            Keys.onUpPressed: panel.step(-1)
            Keys.onDownPressed: panel.step(1)
        }

        Rectangle {
            parent: scroller
            visible: scroller.scrolls
            x: scroller.width - width - 2
            y: scroller.visibleArea.yPosition * scroller.height
            width: 3
            height: Math.max(16, scroller.visibleArea.heightRatio * scroller.height)
            radius: 1.5
            color: Theme.lineStrong
        }
    }

    onAboutToShow: {
        const overlay = parent ? parent.T.Overlay.overlay : null
        room = overlay ? Math.max(100, overlay.height - parent.mapToItem(null, 0, parent.height).y - 8 - 8) : 100000
        scroller.contentY = 0
        // Parts shown or made while the panel was closed are placed now, not with its first frame.
        rows.forceLayout()
        again.note()
    }
    onOpened: {
        if (first)
            first.forceActiveFocus(byKeys ? Qt.TabFocusReason : Qt.PopupFocusReason)
    }
    onClosed: again.closed()

    KeysShownAgain {
        id: again
        button: panel.parent
        onByKeysChanged: panel.byKeys = byKeys
    }

    Connections {
        target: panel.contentItem ? panel.contentItem.Window.window : null
        enabled: panel.opened
        function onActiveFocusItemChanged() {
            const focused = panel.contentItem.Window.window.activeFocusItem
            if (focused)
                panel.bringIntoSight(focused)
        }
    }
}
