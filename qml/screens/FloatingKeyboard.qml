pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zorv

// An on-screen keyboard that floats over the enlarged console's picture: 80 keys in US
// positions, each a USB HID usage tapped on the machine whose keyboard and mouse this window
// holds. Ctrl, Shift, Alt and Win are armed rather than sent and go with the next other key;
// Ctrl+Alt+Delete and Alt+F4 are handed to the console to be confirmed first. It is moved by its
// title bar, resized by its corner and kept inside the room the console gives it.
Rectangle {
    id: keyboard
    objectName: "floatingKeyboard"

    // The window's keyboard and mouse control.
    required property var control
    // The panel's top edge stays at least 8 px below this y, its bottom 8 px above bottomLimit.
    property real topLimit: 0
    property real bottomLimit: parent ? parent.height : 400
    // The armed modifier usages, in the order they were armed; replaced whole on every change.
    property var modifiers: []
    property bool placed: false
    property Item focusedKey: null

    signal closeAsked()
    // A chord to confirm before it goes: "ctrlAltDel" or "altF4", and the usages as pressed.
    signal keysAsked(string keys, var chord)

    // Keeps the panel's size and place inside the parent and the limits.
    function clamp() {
        if (!parent || !visible)
            return
        const room = Math.max(1, bottomLimit - topLimit - 16)
        width = Math.max(Math.min(300, parent.width - 16), Math.min(width, parent.width - 16))
        height = Math.max(Math.min(180, room), Math.min(height, room))
        x = Math.max(8, Math.min(x, parent.width - width - 8))
        y = Math.max(topLimit + 8, Math.min(y, bottomLimit - height - 8))
    }

    function resetPosition() {
        width = Math.min(900, parent.width - 16)
        height = Math.min(420, bottomLimit - topLimit - 16)
        x = (parent.width - width) / 2
        y = bottomLimit - height - 8
        placed = true
        clamp()
    }

    function press(usage) {
        if (!control.on || !visible)
            return
        if (usage >= 0xE0 && usage <= 0xE3) {
            modifiers = modifiers.indexOf(usage) >= 0 ? modifiers.filter(held => held !== usage)
                                                      : modifiers.concat([usage])
            return
        }
        const chord = modifiers.concat([usage])
        modifiers = []
        if (usage === 76 && chord.indexOf(224) >= 0 && chord.indexOf(226) >= 0)
            keysAsked("ctrlAltDel", chord)
        else if (usage === 61 && chord.indexOf(226) >= 0 && chord.indexOf(224) < 0)
            keysAsked("altF4", chord)
        else
            control.tapKeys(chord)
    }

    // Scrolls the keys so that the focused one is whole in sight.
    function revealFocusedKey() {
        const key = focusedKey
        if (!visible || !key || !key.activeFocus)
            return
        const at = key.mapToItem(body.contentItem, 0, 0)
        let x = body.contentX
        let y = body.contentY
        if (at.x < x)
            x = at.x
        else if (at.x + key.width > x + body.width)
            x = at.x + key.width - body.width
        if (at.y < y)
            y = at.y
        else if (at.y + key.height > y + body.height)
            y = at.y + key.height - body.height
        body.contentX = Math.max(0, Math.min(x, body.contentWidth - body.width))
        body.contentY = Math.max(0, Math.min(y, body.contentHeight - body.height))
    }

    color: Theme.panel
    border.color: Theme.lineStrong
    radius: 6
    z: 10
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("On-screen keyboard")

    onVisibleChanged: {
        modifiers = []
        if (visible) {
            if (!placed)
                resetPosition()
            else
                clamp()
        }
    }
    onTopLimitChanged: clamp()
    onBottomLimitChanged: clamp()

    Connections {
        target: keyboard.parent
        function onWidthChanged() { keyboard.clamp() }
    }
    Connections {
        target: keyboard.control
        function onInputReset() { keyboard.modifiers = [] }
        // Nothing stays armed once the window no longer holds the keyboard.
        function onChanged() {
            if (!keyboard.control.on)
                keyboard.modifiers = []
        }
    }

    // Takes every press between the controls, so none reaches the picture beneath.
    MouseArea {
        anchors.fill: parent
    }

    Item {
        id: titleBar
        objectName: "keyboardDrag"
        x: 1
        y: 1
        width: keyboard.width - 2
        height: 42
        activeFocusOnTab: true
        Accessible.name: qsTr("Move keyboard with arrow keys or drag")

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Left)
                keyboard.x -= 20
            else if (event.key === Qt.Key_Right)
                keyboard.x += 20
            else if (event.key === Qt.Key_Up)
                keyboard.y -= 20
            else if (event.key === Qt.Key_Down)
                keyboard.y += 20
            else
                return
            keyboard.clamp()
            event.accepted = true
        }

        MouseArea {
            anchors.fill: parent
            drag.target: keyboard
            drag.minimumX: 8
            drag.maximumX: keyboard.parent ? keyboard.parent.width - keyboard.width - 8 : 8
            drag.minimumY: keyboard.topLimit + 8
            drag.maximumY: keyboard.bottomLimit - keyboard.height - 8
            onPressed: titleBar.forceActiveFocus()
        }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 6
            spacing: 6

            Text {
                Layout.fillWidth: true
                text: qsTr("Keyboard")
                textFormat: Text.PlainText
                font.pixelSize: Theme.textSize
                font.bold: true
                color: Theme.text
            }
            Button {
                objectName: "keyboardReset"
                text: qsTr("Reset position")
                onClicked: keyboard.resetPosition()
            }
            Button {
                objectName: "keyboardClose"
                symbol: "x"
                hint: qsTr("Close keyboard")
                onClicked: keyboard.closeAsked()
            }
        }
    }

    Flickable {
        id: body
        objectName: "keyboardBody"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 10
        anchors.bottomMargin: 26
        contentWidth: Math.max(680, width)
        contentHeight: rows.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onWidthChanged: Qt.callLater(keyboard.revealFocusedKey)
        onHeightChanged: Qt.callLater(keyboard.revealFocusedKey)

        Column {
            id: rows
            width: body.contentWidth
            spacing: 4

            Text {
                width: parent.width
                text: qsTr("US key positions; text follows the remote keyboard layout. Modifiers apply to the next key.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.muted
                font.pixelSize: Theme.smallSize
                bottomPadding: 4
            }
            Repeater {
                model: [
                    [["Esc", 41], ["F1", 58], ["F2", 59], ["F3", 60], ["F4", 61], ["F5", 62], ["F6", 63],
                     ["F7", 64], ["F8", 65], ["F9", 66], ["F10", 67], ["F11", 68], ["F12", 69]],
                    [["`", 53], ["1", 30], ["2", 31], ["3", 32], ["4", 33], ["5", 34], ["6", 35], ["7", 36],
                     ["8", 37], ["9", 38], ["0", 39], ["-", 45], ["=", 46], ["Backspace", 42]],
                    [["Tab", 43], ["Q", 20], ["W", 26], ["E", 8], ["R", 21], ["T", 23], ["Y", 28], ["U", 24],
                     ["I", 12], ["O", 18], ["P", 19], ["[", 47], ["]", 48], ["Backslash", 49]],
                    [["Caps Lock", 57], ["A", 4], ["S", 22], ["D", 7], ["F", 9], ["G", 10], ["H", 11], ["J", 13],
                     ["K", 14], ["L", 15], [";", 51], ["'", 52], ["Enter", 40]],
                    [["Shift", 225], ["Z", 29], ["X", 27], ["C", 6], ["V", 25], ["B", 5], ["N", 17], ["M", 16],
                     [",", 54], [".", 55], ["/", 56], ["Up", 82]],
                    [["Ctrl", 224], ["Win", 227], ["Alt", 226], ["Space", 44], ["Left", 80], ["Down", 81],
                     ["Right", 79]],
                    [["Insert", 73], ["Delete", 76], ["Home", 74], ["End", 77], ["Page Up", 75],
                     ["Page Down", 78], ["PrtSc", 70]]
                ]
                delegate: RowLayout {
                    id: keyRow
                    required property var modelData
                    width: rows.width
                    height: 40
                    spacing: 4

                    Repeater {
                        model: keyRow.modelData
                        delegate: Button {
                            id: keyButton
                            required property var modelData
                            readonly property int usage: modelData[1]

                            objectName: "screenKey:" + usage
                            text: modelData[0]
                            Layout.fillWidth: true
                            Layout.preferredWidth: usage === 44 ? 220 : implicitWidth
                            Layout.minimumWidth: 40
                            Layout.fillHeight: true
                            checkable: usage >= 224 && usage <= 227
                            checked: keyboard.modifiers.indexOf(usage) >= 0
                            primary: checked
                            enabled: keyboard.control.on
                            onActiveFocusChanged: {
                                if (activeFocus) {
                                    keyboard.focusedKey = keyButton
                                    Qt.callLater(keyboard.revealFocusedKey)
                                } else if (keyboard.focusedKey === keyButton) {
                                    keyboard.focusedKey = null
                                }
                            }
                            onClicked: {
                                keyboard.press(usage)
                                // A checkable button flips its own mark when clicked; the armed
                                // modifiers alone decide it.
                                checked = Qt.binding(() => keyboard.modifiers.indexOf(usage) >= 0)
                            }
                        }
                    }
                }
            }
        }
    }

    Button {
        id: resize
        objectName: "keyboardResize"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 26
        height: 26
        symbol: "maximize"
        hint: qsTr("Resize keyboard with arrow keys or drag")

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Left)
                keyboard.width -= 20
            else if (event.key === Qt.Key_Right)
                keyboard.width += 20
            else if (event.key === Qt.Key_Up)
                keyboard.height -= 20
            else if (event.key === Qt.Key_Down)
                keyboard.height += 20
            else
                return
            keyboard.clamp()
            event.accepted = true
        }

        MouseArea {
            property point origin
            property size before

            anchors.fill: parent
            cursorShape: Qt.SizeFDiagCursor
            onPressed: (mouse) => {
                resize.forceActiveFocus()
                origin = mapToItem(keyboard.parent, mouse.x, mouse.y)
                before = Qt.size(keyboard.width, keyboard.height)
            }
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const now = mapToItem(keyboard.parent, mouse.x, mouse.y)
                keyboard.width = before.width + now.x - origin.x
                keyboard.height = before.height + now.y - origin.y
                keyboard.clamp()
            }
        }
    }
}
