import QtQuick
import QtQuick.Templates as T
import Zorv

// One machine's card on the wall: its screen, a footer line with its state, name, host and what
// else is known, a frame and a top line that say when it is not simply live, and corner buttons
// for the favourite, its own console and its actions. While machines are picked a tick says
// whether this one is; while the wall's order is made a layer shows its place and takes a drag.
// The card keeps no state: every wish leaves it as a signal its wall serves.
Item {
    id: card

    required property int stream
    required property string name
    required property string host
    required property string status
    // The class the card is counted in: "online", "no_signal", "attention", or none (a machine
    // that is off, one connecting).
    required property string shownClass
    required property string title
    required property string text
    required property string action
    required property string meta
    required property var ports
    required property var server
    required property bool openable
    required property bool picked
    // A console of the machine says its live stream stopped: the picture shown is no live one,
    // and this many seconds old; -1 while nothing says so.
    required property int notLive

    property bool actable: false
    property bool shortcutsAvailable: false
    property bool favorite: false
    property bool selecting: false
    property bool old: false
    property bool arranging: false
    property bool fixed: false
    property int place: 0
    property int places: 0
    property bool beingDragged: false
    property int dropMark: 0

    // What the screen says over the picture: the card's own heading where it has one, else
    // that the picture is no live one, as the console says it.
    readonly property bool saysNotLive: title === "" && notLive >= 0
    readonly property string shownTitle: saysNotLive ? Words.notLive : title
    readonly property string shownText: saysNotLive ? Words.videoStopped.arg(notLive) : text

    readonly property color topLine: shownClass === "no_signal" || shownClass === "attention"
                                   ? Theme.classColor(shownClass, status) : "transparent"

    signal actionAsked()
    signal enlargeAsked(bool byAClick)
    signal actionsAsked()
    signal consoleAsked()
    signal portAsked(int port)
    signal pickAsked()
    signal favoriteAsked()
    signal placeAsked(int place)
    signal dragMoved(point inWindow)
    signal dragEnded()

    implicitHeight: Math.round((width - 2) * 9 / 16) + Theme.barHeight + 2
    height: implicitHeight
    opacity: beingDragged ? 0.35 : 1

    activeFocusOnTab: !arranging
    Keys.enabled: !arranging
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            if (card.selecting)
                card.pickAsked()
            else
                card.enlargeAsked(false)
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier)) {
            // The keys of a context menu open the machine's menu, as its menu button does.
            event.accepted = true
            if (tool.offered)
                card.actionsAsked()
        }
    }

    // The keyboard is on the card or on anything of it (a corner button, a port of its screen):
    // the corner buttons stay in sight, so that Tab goes on from one to the next.
    readonly property bool keysOnIt: {
        for (let at = Window.activeFocusItem; at; at = at.parent) {
            if (at === card)
                return true
        }
        return false
    }

    Accessible.role: selecting ? Accessible.CheckBox : Accessible.Button
    Accessible.name: (selecting ? Words.selectNamed : Words.pressEnterToEnlarge).arg(name)
    // What the card says of the machine, as its screen shows it: its state, why, and what to do.
    Accessible.description: [shownTitle, shownText, server && server.why ? server.why : "", action]
                            .filter(words => words.length > 0).join(" \u00B7 ")
    Accessible.checkable: selecting
    Accessible.checked: picked

    HoverHandler {
        id: pointer
    }

    MouseArea {
        objectName: "cardOpens"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            card.forceActiveFocus()
            card.enlargeAsked(true)
        }
    }

    CardScreen {
        id: screen
        x: 1
        y: 1
        width: card.width - 2
        height: Math.round(width * 9 / 16)
        stream: card.stream
        status: card.status
        title: card.shownTitle
        text: card.shownText
        action: card.action
        ports: card.ports
        server: card.server
        old: card.old || card.saysNotLive
        onActionAsked: card.actionAsked()
        onPortAsked: port => card.portAsked(port)
    }

    component CornerButton: T.Button {
        id: corner
        property string symbol
        property real symbolSize: 15
        property color ink: "#cbd5e1"
        y: 9
        width: 28
        height: 28
        Keys.onReturnPressed: corner.clicked()
        Keys.onEnterPressed: corner.clicked()
        HintTip {
            owner: corner
            text: corner.Accessible.name
            hovered: corner.hovered
            focused: corner.visualFocus
            pressed: corner.down
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: corner.symbol
                size: corner.symbolSize
                color: corner.ink
            }
        }
        background: Rectangle {
            radius: Theme.radius
            color: corner.hovered || corner.down ? "#334155" : Theme.screenPanel
            border.width: corner.visualFocus ? 2 : 1
            border.color: corner.visualFocus ? Theme.accentText : Theme.screenLine
        }
    }

    CornerButton {
        id: favoriteButton
        objectName: "cardFavorite"
        x: 9
        symbol: "star"
        symbolSize: 16
        ink: card.favorite ? Theme.accentText : "#cbd5e1"
        visible: card.shortcutsAvailable && !card.selecting && !card.arranging
                 && (card.favorite || pointer.hovered || card.keysOnIt)
        Accessible.name: (card.favorite ? qsTr("Remove %1 from favorites") : qsTr("Add %1 to favorites")).arg(card.name)
        Accessible.checkable: true
        Accessible.checked: card.favorite
        onClicked: card.favoriteAsked()
    }

    CornerButton {
        id: door
        objectName: "cardConsole"
        x: card.width - 28 - 9 - (tool.visible ? tool.width + 6 : 0)
        symbol: "external"
        ink: hovered || visualFocus ? "#ffffff" : "#cbd5e1"
        visible: card.openable && !card.selecting && !card.arranging && (pointer.hovered || card.keysOnIt)
        Accessible.name: Words.openTheConsoleOf.arg(card.name)
        onClicked: card.consoleAsked()
    }

    CornerButton {
        id: tool
        objectName: "cardActions"
        x: card.width - 28 - 9
        symbol: "zap"
        ink: hovered || visualFocus ? "#ffffff" : "#cbd5e1"
        readonly property bool offered: card.actable && !card.selecting && !card.arranging
        visible: offered && (pointer.hovered || card.keysOnIt)
        Accessible.name: Words.actionsFor.arg(card.name)
        onClicked: card.actionsAsked()
    }

    Rectangle {
        id: footer
        x: 1
        y: screen.y + screen.height
        width: card.width - 2
        height: Theme.barHeight
        color: Theme.panel

        // The name keeps at least this much of the line, where it is as long: what else is
        // known gives way before it, cut at its end.
        readonly property real readable: Math.min(nameWidth.advanceWidth, 120)
        readonly property real room: metaText.x - nameText.x - 8 - 14
        readonly property real squeeze: Math.max(0, Math.min(1, room / Math.max(1, nameWidth.advanceWidth + hostWidth.advanceWidth)))

        // The natural widths of the name and the host, measured apart from the elided texts.
        TextMetrics {
            id: nameWidth
            text: nameText.text
            font: nameText.font
        }

        TextMetrics {
            id: hostWidth
            text: hostText.text
            font: hostText.font
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.line
        }

        Rectangle {
            id: dot
            objectName: "cardStateDot"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: Theme.classColor(card.shownClass, card.status)
        }

        Text {
            id: metaText
            objectName: "cardMeta"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, parent.width - 10 - nameText.x - 8 - 14 - footer.readable))
            textFormat: Text.PlainText
            text: card.meta
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            elide: Text.ElideRight
        }

        Text {
            id: nameText
            objectName: "cardName"
            x: dot.x + dot.width + 8
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, nameWidth.advanceWidth * footer.squeeze, Math.min(footer.readable, footer.room))
            textFormat: Text.PlainText
            text: card.name
            color: Theme.text
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        Text {
            id: hostText
            objectName: "cardHost"
            x: nameText.x + nameText.width + 8
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(hostWidth.advanceWidth * footer.squeeze, footer.room - nameText.width))
            textFormat: Text.PlainText
            text: card.host === card.name ? "" : card.host
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            elide: Text.ElideRight
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius
        color: "transparent"
        border.width: pointer.hovered || card.activeFocus || card.picked ? 2 : 1
        border.color: pointer.hovered || card.activeFocus || card.picked ? Theme.accentText : Theme.lineStrong
    }

    Rectangle {
        x: 1
        y: 1
        width: card.width - 2
        height: 2
        color: card.topLine
    }

    Rectangle {
        objectName: "cardTick"
        x: 9
        y: 9
        width: 24
        height: 24
        radius: Theme.radius
        visible: card.selecting
        color: card.picked ? "#1d4ed8" : Theme.screenPanel
        border.width: 1
        border.color: card.picked ? "#2563eb" : Theme.screenLine

        Icon {
            anchors.centerIn: parent
            name: "check"
            size: 14
            color: "#ffffff"
            visible: card.picked
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: card.selecting
        onClicked: {
            card.forceActiveFocus()
            card.pickAsked()
        }
    }

    Rectangle {
        id: arrangeLayer
        objectName: "cardArrange"
        anchors.fill: parent
        radius: Theme.radius
        color: "#e0020617"
        visible: card.arranging

        // Made while the order is made only: a wall of many cards holds none of it otherwise.
        Loader {
            anchors.fill: parent
            active: card.arranging
            sourceComponent: Item {
                MouseArea {
                    id: mover
                    property bool active: false
                    property point pressedAt: Qt.point(0, 0)

                    function letGo() {
                        if (!active)
                            return
                        active = false
                        card.dragEnded()
                    }

                    anchors.fill: parent
                    preventStealing: true
                    cursorShape: card.fixed ? Qt.ArrowCursor : active ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                    onPressed: mouse => pressedAt = Qt.point(mouse.x, mouse.y)
                    onPositionChanged: mouse => {
                        if (card.fixed)
                            return
                        if (!active && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) < Application.styleHints.startDragDistance)
                            return
                        active = true
                        card.dragMoved(mapToItem(null, mouse.x, mouse.y))
                    }
                    onReleased: letGo()
                    onCanceled: letGo()
                }

                Column {
                    anchors.centerIn: parent
                    spacing: 10

                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8

                        Button {
                            objectName: "placeEarlier"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "chevronLeft"
                            hint: Words.onePlaceEarlier.arg(card.name)
                            enabled: !card.fixed && card.place > 1
                            onClicked: card.placeAsked(card.place - 2)
                        }

                        T.TextField {
                            id: placeField
                            objectName: "placeField"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 72
                            height: 46
                            horizontalAlignment: TextInput.AlignHCenter
                            verticalAlignment: TextInput.AlignVCenter
                            color: "#f8fafc"
                            selectionColor: Theme.accent
                            selectedTextColor: Theme.textOnAccent
                            font.family: Application.font.family
                            font.pixelSize: 24
                            font.weight: Font.Bold
                            selectByMouse: true
                            inputMethodHints: Qt.ImhDigitsOnly
                            readOnly: card.fixed
                            text: String(card.place)
                            validator: IntValidator { bottom: 0; top: 99999 }
                            Accessible.name: Words.placeOf.arg(card.name)
                            background: Rectangle {
                                radius: Theme.radius
                                color: "#0f172a"
                                border.width: placeField.activeFocus ? 2 : 1
                                border.color: placeField.activeFocus ? Theme.accentText : "#475569"
                            }

                            function bindToPlace() {
                                text = Qt.binding(() => String(card.place))
                            }

                            onActiveFocusChanged: {
                                if (activeFocus)
                                    selectAll()
                                else
                                    bindToPlace()
                            }
                            onAccepted: {
                                const typed = parseInt(text, 10)
                                bindToPlace()
                                if (!isNaN(typed))
                                    card.placeAsked(typed - 1)
                            }
                        }

                        Button {
                            objectName: "placeLater"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "chevronRight"
                            hint: Words.onePlaceLater.arg(card.name)
                            enabled: !card.fixed && card.place < card.places
                            onClicked: card.placeAsked(card.place)
                        }
                    }

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, 0.9 * arrangeLayer.width)
                        textFormat: Text.PlainText
                        text: card.name
                        color: "#f8fafc"
                        font.pixelSize: Theme.textSize
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Rectangle {
            objectName: "dropLine"
            width: 5
            height: arrangeLayer.height
            radius: 2
            color: Theme.accentText
            x: card.dropMark > 0 ? arrangeLayer.width - 5 : 0
            visible: card.dropMark !== 0
        }
    }
}
