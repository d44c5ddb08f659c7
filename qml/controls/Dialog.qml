import QtQuick
import QtQuick.Templates as T
import Zorv
import "open_boxes.js" as OpenBoxes

// What every box is made of: modal, centred in its window, a title line with the box's title
// and its way out, and a scrim over the rest of the window. The keyboard stays in the box on top
// of its window, and Return presses the box's button that has it.
T.Dialog {
    id: box

    // The way out is offered: only the close button follows it.
    property bool canClose: true
    // Esc and a press outside the box close it.
    property bool closesBeside: true
    // What a box puts into its title line, before the way out.
    property alias inTitle: besideTheTitle.data
    // When the box came open, among the program's boxes: the later lies over the earlier.
    property int openedAs: 0

    // The keyboard stays in the box on top of its window: where something outside every box and
    // menu takes it (a screen under the box that puts the keyboard in its field), it comes back
    // to where it was in the box.
    readonly property Item keysAt: parent !== null ? parent.Window.activeFocusItem : null
    property Item keptAt: null
    // The button of the box that has the keyboard, which Return and Enter press as Space does;
    // null while the keyboard is anywhere else.
    readonly property T.Button keysOnAButton: opened && keysAt instanceof T.Button && keysAt.enabled
                                              && OpenBoxes.holds(keysAt, header.parent) ? keysAt : null

    function keepTheKeys() {
        const at = keysAt
        if (!opened || at === null || !OpenBoxes.onTop(box) || OpenBoxes.holds(at, header.parent))
            return
        // A menu, a list or a notice over the window keeps it; a box under this one does not.
        if (OpenBoxes.holds(at, parent) && !OpenBoxes.anotherHolds(box, at))
            return
        if (keptAt !== null && keptAt.visible && keptAt.enabled && OpenBoxes.holds(keptAt, header.parent))
            keptAt.forceActiveFocus()
        else
            box.forceActiveFocus()
    }

    onKeysAtChanged: {
        if (opened && keysAt !== null && OpenBoxes.holds(keysAt, header.parent))
            keptAt = keysAt
        else
            Qt.callLater(keepTheKeys)
    }
    onOpened: {
        OpenBoxes.cameOpen(box)
        Qt.callLater(keepTheKeys)
    }
    onClosed: {
        OpenBoxes.wentAway(box)
        keptAt = null
    }
    Component.onDestruction: OpenBoxes.wentAway(box)

    closePolicy: closesBeside ? T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside : T.Popup.NoAutoClose
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 18
    implicitWidth: Math.max(implicitHeaderWidth, contentWidth + leftPadding + rightPadding)
    implicitHeight: implicitHeaderHeight + contentHeight + topPadding + bottomPadding

    background: Rectangle {
        color: Theme.panel
        radius: Theme.radius + 2
        border.width: 1
        border.color: Theme.line
    }

    header: Item {
        implicitHeight: 56

        // Only the box on top of its window takes its keys: the window's keys rest under it.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: box.keysOnAButton !== null
            autoRepeat: false
            onActivated: {
                const button = box.keysOnAButton
                if (button.checkable)
                    button.toggle()
                button.clicked()
            }
        }

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.right: besideTheTitle.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: box.title
            color: Theme.text
            font.pixelSize: Theme.titleSize
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Row {
            id: besideTheTitle
            anchors.right: closeButton.left
            anchors.rightMargin: width > 0 ? 16 : 0
            anchors.verticalCenter: parent.verticalCenter
        }

        Button {
            id: closeButton
            objectName: "closeBox"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            enabled: box.canClose
            ghost: true
            text: "\u2715"
            Accessible.name: Words.close
            onClicked: box.close()
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.line
        }
    }

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }
}
