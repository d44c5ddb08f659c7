import QtQuick
import QtQuick.Layouts
import Zorv

// The bar across the top of a wall window: what narrows the wall at its left, what is done to
// the wall at its right, then the small buttons and the time of day. As the window narrows,
// words, the clock and the lesser buttons give way in a fixed order, the buttons into the
// More menu. It writes the wall's view choices and the theme; everything else it asks of the
// window through its signals.
Rectangle {
    id: bar

    required property WallView wall
    required property Look look
    // The window's session view, handed to the account panel.
    property QtObject session: null
    property bool workspacesAvailable: false
    property bool encrypted: true
    property bool manages: false
    property bool ownWall: false
    // Its add button is offered (not on this PC's wall while the app lock holds it back).
    property bool addOffered: true
    property bool fullScreen: false
    property bool selectable: false
    property bool lockAvailable: false
    property bool appLocked: false
    // The window has begun drawing its first frame: the menus, which it does not show, are made
    // from then on, or at once when one is asked for before.
    property bool drawn: true

    readonly property bool paused: wall.pace === 0
    readonly property string group: wall.machines.groups.includes(wall.shown.group) ? wall.shown.group : ""
    readonly property bool hasGroups: wall.machines.groups.length > 0

    // The width the gates below are compared with: what wider counts take is kept from it.
    readonly property real room: width - filters.beyondTwoFigures
    readonly property real findGivesWay: roomForSettings ? 0 : 16 + filters.beyondTwoFigures
    // The find field's least and wanted widths in the row.
    readonly property real findLeast: Math.max(48, 96 - findGivesWay)
    readonly property real findWanted: Math.max(48, search.implicitWidth - findGivesWay)
    readonly property bool roomForClock: room >= 1400
    readonly property bool roomForSelectWords: room >= 1270
    readonly property bool roomForName: room >= 1216
    readonly property bool roomForAddWords: room >= 1166
    readonly property bool roomForGroupWords: room >= 1092
    readonly property bool roomForViewWords: room >= 1002
    readonly property bool roomForStateWords: room >= 960
    readonly property bool roomForGroups: room >= 810
    readonly property bool roomForLesserButtons: room >= 767
    readonly property bool roomForSettings: room >= 690

    // The rows of the More menu: the groups, the full screen and theme rows, the settings row,
    // each part where its button gave way, a divider between two parts.
    readonly property var moreRows: {
        const parts = []
        if (!roomForGroups && hasGroups) {
            const part = [{ heading: Words.group },
                          { text: Words.allGroups, kind: "group", value: "", chosen: group === "" }]
            for (const name of wall.machines.groups)
                part.push({ text: name, kind: "group", value: name, chosen: group === name })
            parts.push(part)
        }
        if (!roomForLesserButtons)
            parts.push([{ text: fullScreen ? Words.leaveFullscreen : Words.fullscreen, kind: "fullScreen", value: true, hint: "F11" },
                        { text: look.themeHint, kind: "theme", value: true }])
        if (!roomForSettings)
            parts.push([{ text: Words.settings, kind: "settings", value: true, hint: "Ctrl+," }])
        let rows = []
        for (let i = 0; i < parts.length; ++i) {
            if (i > 0)
                rows.push({ divider: true })
            rows = rows.concat(parts[i])
        }
        return rows
    }

    signal aboutAsked()
    signal pageAsked()
    signal fullScreenAsked()
    signal settingsAsked()
    signal windowAsked()
    signal lockAsked()
    signal sourcesAsked()
    signal workspacesAsked()
    signal findLeft()

    function find() {
        search.forceActiveFocus()
    }

    function closeMenus() {
        groupsMenu.close()
        viewMenu.close()
        moreMenu.close()
        accountMenu.close()
    }

    implicitHeight: Theme.controlHeight + 16
    color: Theme.panel

    onVisibleChanged: {
        if (!visible)
            closeMenus()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 8

        Button {
            ghost: true
            leftPadding: 4
            rightPadding: 4
            hint: Words.aboutZorv
            Accessible.name: Words.aboutZorv
            contentItem: Row {
                spacing: 9

                Mark {
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: bar.roomForName
                    textFormat: Text.PlainText
                    text: Words.appName
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.titleSize
                    font.bold: true
                }
            }
            onClicked: bar.aboutAsked()
        }

        Item {
            Layout.preferredWidth: filters.widthWithAll
            Layout.preferredHeight: filters.implicitHeight

            Filters {
                id: filters
                anchors.verticalCenter: parent.verticalCenter
                machines: bar.wall.machines
                chosen: bar.wall.shown.show
                words: bar.roomForStateWords
                compact: bar.width < 767
                onPicked: what => bar.wall.shown.show = what
            }
        }

        SearchField {
            id: search
            objectName: "findAKvm"
            // It takes its wanted width where the row has room, and gives way down to its least.
            Layout.fillWidth: true
            Layout.minimumWidth: bar.findLeast
            Layout.preferredWidth: bar.findWanted
            Layout.maximumWidth: bar.findWanted
            placeholderText: Words.findAKvm
            hint: Words.findByNameOrAddress
            text: bar.wall.shown.find
            onTextEdited: bar.wall.shown.find = text
            Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
            Keys.onEscapePressed: {
                bar.wall.shown.find = ""
                bar.findLeft()
            }
        }

        Button {
            id: groupsButton
            objectName: "groupsButton"
            visible: bar.roomForGroups && bar.hasGroups
            symbol: "grid"
            text: bar.roomForGroupWords ? (bar.group !== "" ? bar.group : Words.allGroups) : ""
            hint: Words.group
            drops: true
            checked: groupsMenu.opened
            onClicked: groupsMenu.toggle()

            Later {
                id: groupsMenu
                drawn: bar.drawn
                sourceComponent: Menu {
                    objectName: "groupsMenu"
                    parent: groupsButton
                    rows: [{ text: Words.allGroups, kind: "group", value: "", chosen: bar.group === "" }].concat(
                              bar.wall.machines.groups.map(name => ({ text: name, kind: "group", value: name, chosen: bar.group === name })))
                    onPicked: (kind, value) => bar.wall.shown.group = value
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Row {
            objectName: "barNotEncrypted"
            visible: !bar.encrypted
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: Words.notEncryptedShort
            Accessible.description: bar.ownWall ? Words.notEncryptedHintOwnWall : Words.notEncryptedHint

            HoverHandler {
                id: notEncryptedHover
            }
            HintTip {
                owner: parent
                text: parent.Accessible.description
                hovered: notEncryptedHover.hovered
            }

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "alert"
                color: Theme.warn
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.roomForClock
                textFormat: Text.PlainText
                text: Words.notEncryptedShort
                color: Theme.warn
                font.family: Application.font.family
                font.pixelSize: Theme.smallSize
            }
        }

        Button {
            id: viewButton
            objectName: "viewButton"
            symbol: bar.paused ? "pause" : "columns"
            text: bar.roomForViewWords ? (bar.paused ? Words.paused : Words.view) : ""
            hint: bar.paused ? Words.picturesArePaused : Words.howTheWallIsShown
            noted: bar.paused
            drops: true
            checked: viewMenu.opened
            onClicked: viewMenu.toggle()

            Later {
                id: viewMenu
                drawn: bar.drawn
                after: groupsMenu
                sourceComponent: ViewMenu {
                    parent: viewButton
                    objectName: "viewMenu"
                    wall: bar.wall
                    manages: bar.manages
                    onPicked: (kind, value) => {
                        if (kind === "order")
                            bar.wall.shown.order = value
                        else if (kind === "columns")
                            bar.wall.columns = value
                        else if (kind === "pace")
                            bar.wall.pace = value
                        else if (kind === "window")
                            bar.windowAsked()
                        else if (kind === "arrange")
                            bar.wall.arrange()
                        else
                            bar.wall.displaying = true
                    }
                }
            }
        }

        Button {
            objectName: "selectButton"
            visible: bar.selectable
            symbol: "checkSquare"
            text: bar.roomForSelectWords ? Words.select : ""
            hint: Words.selectKvms
            checked: bar.wall.selecting
            onClicked: bar.wall.selecting = !bar.wall.selecting
        }

        Button {
            objectName: "addButton"
            visible: bar.manages && bar.addOffered
            primary: true
            symbol: "plus"
            text: bar.roomForAddWords ? Words.addKvms : ""
            hint: bar.ownWall ? Words.addAKvmToThisPc : Words.addKvmsOnThePage
            onClicked: bar.pageAsked()
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: bar.height - 24
            color: Theme.lineStrong
        }

        Button {
            objectName: "fullScreenButton"
            visible: bar.roomForLesserButtons
            symbol: bar.fullScreen ? "minimize" : "maximize"
            hint: bar.fullScreen ? Words.leaveFullscreen : Words.fullscreen
            onClicked: bar.fullScreenAsked()
        }

        Button {
            objectName: "themeButton"
            visible: bar.roomForLesserButtons
            symbol: bar.look.themeSymbol
            hint: bar.look.themeHint
            onClicked: bar.look.nextTheme()
        }

        Button {
            objectName: "settingsButton"
            visible: bar.roomForSettings
            symbol: "sliders"
            hint: Words.settings
            onClicked: bar.settingsAsked()
        }

        Button {
            id: moreButton
            objectName: "moreButton"
            visible: bar.moreRows.length > 0
            symbol: "more"
            hint: Words.more
            checked: moreMenu.opened
            onClicked: moreMenu.toggle()

            Later {
                id: moreMenu
                drawn: bar.drawn
                after: viewMenu
                sourceComponent: Menu {
                    parent: moreButton
                    objectName: "moreMenu"
                    fromTheRight: true
                    rows: bar.moreRows
                    onPicked: (kind, value) => {
                        if (kind === "group")
                            bar.wall.shown.group = value
                        else if (kind === "fullScreen")
                            bar.fullScreenAsked()
                        else if (kind === "theme")
                            bar.look.nextTheme()
                        else
                            bar.settingsAsked()
                    }
                }
            }
        }

        Item {
            objectName: "moreSlot"
            visible: !bar.roomForGroups && !moreButton.visible
            Layout.preferredWidth: Theme.controlHeight
            Layout.preferredHeight: Theme.controlHeight
        }

        Button {
            id: accountButton
            objectName: "accountButton"
            symbol: "users"
            hint: Words.yourAccount
            checked: accountMenu.opened
            onClicked: accountMenu.toggle()

            Later {
                id: accountMenu
                drawn: bar.drawn
                after: moreMenu
                sourceComponent: AccountMenu {
                    parent: accountButton
                    objectName: "accountMenu"
                    session: bar.session
                    lockAvailable: bar.lockAvailable
                    appLocked: bar.appLocked
                    workspacesAvailable: bar.workspacesAvailable
                    onPicked: (kind, value) => {
                        if (kind === "sources")
                            bar.sourcesAsked()
                        else if (kind === "workspaces")
                            bar.workspacesAsked()
                        else
                            bar.lockAsked()
                    }
                }
            }
        }

        Text {
            id: clock
            visible: bar.roomForClock
            Layout.minimumWidth: 78
            horizontalAlignment: Text.AlignRight
            textFormat: Text.PlainText
            text: clock.visible && bar.visible ? bar.wall.clock : ""
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.lineStrong
    }
}
