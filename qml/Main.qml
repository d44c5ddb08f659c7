import QtQuick
import Zorv

// Every wall window of the program: the sign-in screen until a wall is shown, then the top bar
// over the wall, display mode for a monitor on the wall, the boxes over all of it, the
// window's keys and its part of the app lock. Whoever makes the window hands it its view
// objects and shows it.
Window {
    id: window
    objectName: "wallWindow"

    required property AboutModel about
    // The window's session: which wall it shows, or the steps of signing in to a server.
    required property QtObject session
    // The saved workspaces of all windows; null for a window made without them.
    property QtObject workspaces: null
    required property WallView wall
    required property ActionsView actions
    required property Look look
    required property SettingsView settings
    required property ControlView control
    // This PC's wall: the window's add box and edit box, and the list of this PC's KVMs.
    property AddKvmView adding: null
    property EditKvmView editing: null
    property OwnKvmsView kvms: null
    // This PC's wall as a file: the window's export and import boxes.
    property OwnFilesView ownFiles: null
    // A managed server's wall as a file: the window's server export and import boxes.
    property FilesView files: null

    readonly property AppLock security: settings.security
    readonly property bool walled: session !== null && session.stage === "wall"
    readonly property bool enlarged: walled && wall.enlarged !== ""
    // A screenshot of the machine shown large is being taken or saved: the window stays.
    readonly property bool screenshotHoldsWindow: (enlargedLoader.item as Enlarged)?.screenshotHoldsWindow ?? false
    // The title of a box holding changes not saved yet: the add box first, then the edit box,
    // then the box of a text to type, then the settings box.
    readonly property string unsavedEdit: addLoader.item !== null && addLoader.item.unsaved ? addLoader.item.title
                                        : editLoader.item !== null && editLoader.item.unsaved ? editLoader.item.title
                                        : textBox.item?.unsaved ? textBox.item.title : (settingsBox.item?.unsavedEdit ?? "")
    property bool consoleOnTop: false
    readonly property bool consolePinAllowed: enlarged && !displaying && visibility !== Window.FullScreen
                                              && (security === null || !security.locked)
    readonly property bool displaying: walled && wall.displaying
    readonly property bool boxOpen: sourcesBox.opened || workspacesBox.opened || appLockBox.opened || aboutBox.opened
                                    || machineMenu.opened || keysBox.opened || textBox.opened || runBox.opened
                                    || questionBox.opened || addLoader.opened || editLoader.opened || mediaBox.opened
                                    || settingsBox.opened || exportLoader.opened || importLoader.opened
                                    || serverExportLoader.opened || serverImportLoader.opened
    readonly property bool arranging: walled && wall.arranging
    readonly property bool wallHasTheKeys: walled && !enlarged
    readonly property string group: walled && wall.machines.groups.includes(wall.shown.group) ? wall.shown.group : ""
    property bool wasMaximized: false
    property int secondClickMs: Qt.styleHints.mouseDoubleClickInterval
    // The first frame is on its way: the boxes it does not show are made from here on.
    property bool drawn: false
    // The first frame has been drawn: the wall's cards are made from here on.
    property bool firstFrameDone: false
    // The frames after it that the start's trail has seen: 1 begun, 2 drawn.
    property int trailFrames: 0

    // Another window of the wall is wanted.
    signal windowAsked()

    // Machines may be added: on a server's wall (on its own page), and on this PC's wall while
    // the app lock does not hold the program back, which closes the add box and offers no add.
    readonly property bool addOffered: session !== null
                                       && (!session.ownWall || security === null || !security.restricted)

    // A machine to add: through the add box on this PC's wall, on the server's own page else.
    function askToAdd() {
        if (!addOffered)
            return
        if (session.ownWall && addLoader.needed)
            addLoader.open()
        else if (session !== null)
            session.openPage()
    }

    // Over the whole screen without a frame, and back to how the window was before.
    function toggleFullScreen() {
        if (visibility === Window.FullScreen) {
            visibility = wasMaximized ? Window.Maximized : Window.Windowed
        } else {
            wasMaximized = visibility === Window.Maximized
            visibility = Window.FullScreen
        }
    }

    flags: Qt.Window | (consolePinAllowed && consoleOnTop ? Qt.WindowStaysOnTopHint : 0)
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 400
    title: {
        const card = wall.enlargedCard
        const machine = enlarged && control.on && card.name !== undefined ? String(card.name) : ""
        if (machine !== "")
            return Words.inTheTitle.arg(machine)
        const source = session !== null && session.canChooseSource ? (session.ownWall ? Words.thisPc : session.address) : ""
        const parts = [group, source].filter(part => part !== "")
        return parts.length > 0 ? Words.inTheTitle.arg(parts.join(" - ")) : Words.appName
    }
    color: Theme.bg

    onConsolePinAllowedChanged: {
        if (!consolePinAllowed)
            consoleOnTop = false
    }
    onBoxOpenChanged: {
        if (boxOpen)
            control.wentOn()
    }
    // The keyboard leaves the sign-in screen's lines, and the bar's buttons that display mode
    // hides, for the wall; display mode's small bar shows for a moment, with its way out.
    onWalledChanged: {
        if (walled) {
            Qt.callLater(wallItem.takeTheKeyboard, "wall")
        } else {
            closeServerFileBoxes()
            closeOwnFileBoxes()
        }
    }
    Component.onCompleted: {
        if (walled)
            Qt.callLater(wallItem.takeTheKeyboard, "wall")
    }
    onDisplayingChanged: {
        if (!displaying)
            return
        Qt.callLater(wallItem.takeTheKeyboard, "wall")
        displayBar.wake()
    }
    Connections {
        target: window
        enabled: !window.drawn
        function onAfterAnimating() {
            window.drawn = true
            // Called once the frame's sync is over and the event loop turns again.
            Qt.callLater(() => window.firstFrameDone = true)
        }
    }
    // The start's trail tells of the frame after the first, the first with the wall's cards.
    LoggingCategory {
        id: startTrail
        name: "zorv.start"
        defaultLogLevel: LoggingCategory.Warning
    }
    Connections {
        target: window
        enabled: window.firstFrameDone && window.trailFrames < 2
        function onAfterAnimating() {
            window.trailFrames = 1
        }
        function onFrameSwapped() {
            if (window.trailFrames !== 1)
                return
            window.trailFrames = 2
            console.debug(startTrail, "drawn wall cards")
        }
    }
    onWidthChanged: bar.closeMenus()
    onHeightChanged: bar.closeMenus()

    Binding {
        target: window.control
        property: "releaseKey"
        value: window.settings.releaseKey
    }
    Binding {
        target: window.wall
        property: "unseen"
        value: window.visibility === Window.Hidden || window.visibility === Window.Minimized
    }
    Binding {
        target: window.wall
        property: "covered"
        value: window.boxOpen
    }

    // Under the machine shown large the glow would only tint the top of its picture: it is
    // left out there, and the frames of each new picture no longer blend it in.
    Glow {
        anchors.fill: parent
        visible: !window.enlarged
    }

    // The wall of cards under the bar.
    Wall {
        id: wallItem
        objectName: "wall"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: banner.bottom
        visible: window.walled && !window.enlarged
        view: window.wall
        actions: window.actions
        old: banner.said
        ownWall: window.session !== null && window.session.ownWall
        addOffered: window.addOffered
        beyondSight: window.firstFrameDone
        cardsWanted: window.firstFrameDone
        onAddAsked: window.askToAdd()
        onOpenedByAClick: secondClick.restart()
    }

    // The one machine shown large, made only while it is. A box over it keeps the keys on
    // this PC while it is open.
    Loader {
        id: enlargedLoader
        objectName: "enlarged"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: banner.bottom
        active: window.enlarged
        sourceComponent: Enlarged {
            view: window.wall
            actions: window.actions
            control: window.control
            externalPanel: window.boxOpen
            old: banner.said
            alwaysOnTop: window.consoleOnTop
            canPin: window.consolePinAllowed
            fullScreen: window.visibility === Window.FullScreen
            detailsPanel: ConsoleDetails {
                view: window.wall
                videoDescription: ""
            }
            keyboardPanel: FloatingKeyboard {
                control: window.control
            }
            onPinAsked: window.consoleOnTop = !window.consoleOnTop
            onFullScreenAsked: window.toggleFullScreen()
        }
    }

    // The second click of the double click that showed a machine large lands where the card
    // was, now the console's buttons: for the double-click time every press there is this
    // guard's, until another machine or none is shown large.
    MouseArea {
        objectName: "secondClickOfAnOpening"
        anchors.fill: enlargedLoader
        enabled: secondClick.running && window.enlarged
        acceptedButtons: Qt.AllButtons

        Timer {
            id: secondClick
            interval: window.secondClickMs
        }
        Connections {
            target: window.wall
            function onEnlargedChanged() {
                secondClick.stop()
            }
        }
    }

    // The sign-in screen, until the session shows a wall; none for a window without a session.
    Loader {
        anchors.fill: parent
        active: window.session !== null && (window.drawn || window.session.stage !== "wall")
        asynchronous: window.session !== null && window.session.stage === "wall"
        sourceComponent: Connect {
            objectName: "connect"
            session: window.session
            visible: session.stage !== "wall"
        }
    }

    // The box that adds a KVM to this PC's wall. The boxes of this PC's wall and of the wall
    // files are the first made after the first frame.
    Later {
        id: addLoader
        drawn: window.drawn
        needed: window.adding !== null
        sourceComponent: AddKvm {
            objectName: "addKvm"
            adding: window.adding
            actions: window.actions
            discoveryAllowed: window.walled && window.session.ownWall && !window.displaying
                              && window.visibility !== Window.Hidden && window.visibility !== Window.Minimized
        }
    }

    // The box that changes, removes or reviews the certificate of a KVM of this PC's wall; it
    // closes once the window's session leaves that wall.
    Later {
        id: editLoader
        drawn: window.drawn
        after: addLoader
        needed: window.editing !== null
        sourceComponent: EditKvm {
            readonly property bool ownWallShown: window.walled && window.session.ownWall

            objectName: "editKvm"
            editing: window.editing
            actions: window.actions
            onOwnWallShownChanged: {
                if (!ownWallShown)
                    close()
            }
        }
    }
    // The boxes that write this PC's wall into a file and take a file onto it. They stand over
    // the settings box, which is there again when they close, and close when the window no
    // longer shows this PC's wall.
    Later {
        id: exportLoader
        drawn: window.drawn
        after: editLoader
        needed: window.ownFiles !== null
        sourceComponent: OwnExportBox {
            objectName: "ownExportBox"
            // Over the settings box, which is made after these.
            z: 1
            files: window.ownFiles
            actions: window.actions
        }
    }
    Later {
        id: importLoader
        drawn: window.drawn
        after: exportLoader
        needed: window.ownFiles !== null
        sourceComponent: OwnImportBox {
            objectName: "ownImportBox"
            // Over the settings box, which is made after these.
            z: 1
            files: window.ownFiles
            actions: window.actions
        }
    }
    // The boxes in which a managed server writes its wall to a file and takes one in. They stand
    // over the settings box and close when the window no longer shows a wall that it manages.
    Later {
        id: serverExportLoader
        drawn: window.drawn
        after: importLoader
        needed: window.files !== null
        sourceComponent: ExportBox {
            objectName: "exportBox"
            // Over the settings box, which is made after these.
            z: 1
            files: window.files
            actions: window.actions
        }
    }
    Later {
        id: serverImportLoader
        drawn: window.drawn
        after: serverExportLoader
        needed: window.files !== null
        sourceComponent: ImportBox {
            objectName: "importBox"
            // Over the settings box, which is made after these.
            z: 1
            files: window.files
            actions: window.actions
        }
    }
    function closeServerFileBoxes() {
        serverExportLoader.close()
        serverImportLoader.close()
    }
    function closeOwnFileBoxes() {
        exportLoader.close()
        importLoader.close()
    }
    Connections {
        target: window.files
        function onCutOff(said) {
            window.actions.tell(said, false)
        }
    }
    // For a moment after a taking that closed the import box, the window takes no press.
    MouseArea {
        anchors.fill: parent
        z: 1000
        visible: window.ownFiles !== null && window.ownFiles.heldAfterTaking
        acceptedButtons: Qt.AllButtons
    }
    // No KVM is added to this PC's wall, or changed, from a window that does not show it.
    Connections {
        target: window.session
        function onChanged() {
            if (window.session.ownWall)
                return
            if (addLoader.item !== null)
                addLoader.item.close()
            if (editLoader.item !== null)
                editLoader.item.close()
            window.closeOwnFileBoxes()
        }
    }
    // An edit asked for before its box is made makes it, and it opens as asked.
    Connections {
        target: window.editing
        enabled: editLoader.item === null
        function onOpened() {
            editLoader.made().openAsAsked()
        }
    }
    Connections {
        target: window.actions
        function onEditAsked(machine, review) {
            if (window.editing !== null && window.walled && window.session.ownWall)
                window.editing.openFor(machine, review)
        }
    }

    // The bars at the wall's foot: picking and arranging, and the run over the picked.
    BulkBar {
        objectName: "bulkBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        visible: window.walled && window.wall.selecting && !window.enlarged
        wall: window.wall
        onRunAsked: window.actions.openPicked()
    }
    ArrangeBar {
        objectName: "arrangeBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        visible: window.arranging
        wall: window.wall
    }

    // Since when the server of the wall has not answered.
    Rectangle {
        id: banner
        objectName: "banner"

        readonly property bool said: window.walled && !window.session.inContact

        anchors.top: window.enlarged || window.displaying ? parent.top : bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: said ? 30 : 0
        visible: said
        color: Theme.panel

        MouseArea {
            anchors.fill: parent
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.badSoft
        }
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: Words.lostContactAt.arg(banner.said ? window.session.awaySince : "")
            color: Theme.text
            font.family: Application.font.family
            font.pixelSize: Theme.smallSize
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.bad
            opacity: 0.4
        }
    }

    // Takes the presses on the bar that no button of the bar takes.
    MouseArea {
        anchors.fill: bar
        visible: bar.visible
    }

    TopBar {
        id: bar
        objectName: "topBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: window.walled && !window.enlarged && !window.displaying
        enabled: !window.arranging
        opacity: enabled ? 1 : 0.5
        wall: window.wall
        session: window.session
        workspacesAvailable: window.workspaces !== null && window.workspaces.allowed
        look: window.look
        encrypted: window.session === null || window.session.encrypted
        manages: window.session !== null && window.session.manages
        ownWall: window.session !== null && window.session.ownWall
        addOffered: window.addOffered
        selectable: window.actions.allowed
        fullScreen: window.visibility === Window.FullScreen
        lockAvailable: window.security !== null
        appLocked: window.security !== null && window.security.locked
        drawn: window.drawn

        onAboutAsked: aboutBox.open()
        onSettingsAsked: settingsBox.open()
        onPageAsked: window.askToAdd()
        onFullScreenAsked: window.toggleFullScreen()
        onWindowAsked: window.windowAsked()
        onWorkspacesAsked: workspacesBox.open()
        onSourcesAsked: sourcesBox.open()
        onFindLeft: wallItem.forceActiveFocus()
        onLockAsked: {
            if (window.security.locked)
                window.security.ask("unlock")
            else
                window.security.lock()
        }
    }

    Later {
        id: sourcesBox
        drawn: window.drawn
        after: serverImportLoader
        sourceComponent: SourcesBox {
            objectName: "sourcesBox"
            session: window.session
        }
    }

    Shortcut {
        sequence: "Ctrl+Shift+S"
        enabled: window.session !== null && window.session.canChooseSource && !window.control.on
        onActivated: sourcesBox.open()
    }

    // Where the app lock button stands in the same corner, this one stands beside it, in line.
    Button {
        objectName: "startSources"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        anchors.rightMargin: lockButton.visible ? 12 + lockButton.width + 8 : 16
        anchors.bottomMargin: lockButton.visible ? 12 : 16
        visible: !window.walled && window.session !== null && window.session.canChooseSource
        text: qsTr("Sources\u2026")
        onClicked: sourcesBox.open()
    }

    Later {
        id: workspacesBox
        drawn: window.drawn
        after: sourcesBox
        sourceComponent: WorkspacesBox {
            objectName: "workspacesBox"
            view: window.workspaces
        }
    }

    Button {
        objectName: "startWorkspaces"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: !window.walled && window.workspaces !== null && window.workspaces.allowed
        text: qsTr("Saved workspaces\u2026")
        onClicked: workspacesBox.open()
    }

    Shortcut {
        sequence: "Ctrl+Shift+W"
        enabled: window.workspaces !== null && window.workspaces.allowed && !window.control.on
        onActivated: workspacesBox.open()
    }

    // Display mode's small bar shows whenever the pointer really moves.
    Item {
        anchors.fill: parent

        HoverHandler {
            property point last: Qt.point(0, 0)

            enabled: window.displaying
            onPointChanged: {
                const at = point.scenePosition
                if (at.x !== last.x || at.y !== last.y) {
                    last = at
                    displayBar.wake()
                }
            }
        }
    }

    DisplayBar {
        id: displayBar
        objectName: "displayBar"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        visible: window.displaying && !window.enlarged
        wall: window.wall
    }

    Shortcut {
        sequence: "Esc"
        enabled: window.arranging && !window.boxOpen
        onActivated: window.wall.stopArranging()
    }

    // The platform's full-screen keys, and F11 where the platform has none (the menus name it);
    // where it has F11 as well, the two meet as one ambiguous key, which acts all the same.
    Shortcut {
        sequences: [StandardKey.FullScreen, "F11"]
        onActivated: window.toggleFullScreen()
        onActivatedAmbiguously: window.toggleFullScreen()
    }

    Shortcut {
        sequence: "F"
        enabled: window.walled && !window.control.on && !window.arranging
                 && !((enlargedLoader.item as Enlarged)?.panelOpen ?? false)
        autoRepeat: false
        onActivated: window.toggleFullScreen()
    }

    Shortcut {
        sequence: "Ctrl+L"
        enabled: window.security !== null
        onActivated: {
            if (window.security.locked)
                window.security.ask("unlock")
            else
                window.security.lock()
        }
    }

    // The app lock holds the program back: the boxes that add or change a KVM close, with what
    // was typed into them.
    Connections {
        target: window.security
        function onChanged() {
            if (window.security === null || !window.security.restricted)
                return
            if (addLoader.item !== null)
                addLoader.item.close()
            if (editLoader.item !== null)
                editLoader.item.close()
            window.closeOwnFileBoxes()
        }
    }

    Later {
        id: appLockBox
        drawn: window.drawn
        after: workspacesBox
        wanted: window.security !== null && window.security.mode !== ""
        sourceComponent: AppLockBox {
            // Over the file boxes that stand over the settings box: it asks for them.
            z: 2
            security: window.security
        }
    }

    Button {
        id: lockButton
        objectName: "appLockButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        z: 20
        visible: window.security !== null && (!window.walled || window.displaying || window.security.restricted)
        text: window.security !== null && window.security.locked ? qsTr("Unlock Zorv")
            : window.security !== null && window.security.wallScreen ? qsTr("Sign out wall screen")
            : qsTr("Lock Zorv")
        hint: "Ctrl+L"
        onClicked: {
            if (window.security.locked)
                window.security.ask("unlock")
            else if (window.security.wallScreen)
                window.security.ask("endScreen")
            else
                window.security.lock()
        }
    }

    Shortcut {
        sequence: "Ctrl+N"
        enabled: window.walled
        onActivated: window.windowAsked()
    }

    Shortcut {
        sequence: "S"
        enabled: window.wallHasTheKeys && window.actions.allowed
        onActivated: window.wall.selecting = !window.wall.selecting
    }

    Shortcut {
        sequence: "Esc"
        enabled: window.wallHasTheKeys && window.wall.selecting
        onActivated: window.wall.selecting = false
    }

    Shortcut {
        sequence: "/"
        enabled: window.wallHasTheKeys && !window.displaying
        onActivated: bar.find()
    }

    Shortcut {
        sequence: "D"
        enabled: window.wallHasTheKeys
        onActivated: window.wall.displaying = !window.wall.displaying
    }

    Shortcut {
        sequence: "Esc"
        enabled: window.wallHasTheKeys && window.wall.displaying && !window.wall.selecting
        onActivated: window.wall.displaying = false
    }

    Later {
        id: aboutBox
        drawn: window.drawn
        after: appLockBox
        sourceComponent: About {
            objectName: "aboutBox"
            about: window.about
        }
    }

    // The program's settings, from the bar's button, More and Ctrl+, and for an incident's details
    // in the active window; they close when the app lock comes to hold things back, and when
    // the window is to show a source or a machine.
    Later {
        id: settingsBox
        drawn: window.drawn
        after: aboutBox
        sourceComponent: SettingsBox {
            objectName: "settingsBox"
            settings: window.settings
            look: window.look
            kvms: window.kvms
            about: window.about
            session: window.session
            addOffered: window.addOffered
            onAddAsked: window.askToAdd()
            onExportAsked: exportLoader.open()
            onImportAsked: importLoader.open()
            onEditAsked: machine => window.editing.openFor(machine, false)
            onRemoveAsked: machine => window.editing.openToRemove(machine)
            onServerExportAsked: {
                if (serverExportLoader.needed)
                    serverExportLoader.open()
            }
            onServerImportAsked: {
                if (serverImportLoader.needed)
                    serverImportLoader.open()
            }
            onClosedForAnotherWall: window.closeServerFileBoxes()
            onShowsChanged: {
                if (shows !== "managed")
                    window.closeServerFileBoxes()
            }
        }
    }
    // The theme the user picks is the look of every window; "system" follows the desktop.
    Binding {
        target: Theme
        property: "scheme"
        value: window.look.theme === "light" ? 1 : window.look.theme === "system" ? DesktopLook.scheme : 2
    }
    Shortcut {
        sequence: "Ctrl+,"
        enabled: !window.control.on
        onActivated: settingsBox.open()
    }
    Connections {
        target: window.settings
        function onIncidentsAsked() {
            if (window.active)
                settingsBox.open()
        }
    }
    Connections {
        target: window.security
        function onChanged() {
            if (!window.security.restricted)
                return
            settingsBox.close()
            window.closeServerFileBoxes()
        }
    }
    Connections {
        target: window.settings.alerts
        function onOpenAsked() {
            settingsBox.close()
        }
    }

    // A machine shown large for a notice: what lies over it goes.
    Connections {
        target: window.wall
        function onRevealAsked() {
            aboutBox.close()
            settingsBox.close()
            bar.closeMenus()
            if (addLoader.item !== null && addLoader.item.canClose)
                addLoader.item.close()
            if (editLoader.item !== null && editLoader.item.canClose)
                editLoader.item.close()
            if (serverExportLoader.item !== null && serverExportLoader.item.canClose)
                serverExportLoader.item.close()
            if (serverImportLoader.item !== null && serverImportLoader.item.canClose)
                serverImportLoader.item.close()
            if (exportLoader.item !== null && exportLoader.item.canClose)
                exportLoader.item.close()
            if (importLoader.item !== null && importLoader.item.canClose)
                importLoader.item.close()
        }
    }

    Later {
        id: machineMenu
        drawn: window.drawn
        after: settingsBox
        wanted: window.actions.menu.title !== undefined
        sourceComponent: MachineMenu {
            objectName: "machineMenu"
            actions: window.actions
        }
    }

    Later {
        id: keysBox
        drawn: window.drawn
        after: machineMenu
        wanted: window.actions.form.kind === "keys"
        sourceComponent: SendKeys {
            objectName: "sendKeys"
            actions: window.actions
        }
    }

    Later {
        id: textBox
        drawn: window.drawn
        after: keysBox
        wanted: window.actions.form.kind === "text"
        sourceComponent: TypeText {
            objectName: "typeText"
            actions: window.actions
        }
    }

    Later {
        id: runBox
        drawn: window.drawn
        after: textBox
        wanted: window.actions.run?.title !== undefined
        sourceComponent: BulkProgress {
            objectName: "bulkProgress"
            actions: window.actions
        }
    }

    Later {
        id: mediaBox
        drawn: window.drawn
        after: runBox
        wanted: window.actions.media?.opened === true
        sourceComponent: MediaBox {
            objectName: "mediaBox"
            actions: window.actions
        }
    }

    Later {
        id: questionBox
        drawn: window.drawn
        after: mediaBox
        wanted: window.actions.question.title !== undefined
        sourceComponent: Question {
            objectName: "question"
            actions: window.actions
        }
    }

    NoticeList {
        objectName: "notices"
        notices: window.actions.notices
        overTheWall: window.walled && !window.enlarged && !window.boxOpen
    }
}
