import QtQuick
import QtQuick.Templates as T
import Zorv

// The tip of a control that shows a symbol or a mark in place of words: it says what the control
// is for a moment after the pointer has come to rest on it, and at once while the keyboard is on
// it. It is made only while it shows, closes as the pointer or the keyboard leaves, and leaves
// Esc to the box it stands in.
Loader {
    id: hint

    // The control under which the tip stands.
    required property Item owner
    property string text
    property bool hovered: false
    property bool focused: false
    property bool pressed: false

    active: text !== "" && owner.visible && owner.enabled && (focused || (hovered && !pressed && rested.done))

    onHoveredChanged: {
        rested.done = false
        if (hovered)
            rested.restart()
        else
            rested.stop()
    }

    Timer {
        id: rested
        property bool done: false
        interval: 600
        onTriggered: done = true
    }

    sourceComponent: Tip {
        objectName: "hintTip"
        parent: hint.owner
        text: hint.text
        closePolicy: T.Popup.NoAutoClose
        Component.onCompleted: open()
    }
}
