import QtQuick
import Zorv

// One control of a console row, which the row may move whole between its own place in the
// row and its place in the row's More popup.
Button {
    id: control

    // Offered at all just now; one that is not is hidden and takes no room.
    property bool offered: true
    // How much the row needs it: the lowest go into More first.
    property int priority: 50
    // Never goes into More.
    property bool pinned: false
    // Stands at the row's right end, after More.
    property bool last: false
    // The row that holds it, set by the row once it is complete.
    property var shelf: null
    // Does nothing just now and looks so, while staying enabled and keeping the keyboard.
    property bool resting: false

    visible: offered
    opacity: enabled && !resting ? 1 : 0.5

    onOfferedChanged: {
        if (shelf)
            shelf.schedule()
    }
    onImplicitWidthChanged: {
        if (shelf)
            shelf.fit()
    }
    onClicked: {
        if (shelf)
            shelf.closeMenu()
    }
}
