pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Zorv

// The wall of one window: a card for each shown machine in a grid that fits the window or
// scrolls. It tells its view which cards are in sight and how wide their pictures are drawn,
// makes card items only for the rows in sight and one beyond (once the window's first frame,
// which goes without any card item, is drawn), hands the keyboard between itself and its
// cards, passes every card's wish to the window's views, reorders cards by drag while the
// wall's order is made, and says why where it has no card to show.
Flickable {
    id: wall

    required property WallView view
    required property ActionsView actions
    property bool old: false
    property bool ownWall: false
    // The empty wall's add button is offered (not while the app lock holds the program back).
    property bool addOffered: true
    // The rows beyond sight have their cards made too; a window's first frame goes without them.
    property bool beyondSight: true
    // The cards in sight are made; a window's first frame goes without them, and they come in
    // the next one.
    property bool cardsWanted: true

    readonly property real gap: Theme.gap
    readonly property real foot: view.selecting || view.arranging ? 64 : 0
    readonly property var laid: view.fit(view.shown.count, width - 2 * gap, height - 2 * gap - foot, gap,
                                         view.displaying ? 0 : view.columns)
    readonly property int columns: laid.columns
    readonly property real cardWidth: laid.cardWidth
    readonly property real cardHeight: Math.round((cardWidth - 2) * 9 / 16) + Theme.barHeight + 2
    readonly property int rows: Math.ceil(view.shown.count / columns)
    readonly property real gridWidth: columns * cardWidth + (columns - 1) * gap
    readonly property real gridHeight: rows * cardHeight + (rows - 1) * gap
    readonly property real gridTop: Math.max(gap, (height - foot - gridHeight) / 2)
    readonly property real rowPitch: cardHeight + gap
    readonly property int beyond: beyondSight ? 1 : 0
    readonly property int firstRowInSight: Math.max(0, Math.floor((contentY - gridTop) / rowPitch) - beyond)
    readonly property int lastRowInSight: Math.min(rows - 1, Math.floor((contentY + height - gridTop) / rowPitch) + beyond)
    readonly property point inSight: Qt.point(firstRowInSight * columns,
                                              Math.min(view.shown.count, (lastRowInSight + 1) * columns) - 1)

    // The keyboard's hand-off.
    property string lastShown
    property bool cardHasTheKeyboard: false
    property string owedTo

    // A card's drag.
    readonly property var arrangement: view.arrangement
    property string draggedKey
    property string draggedName
    property int dropIndex: -1
    property bool dropAfter: false
    property point dragAt: Qt.point(0, 0)

    signal backTo(string machine)
    signal addAsked()
    signal openedByAClick()

    contentWidth: width
    contentHeight: Math.max(height, gridHeight + 2 * gap + foot)
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick

    function tellInSight() {
        if (cardsWanted)
            sight.setRange(inSight.x, inSight.y)
        view.setInSight(inSight.x, inSight.y)
    }

    onInSightChanged: tellInSight()
    onCardsWantedChanged: tellInSight()
    Component.onCompleted: tellInSight()

    function takeTheKeyboard(to: string) {
        if (!visible || view.enlarged !== "") {
            owedTo = ""
            return
        }
        if (view.covered) {
            owedTo = to
            return
        }
        owedTo = ""
        cardHasTheKeyboard = false
        if (to === "card") {
            // Only the cards near sight have items: the card is brought into sight first.
            const slot = sight.slotOf(lastShown)
            if (slot >= 0)
                bringIntoSight(Math.floor(slot / columns) * rowPitch, cardHeight)
            backTo(lastShown)
        }
        if (!cardHasTheKeyboard)
            forceActiveFocus()
    }

    function takeOwed() {
        if (owedTo !== "")
            takeTheKeyboard(owedTo)
    }

    function bringIntoSight(at: real, tall: real) {
        const top = grid.y + at - gap
        const bottom = grid.y + at + tall + gap
        if (top < contentY)
            contentY = Math.max(0, top)
        else if (bottom > contentY + height - foot)
            contentY = Math.max(0, Math.min(contentHeight - height, bottom - height + foot))
    }

    function cardUnder(inWindow: point): var {
        const p = grid.mapFromItem(null, inWindow.x, inWindow.y)
        const count = view.shown.count
        if (count === 0)
            return { index: -1, after: false }
        const column = Math.max(0, Math.min(columns - 1, Math.floor((p.x + gap / 2) / (cardWidth + gap))))
        const row = Math.max(0, Math.min(rows - 1, Math.floor((p.y + gap / 2) / (cardHeight + gap))))
        const index = Math.min(count - 1, row * columns + column)
        const left = (index % columns) * (cardWidth + gap)
        return { index: index, after: p.x >= left + cardWidth / 2 }
    }

    function cardDragged(key: string, name: string, inWindow: point) {
        const under = cardUnder(inWindow)
        draggedKey = key
        draggedName = name
        dropIndex = under.index
        dropAfter = under.after
        dragAt = wall.mapFromItem(null, inWindow.x, inWindow.y)
    }

    function cardLetGo(from: int) {
        if (draggedKey !== "" && dropIndex >= 0 && dropIndex !== from) {
            const place = (dropIndex > from ? dropIndex - 1 : dropIndex) + (dropAfter ? 1 : 0)
            view.placeAt(draggedKey, place)
        }
        draggedKey = ""
        draggedName = ""
        dropIndex = -1
    }

    Connections {
        target: wall.view

        function onEnlargedChanged() {
            if (wall.view.enlarged !== "") {
                wall.lastShown = wall.view.enlarged
                wall.owedTo = ""
            } else {
                Qt.callLater(wall.takeTheKeyboard, "card")
            }
        }

        function onCoveredChanged() {
            if (!wall.view.covered && wall.owedTo !== "")
                Qt.callLater(wall.takeOwed)
        }
    }

    Binding {
        target: wall.view
        property: "cardPixels"
        value: Math.max(0, Math.round((wall.cardWidth - 2) * Screen.devicePixelRatio))
    }

    Item {
        id: grid
        x: Math.round((wall.width - wall.gridWidth) / 2)
        y: Math.round(wall.gridTop)
        width: wall.gridWidth
        height: wall.gridHeight

        Repeater {
            model: CardsInSight {
                id: sight
                view: wall.view
            }

            Tile {
                id: tile
                required property int row
                required property string key
                readonly property int placed: wall.view.arranging ? wall.arrangement.indexOf(key) : -1
                readonly property int at: placed >= 0 ? placed : row

                x: (at % wall.columns) * (wall.cardWidth + wall.gap)
                y: Math.floor(at / wall.columns) * (wall.cardHeight + wall.gap)
                width: wall.cardWidth
                actable: wall.actions.allowed
                shortcutsAvailable: wall.view.shortcutsAvailable
                favorite: wall.view.favoriteKeys.indexOf(key) >= 0
                selecting: wall.view.selecting
                old: wall.old
                arranging: wall.view.arranging
                fixed: wall.view.savingOrder
                place: at + 1
                places: wall.view.shown.count
                beingDragged: wall.draggedKey !== "" && wall.draggedKey === key
                dropMark: wall.draggedKey !== "" && wall.draggedKey !== key && wall.dropIndex === at
                          ? (wall.dropAfter ? 1 : -1) : 0

                Behavior on x {
                    enabled: wall.view.arranging
                    NumberAnimation { duration: Theme.medium; easing.type: Easing.OutCubic }
                }
                Behavior on y {
                    enabled: wall.view.arranging
                    NumberAnimation { duration: Theme.medium; easing.type: Easing.OutCubic }
                }

                onFavoriteAsked: wall.view.toggleFavorite(key)
                onPickAsked: wall.view.togglePicked(key)
                onEnlargeAsked: byAClick => {
                    wall.view.enlarge(key)
                    if (byAClick && wall.view.enlarged === key)
                        wall.openedByAClick()
                }
                onActionsAsked: wall.actions.open(key)
                onActionAsked: wall.actions.cardAction(key)
                onConsoleAsked: wall.actions.openConsole(key)
                onPortAsked: port => wall.actions.showPort(key, port)
                onPlaceAsked: place => wall.view.placeAt(key, place)
                onDragMoved: inWindow => wall.cardDragged(key, name, inWindow)
                onDragEnded: wall.cardLetGo(at)

                Connections {
                    target: wall

                    function onBackTo(machine) {
                        if (machine !== tile.key)
                            return
                        wall.bringIntoSight(tile.y, tile.height)
                        tile.forceActiveFocus()
                        // A card on its way out (its machine no longer shown) takes nothing.
                        wall.cardHasTheKeyboard = tile.activeFocus
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "draggedCard"
        z: 10
        x: wall.dragAt.x + 14
        y: wall.dragAt.y + wall.contentY + 14
        width: draggedLabel.implicitWidth + 20
        height: Theme.controlHeight
        radius: Theme.radius
        color: Theme.panel
        border.width: 1
        border.color: Theme.accentText
        visible: wall.draggedKey !== ""

        Text {
            id: draggedLabel
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: wall.draggedName
            color: Theme.text
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
        }
    }

    Column {
        objectName: "noKvmsYet"
        anchors.centerIn: parent
        spacing: 12
        width: Math.min(460, wall.width - 48)
        visible: wall.ownWall && wall.view.machines.all === 0

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: Words.noKvmsYet
            color: Theme.text
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Text {
            width: parent.width
            textFormat: Text.PlainText
            text: Words.noKvmsYetHint
            color: Theme.muted
            font.pixelSize: Theme.textSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Button {
            objectName: "addFirstKvm"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: wall.addOffered
            primary: true
            text: Words.addAKvm
            onClicked: wall.addAsked()
        }
    }

    Column {
        objectName: "noKvmsMatch"
        anchors.centerIn: parent
        spacing: 8
        visible: wall.view.shown.count === 0 && wall.view.machines.all > 0

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 62

            Rectangle {
                objectName: "noMatchSign"
                width: 56
                height: 56
                radius: 6
                color: Theme.accentSoft
                border.width: 1
                border.color: Qt.rgba(Theme.accentText.r, Theme.accentText.g, Theme.accentText.b, 0.3)

                Icon {
                    anchors.centerIn: parent
                    name: "search"
                    size: 24
                    color: Theme.accentText
                }
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: Words.noKvmsMatch
            color: Theme.text
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Button {
            objectName: "showAll"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Words.showAll
            onClicked: {
                wall.view.shown.show = "all"
                wall.view.shown.group = ""
                wall.view.shown.find = ""
                wall.forceActiveFocus()
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        visible: !wall.ownWall && wall.view.machines.all === 0

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: Words.nothingToShow
            color: Theme.text
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
    }
}
