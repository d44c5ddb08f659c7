import QtQuick
import QtQuick.Templates as T
import Zorv

// One thing that can be done to a machine, as a row of its menu: the action's symbol in a
// tinted box, its name, and at the right the keys it sends or how it stands.
T.Button {
    id: control

    property string symbol
    // The short text of the key box at the right; empty hides the box.
    property string hint
    // The action can lose somebody's work: the box and its symbol are red.
    property bool danger: false
    // The pointer is on the button. A box that came over the button took the pointer without a
    // word to it, and once the box is gone Qt goes on telling it the pointer rests where it was
    // then: a button whose hovering was switched off looks hovered again only once the pointer
    // has moved on it.
    readonly property bool underThePointer: hovered && hoverEnabled && pointerMoved
    property bool pointerMoved: true
    property point pointerLeftAt
    onHoverEnabledChanged: {
        if (!hoverEnabled) {
            pointerMoved = false
            pointerLeftAt = pointer.point.scenePosition
        }
    }
    HoverHandler {
        id: pointer
        onPointChanged: {
            if (point.scenePosition.x !== control.pointerLeftAt.x || point.scenePosition.y !== control.pointerLeftAt.y)
                control.pointerMoved = true
        }
    }

    // How wide the button must be to show its words whole beside its key box.
    readonly property real needed: Math.ceil(box.x + box.width + 10 + words.implicitWidth + 10
                                             + (keys.visible ? keys.width + 10 : 0))

    implicitWidth: 230
    implicitHeight: 42
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.5

    Accessible.name: text
    Accessible.description: hint

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Item {
        Rectangle {
            id: box
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            radius: Theme.radius
            border.width: 1
            color: control.danger ? Theme.badSoft : Theme.accentSoft
            border.color: control.danger ? Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.35)
                                         : Qt.rgba(Theme.accentText.r, Theme.accentText.g, Theme.accentText.b, 0.3)

            Icon {
                anchors.centerIn: parent
                size: 16
                name: control.symbol
                color: control.danger ? Theme.bad : Theme.accentText
            }
        }

        Text {
            id: words
            objectName: "actionWords"
            anchors.left: box.right
            anchors.leftMargin: 10
            anchors.right: keys.visible ? keys.left : parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: control.text
            font: control.font
            color: Theme.text
            elide: Text.ElideRight
        }

        Rectangle {
            id: keys
            visible: control.hint !== ""
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: keysText.implicitWidth + 12
            height: 20
            radius: 3
            color: Theme.inset
            border.width: 1
            border.color: Theme.line

            Text {
                id: keysText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: control.hint
                color: Theme.muted
                font.pixelSize: 11
            }
        }
    }

    background: Rectangle {
        radius: Theme.radius
        color: control.underThePointer || control.down ? Theme.hover : Theme.panel
        border.width: 1
        border.color: Theme.lineStrong

        Behavior on color {
            ColorAnimation { duration: Theme.fast }
        }

        FocusRing {
            visible: control.visualFocus
        }
    }
}
