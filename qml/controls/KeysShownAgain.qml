import QtQuick
import QtQuick.Templates as T

// After a drop-down opened from the keyboard closes, its button gets the keyboard back with
// the popup's focus reason, which shows no focus outline (or the window's root gets it); one
// turn later the button is given the Tab reason, so that the outline shows again.
QtObject {
    id: again

    // The drop-down's button; anything but a control is left alone.
    property Item button
    // The drop-down was opened from the keyboard.
    property bool byKeys: false

    // Whether an opening now comes from the keyboard: the button shows visual focus and the
    // pointer is not over it.
    function note() {
        byKeys = button instanceof T.Control && button.visualFocus && !button.hovered
        return byKeys
    }

    function closed() {
        if (byKeys && button instanceof T.Control)
            Qt.callLater(again.restore)
    }

    // The keys come back to the button, or to nobody where the window's root took them.
    function restore() {
        if (!button)
            return
        const focused = button.Window.activeFocusItem
        if (button.activeFocus || !focused || focused === button.Window.contentItem)
            button.forceActiveFocus(Qt.TabFocusReason)
    }
}
