import QtQuick
import QtQuick.Templates as T
import Zorv

// The one push button; its looks are chosen by a few flags.
T.Button {
    id: control

    // The filled accent button: the one thing a box is for.
    property bool primary: false
    // The filled red button that says yes to what cannot be taken back.
    property bool danger: false
    // Words and frame in red: leads to such a yes, which is asked for first.
    property bool risky: false
    // No frame, and no fill until hovered, pressed or checked.
    property bool ghost: false
    // Symbol and words in the warning colour: what it stands for is not as usual.
    property bool noted: false
    // An icon name drawn before the words.
    property string symbol
    // A small down arrow after the words: the button opens something.
    property bool drops: false
    // What the button is for, told to whoever cannot see it.
    property string hint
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
    readonly property color ink: primary || danger ? Theme.textOnAccent
                                : risky ? Theme.bad
                                : noted ? Theme.warn
                                : Theme.text

    implicitWidth: Math.max(Theme.controlHeight, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Theme.controlHeight
    leftPadding: text === "" ? 0 : 12
    rightPadding: text === "" ? 0 : 12
    spacing: 6
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.5

    Accessible.name: text !== "" ? text : hint
    Accessible.description: text !== "" ? hint : ""

    // A button of a symbol alone says what it is for in a tip.
    HintTip {
        owner: control
        text: control.text === "" ? control.hint : ""
        hovered: control.underThePointer
        focused: control.visualFocus
        pressed: control.down
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol !== ""
                name: control.symbol
                color: control.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.text !== ""
                textFormat: Text.PlainText
                text: control.text
                font: control.font
                color: control.ink
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.drops
                name: "chevronDown"
                size: 12
                color: Theme.muted
            }
        }
    }

    background: Rectangle {
        radius: Theme.radius
        border.width: 1
        color: control.danger ? (control.down || control.underThePointer ? Qt.darker(Theme.bad, 1.15) : Theme.bad)
             : control.primary ? (control.down ? Theme.accentActive : control.underThePointer ? Theme.accentHover : Theme.accent)
             : control.risky && (control.underThePointer || control.down) ? Theme.badSoft
             : control.underThePointer || control.down || control.checked ? Theme.hover
             : control.ghost ? "transparent" : Theme.panel
        border.color: control.danger ? Theme.bad
                    : control.risky ? Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.55)
                    : control.primary ? Theme.accentLine
                    : control.ghost ? "transparent" : Theme.lineStrong

        Behavior on color {
            ColorAnimation { duration: Theme.fast }
        }

        FocusRing {
            visible: control.visualFocus
        }
    }
}
