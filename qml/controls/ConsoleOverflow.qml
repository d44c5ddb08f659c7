import QtQuick
import QtQuick.Templates as T
import Zorv

// A row of console controls that fits itself to its width: what it has no room for moves,
// intact and least needed first, into the popup of a "More" button, and back when room comes.
Item {
    id: shelf

    // The row's controls in the row's order: the order in the row, in More and for Tab.
    property list<ConsoleAction> items
    // The controls stand at the row's right end, beside More; otherwise from its left end.
    property bool packed: false
    // More's button is named this followed by "Button", its popup this.
    property string menuName
    property string description: qsTr("More console controls")
    // More takes the keyboard from Tab and clicks.
    property bool localKeys: true
    readonly property bool opened: popup.opened
    // The row's working state, written only by the row.
    property bool fitting: false
    property bool placed: false
    property var overflow: []
    property ConsoleAction keysFrom: null
    // How wide the row is with every offered control in it and no More.
    readonly property real full: {
        let width = 0
        let shown = 0
        for (let i = 0; i < items.length; ++i) {
            if (items[i].offered) {
                width += items[i].implicitWidth
                ++shown
            }
        }
        return width + gap * Math.max(0, shown - 1)
    }

    readonly property real gap: 6
    readonly property real step: 4

    signal interactionStarted()
    signal interactionEnded()

    implicitHeight: Theme.controlHeight

    function schedule() {
        fitLater.start()
    }

    function closeMenu() {
        popup.close()
    }

    function placeOf(item, inMenu) {
        let at = -1
        for (let i = 0; i < items.length; ++i) {
            if (items[i] === item) {
                at = i
                break
            }
        }
        const place = inMenu ? menuPlaces.itemAt(at) : item.last ? lastPlace : places.itemAt(at)
        if (place)
            return place
        console.warn("ConsoleOverflow " + menuName + " has no place for " + item.objectName)
        return inMenu ? menuItems : shelf
    }

    function fit() {
        fitLater.stop()
        if (fitting || !placed || width <= 0)
            return
        fitting = true

        const shown = []
        for (let i = 0; i < items.length; ++i) {
            if (items[i].offered)
                shown.push(items[i])
        }
        let used = 0
        for (const item of shown)
            used += item.implicitWidth
        used += gap * Math.max(0, shown.length - 1)

        const moved = new Set()
        if (used > width) {
            used += more.implicitWidth + gap
            const candidates = shown.filter(item => !item.pinned)
            const order = new Map()
            for (let i = 0; i < items.length; ++i)
                order.set(items[i], i)
            candidates.sort((a, b) => a.priority !== b.priority ? a.priority - b.priority : order.get(b) - order.get(a))
            for (const item of candidates) {
                if (used <= width)
                    break
                moved.add(item)
                used -= item.implicitWidth + gap
            }
        }
        overflow = shown.filter(item => moved.has(item))

        const lastOne = shown.find(item => item.last) ?? null
        const inRow = shown.filter(item => !moved.has(item) && item !== lastOne)
        let rowWidth = gap * Math.max(0, inRow.length - 1)
        for (const item of inRow)
            rowWidth += item.implicitWidth
        let end = width
        if (lastOne)
            end -= lastOne.implicitWidth + gap
        if (moved.size > 0)
            end -= more.implicitWidth + gap

        let position = packed ? Math.max(0, end - rowWidth) : 0
        let height = 0
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            const inMenu = moved.has(item)
            const place = placeOf(item, inMenu)
            if (item.parent !== place) {
                const hadKeys = item.activeFocus
                const reason = item.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason
                item.parent = place
                if (hadKeys && inMenu && !popup.visible) {
                    more.forceActiveFocus(reason)
                    keysFrom = item
                } else if (hadKeys) {
                    item.forceActiveFocus(reason)
                }
            }
            item.width = inMenu ? menuItems.width : item.implicitWidth
            item.height = Theme.controlHeight
            if (inMenu) {
                item.x = 0
                item.y = height
            } else {
                item.y = 0
                item.x = item === lastOne ? width - item.width : position
            }
            if (item.offered) {
                if (inMenu)
                    height += item.height + step
                else if (item !== lastOne)
                    position += item.width + gap
            }
        }

        let moreX = width - more.width
        if (lastOne)
            moreX -= lastOne.width + gap
        more.x = Math.max(0, moreX)
        menuItems.height = Math.max(0, height - step)

        if (more.activeFocus) {
            const reason = more.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason
            if (keysFrom && !moved.has(keysFrom) && keysFrom.offered && keysFrom.enabled)
                keysFrom.forceActiveFocus(reason)
            if (more.activeFocus && !more.visible) {
                const next = more.nextItemInFocusChain(true)
                if (next && next !== more)
                    next.forceActiveFocus(reason)
            }
        }
        if (overflow.length === 0)
            popup.close()
        fitting = false
    }

    onWidthChanged: fit()
    onItemsChanged: schedule()

    Component.onCompleted: {
        for (let i = 0; i < items.length; ++i) {
            items[i].shelf = shelf
            items[i].parent = placeOf(items[i], false)
        }
        placed = true
        fit()
    }

    Repeater {
        id: places
        model: shelf.items.length
        delegate: Item {}
    }

    Button {
        id: more
        objectName: shelf.menuName + "Button"
        visible: shelf.overflow.length > 0
        text: qsTr("More")
        hint: shelf.description
        drops: true
        focusPolicy: shelf.localKeys ? Qt.StrongFocus : Qt.NoFocus
        checked: popup.visible

        // A key held on a control as it went into More repeats here; it presses nothing.
        Keys.onPressed: event => {
            if (event.isAutoRepeat && (event.key === Qt.Key_Space || event.key === Qt.Key_Select))
                event.accepted = true
        }
        onClicked: {
            if (popup.visible)
                popup.close()
            else if (shelf.overflow.length > 0)
                popup.open()
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                shelf.keysFrom = null
        }

        T.Popup {
            id: popup
            objectName: shelf.menuName

            property real room: 80
            readonly property real widest: {
                let widest = 0
                for (const item of shelf.overflow)
                    widest = Math.max(widest, item.implicitWidth)
                return widest
            }

            x: more.width - width
            y: more.height + 4
            width: Math.min(320, Math.max(200, widest + 16))
            height: Math.min(menuItems.height + 16, room)
            padding: 8
            focus: true
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

            onAboutToShow: {
                const overlay = more.T.Overlay.overlay
                const bottom = more.mapToItem(null, 0, more.height).y
                room = Math.max(80, (overlay ? overlay.height : 400) - bottom - 12)
                shelf.interactionStarted()
            }
            onOpened: {
                const first = shelf.overflow.find(item => item.enabled)
                if (first)
                    first.forceActiveFocus(Qt.OtherFocusReason)
            }
            onClosed: shelf.interactionEnded()

            background: Rectangle {
                color: Theme.panel
                radius: Theme.radius
                border.width: 1
                border.color: Theme.lineStrong
            }

            contentItem: Flickable {
                clip: true
                contentWidth: width
                contentHeight: menuItems.height
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds

                Item {
                    id: menuItems
                    width: popup.availableWidth

                    Repeater {
                        id: menuPlaces
                        model: shelf.items.length
                        delegate: Item {}
                    }
                }
            }
        }
    }

    Item {
        id: lastPlace
    }

    Timer {
        id: fitLater
        interval: 0
        onTriggered: shelf.fit()
    }
}
