import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zorv

// One machine shown large in the wall window: its picture fitted or at a scale of its own
// pixels, its header with the console's tools, the row of input tools and the line under it,
// the status bar with the live line and the scale, the layers that hand the pointer to the
// machine, and the questions before a take-over and before system keys. It decides in one
// place where this PC's keys go: to the machine while this window holds its keyboard and mouse
// and no panel of the console's own is open, else to this PC.
Item {
    id: enlarged

    required property QtObject view
    required property QtObject actions
    required property QtObject control

    // The window lost contact with the wall's server: what is shown is what it last knew.
    property bool old: false
    property bool videoDetailsOpen: false
    property bool keyboardOpen: false
    // A box of the window itself lies over the console.
    property bool externalPanel: false
    property bool alwaysOnTop: false
    property bool canPin: false
    property bool fullScreen: false
    // The machine's details panel and the on-screen keyboard, as the window hands them in;
    // each is made once over the picture and only shown and hidden.
    property Component detailsPanel: null
    property Component keyboardPanel: null

    signal pinAsked()
    signal fullScreenAsked()

    readonly property var card: view.enlargedCard
    // A live picture that comes now says the machine answers: a card that still says it is
    // unreachable (its state not asked again yet since it came back) is not said over it.
    readonly property bool cardBehindTheLive: (card.status ?? "") === "offline" && view.live && video.connected === true
                                              && video.hasPicture === true && view.liveStream !== 0
    readonly property string status: cardBehindTheLive ? "online" : (card.status ?? "")
    readonly property bool controlled: control.on
    readonly property bool screenshotHoldsWindow: capture.holdsWindow
    readonly property bool localKeys: !controlled || control.localInput
    readonly property bool panelOpen: keyboardOpen || videoDetailsOpen
    readonly property string wayBackShort: Words.givesThemBackShort.arg(control.leaveKeyName)
    readonly property bool asking: control.asking && !controlled
    readonly property int focusRule: localKeys ? Qt.StrongFocus : Qt.NoFocus
    // The machine's name as it may stand inside a sentence: quoted, or "this machine".
    readonly property string machineInASentence: control.inASentence(card.name ?? "")

    // The live video's figures and what the console makes of them.
    readonly property var video: view.liveDiagnostics
    readonly property string videoDecoder: video.decoding === "gpu" ? Words.videoDecoderGpu
                                           : video.decoding === "software" ? Words.videoDecoderSoftware
                                           : Words.videoUnknown
    readonly property bool videoSizeKnown: (video.width ?? 0) > 0 && (video.height ?? 0) > 0
    readonly property string videoSize: videoSizeKnown ? Words.videoResolution.arg(video.width).arg(video.height)
                                                       : Words.videoUnknown
    // The header says the size of the picture the console shows once it shows one, rather than
    // the screen size the device says (which its stills or a scaled stream need not have).
    readonly property string headerMeta: view.live && video.hasPicture === true && videoSizeKnown
                                         ? [videoSize, card.largeMetaUnsized ?? ""].filter(part => part !== "").join(" · ")
                                         : (card.largeMeta ?? "") !== "" ? card.largeMeta : (card.meta ?? "")
    readonly property string codingWord: video.codec === "h264" ? "H.264" : "JPEG"
    // The live's own word that what it gives is not the live picture (a late viewer catching
    // up, or waiting for the device's next key picture), said as it stands.
    readonly property string liveSays: typeof video.liveSays === "string" ? video.liveSays : ""
    readonly property bool liveWaits: video.liveState === "waiting_for_key"
    // The pictures coming are damaged: the one shown stands until the device's next key picture.
    readonly property bool liveDamaged: video.liveState === "damaged" && liveSays !== ""
    readonly property string liveLine: {
        if (card.amtView !== "health" && liveSays !== "" && !(liveDamaged && behind))
            return liveSays
        if (!view.live) {
            if (card.amtView === "health")
                return qsTr("No live picture: health only")
            // The live went, and says why, as the machine's card says it of a server.
            if (typeof video.endedBecause === "string" && video.endedBecause !== "")
                return qsTr("Its screen is not shown: %1").arg(video.endedBecause)
            return qsTr("No live picture: stills")
        }
        if (video.hasPicture !== true)
            return video.connected === true ? qsTr("Live · waiting for the first picture") : qsTr("Live · connecting...")
        // A picture that stands while newer ones came and none reached the screen is no live one.
        if (behind) {
            return qsTr("Not live · %1 %2 · the picture shown is %3 s old").arg(codingWord).arg(videoSize)
                   .arg(behindSeconds) + notShownPart
        }
        let line = qsTr("Live · %1 %2").arg(codingWord).arg(videoSize)
        // The rate is what reached the screen: where the engine draws the pictures, the pictures
        // it drew, and none before it has measured them (pictures that came are no measure of
        // what was drawn: a viewer catching up decodes many more than it draws); elsewhere every
        // picture that came is shown.
        if (video.engineKnown === true) {
            if (video.shownRateKnown === true)
                line += qsTr(" · %1/s").arg(decimals(video.shownFps, 1))
        } else if (video.rateKnown === true) {
            line += qsTr(" · %1/s").arg(decimals(video.receivedFps, 1))
        }
        return line + notShownPart
    }
    // Every picture of the live stream that did not reach the screen: dropped on the way,
    // decoded and replaced by a newer one before it was drawn, or rejected (not those a late
    // viewer steps over while it catches up, nor those before its first key picture).
    readonly property string notShownPart: video.engineKnown === true
                                           ? qsTr(" · %1 dropped").arg(whole(typeof video.notShown === "number" ? video.notShown
                                                 : (video.dropped ?? 0) + (video.replaced ?? 0) + (video.refused ?? 0)))
                                           : ""
    // The picture on the screen has stood a while as newer pictures came, none of which could be
    // shown (they wait for a key picture, or do not decode): it is said to be old, and dimmed.
    readonly property bool behind: view.live && video.engineKnown === true && typeof video.behindMs === "number"
                                   && video.behindMs >= 0
    readonly property string behindSeconds: behind ? whole(Math.floor(video.behindMs / 1000)) : ""
    // Why it is old: the stream stopped coming, or what came could not be shown.
    readonly property string behindWords: (video.stopped === true ? Words.videoStopped : Words.videoBehind).arg(behindSeconds)
    readonly property string videoDescription: {
        const lines = []
        if (problem.visible)
            lines.push(problem.text, "")
        else if (note.visible)
            lines.push(note.text, "")
        lines.push(video.connected === true ? Words.videoConnected : Words.videoWaiting)
        const carried = { "webrtc": Words.videoWebRtc, "mjpeg": Words.videoMjpeg,
                          "snapshots": Words.videoSnapshots, "reconnecting": Words.videoReconnecting }
        if (typeof video.transport === "string" && carried.hasOwnProperty(video.transport))
            lines.push(carried[video.transport])
        if (typeof video.fallbackReason === "string" && video.fallbackReason !== "")
            lines.push(video.fallbackReason)
        if (video.hasPicture === true) {
            lines.push(Words.videoFormat.arg(codingWord).arg(videoSize))
            if (video.rateKnown === true)
                lines.push(Words.videoReceiveRate.arg(decimals(video.receivedFps, 1)).arg(decimals(video.receivedMbps, 2)))
            if (video.engineKnown === true && video.shownRateKnown === true)
                lines.push(Words.videoShownRate.arg(decimals(video.shownFps, 1)).arg(decimals(video.arrivedToShownMs, 1)))
            if (behind)
                lines.push(behindWords)
            if (liveDamaged)
                lines.push(liveSays)
            lines.push(Words.videoReceiveAge.arg(whole(video.lastReceivedMs)))
            lines.push(Words.videoDecoder.arg(videoDecoder))
            if (view.graphicsCard !== "")
                lines.push(Words.videoDrawnOn.arg(view.graphicsCard))
            if (video.engineKnown === true) {
                lines.push(Words.videoNotShown.arg(whole(video.replaced)).arg(whole(video.dropped)).arg(whole(video.refused)))
                lines.push(Words.videoLateSteps.arg(whole(video.lateSteps)).arg(whole(video.sourceLateSteps)))
                if ((video.decoded ?? 0) > 0 && (video.decoding ?? "unknown") !== "unknown")
                    lines.push(Words.videoDecodeTime.arg(decimals(video.decodeMs, 2)))
            }
        }
        lines.push(Words.videoMeasurementsHow)
        return lines.join("\n")
    }

    // The live went (the server's console closed, its line cut) while its last picture stays on
    // screen: that picture is no longer live, and says why over it, dimmed, as a card says why it
    // shows none. The machine itself may well be online still.
    readonly property string liveWentBecause: !view.live && view.liveStream !== 0 && typeof video.endedBecause === "string"
                                              ? video.endedBecause : ""
    readonly property bool liveWent: liveWentBecause !== ""
    // What the card says of the machine goes first: the live went because the machine did.
    readonly property bool cardSays: (card.title ?? "") !== "" && !cardBehindTheLive

    // The picture's size and scale.
    readonly property size livePixels: control.pictureSize.width > 0 && control.pictureSize.height > 0
                                       ? Qt.size(control.pictureSize.width, control.pictureSize.height)
                                       : Qt.size(video.width ?? 0, video.height ?? 0)
    readonly property bool liveSized: view.liveStream !== 0 && livePixels.width > 0 && livePixels.height > 0
    readonly property real scaleWanted: view.scaleOf(view.enlargedScale)
    readonly property size machinePixels: {
        if (liveSized)
            return livePixels
        const still = card.pictureSize ?? Qt.size(0, 0)
        if (still.width > 0)
            return Qt.size(still.width, still.height)
        return Qt.size(video.width ?? 0, video.height ?? 0)
    }
    readonly property bool showsScreen: picture.stream !== 0
    readonly property bool scaled: scaleWanted > 0 && showsScreen && machinePixels.width > 0 && machinePixels.height > 0
    readonly property rect lies: view.pictureIn(Qt.size(screenView.width, screenView.height), machinePixels,
                                                scaled ? scaleWanted : 0, Screen.devicePixelRatio, Qt.point(0, 0))
    property point middle: Qt.point(0.5, 0.5)
    readonly property real scrollRoom: 12

    // The Control button's words and its width.
    readonly property string holder: buttonLetters.elidedText(control.ownerName, Qt.ElideRight, 80)
    readonly property real slotForTheHolder: {
        const texts = [Words.control, Words.asking]
        if (control.ownerName !== "" && !control.ownerInAnotherWindow)
            texts.push(Words.takeOverFrom.arg(holder), Words.controlledBy.arg(holder))
        let widest = 0
        for (const text of texts)
            widest = Math.max(widest, buttonLetters.advanceWidth(text))
        return Math.max(112, Math.ceil(widest) + 14 + 6 + 24)
    }
    property real widestSlot: 0
    readonly property real controlSlot: Math.max(slotForTheHolder, widestSlot)

    focus: true
    clip: true

    onSlotForTheHolderChanged: widestSlot = Math.max(widestSlot, slotForTheHolder)
    onControlledChanged: {
        if (!controlled)
            closePanels()
    }
    onVideoDetailsOpenChanged: {
        if (view.details)
            view.details.opened = videoDetailsOpen
        if (videoDetailsOpen)
            localPanel()
        else
            settleInput()
    }
    onExternalPanelChanged: externalPanel ? localPanel() : settleInput()
    Component.onCompleted: {
        widestSlot = slotForTheHolder
        forceActiveFocus()
    }

    function decimals(value, digits) {
        return Number(value ?? 0).toFixed(digits)
    }

    function whole(value) {
        return Number(value ?? 0).toFixed(0)
    }

    // A panel of the console's own opens: the keys are this PC's while it is open.
    function localPanel() {
        control.wentOn()
        control.setLocalInput(true)
    }

    // A panel may have closed: once none is open the machine has the keys again.
    function settleInput() {
        if (externalPanel || headerTools.opened || tools.opened || scalePick.opened || keyboardOpen
                || videoDetailsOpen || keysQuestion.visible)
            return
        control.setLocalInput(false)
        forceActiveFocus()
    }

    function closePanels() {
        keyboardOpen = false
        videoDetailsOpen = false
        headerTools.closeMenu()
        tools.closeMenu()
        if (keyboard.item)
            keyboard.item.modifiers = []
        keysQuestion.close()
    }

    function showKeyboard() {
        if (!control.possible)
            return
        keyboardOpen = !keyboardOpen
        if (keyboardOpen) {
            localPanel()
            if (keyboard.item)
                keyboard.item.forceActiveFocus()
        } else {
            settleInput()
        }
    }

    function chooseScale(choice) {
        if (screenView.contentWidth > screenView.width || screenView.contentHeight > screenView.height)
            middle = Qt.point((screenView.contentX + screenView.width / 2) / screenView.contentWidth,
                              (screenView.contentY + screenView.height / 2) / screenView.contentHeight)
        else
            middle = Qt.point(0.5, 0.5)
        view.chooseScale(choice)
        Qt.callLater(keepTheMiddle)
    }

    function keepTheMiddle() {
        screenView.contentX = Math.max(0, Math.min(middle.x * screenView.contentWidth - screenView.width / 2,
                                                   screenView.contentWidth - screenView.width))
        screenView.contentY = Math.max(0, Math.min(middle.y * screenView.contentHeight - screenView.height / 2,
                                                   screenView.contentHeight - screenView.height))
    }

    // A place of the view, handed to the control as a place in the machine's picture.
    function pointerAt(x, y) {
        if (scaled)
            control.pointerOver(x, y, picture.x - screenView.contentX, picture.y - screenView.contentY,
                                picture.width, picture.height)
        else
            control.pointerAt(x, y, pointer.width, pointer.height)
    }

    function askKeys(keys, chord) {
        if (!controlled)
            return
        keysQuestion.keys = keys
        keysQuestion.chord = chord ?? []
        keysQuestion.machine = view.enlarged
        localPanel()
        keysQuestion.open()
    }

    Keys.onShortcutOverride: event => {
        const stops = (event.key === Qt.Key_C && event.modifiers === Qt.NoModifier)
                      || (take.activeFocus && (event.key === Qt.Key_Space || event.key === Qt.Key_Select))
        if (!event.isAutoRepeat && !(stops && asking))
            control.wentOn(true)
        event.accepted = controlled && !control.localInput
    }
    Keys.onPressed: event => {
        if (!event.isAutoRepeat)
            control.wentOn(true)
        event.accepted = controlled && !control.localInput
    }
    Keys.onReleased: event => {
        event.accepted = controlled && !control.localInput
    }
    Keys.onEscapePressed: {
        if (keyboardOpen) {
            keyboardOpen = false
            settleInput()
        } else if (videoDetailsOpen) {
            videoDetailsOpen = false
        } else if (!controlled) {
            view.closeEnlarged()
        }
    }
    Keys.onLeftPressed: {
        if (!controlled)
            view.stepEnlarged(-1)
    }
    Keys.onRightPressed: {
        if (!controlled)
            view.stepEnlarged(1)
    }

    Shortcut {
        sequence: "C"
        autoRepeat: false
        enabled: !enlarged.panelOpen && take.offered && !take.resting
        onActivated: {
            if (enlarged.asking)
                enlarged.control.giveBack()
            else
                enlarged.control.take()
        }
    }

    Connections {
        target: enlarged.control

        function onChanged() {
            if (!enlarged.control.on || enlarged.control.localInput)
                return
            if (enlarged.externalPanel || enlarged.keyboardOpen || enlarged.videoDetailsOpen || headerTools.opened
                    || tools.opened || keysQuestion.visible)
                enlarged.control.setLocalInput(true)
            else
                enlarged.forceActiveFocus()
        }
    }

    Connections {
        target: enlarged.view

        function onEnlargedChanged() {
            enlarged.closePanels()
            enlarged.widestSlot = enlarged.slotForTheHolder
            screenView.contentX = 0
            screenView.contentY = 0
        }
    }

    FontMetrics {
        id: buttonLetters
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        font.weight: Font.Medium
    }

    // One line of the bar under the tools; cut at its end, shown whole in a tip after the
    // pointer rested on it, and a tap asks for the details, which hold it whole.
    component LineUnderTools: Text {
        id: line

        signal wholeAsked()

        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 14
        height: 15
        textFormat: Text.PlainText
        color: Theme.warn
        font.pixelSize: Theme.headingSize
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.name: text

        HoverHandler {
            id: resting
            onHoveredChanged: {
                if (hovered) {
                    waiting.restart()
                } else {
                    waiting.stop()
                    whole.close()
                }
            }
        }
        TapHandler {
            onTapped: line.wholeAsked()
        }
        Timer {
            id: waiting
            interval: 600
            onTriggered: {
                if (resting.hovered && line.truncated)
                    whole.open()
            }
        }
        Tip {
            id: whole
            objectName: line.objectName + "Whole"
            text: line.text
        }
    }

    // A scroll bar in the room beside the picture; what it moves goes to the view, and the
    // view's place is what it shows.
    component ScreenScroll: T.ScrollBar {
        id: scroll

        required property Flickable target

        policy: T.ScrollBar.AlwaysOn
        minimumSize: 0.05
        padding: 2

        contentItem: Rectangle {
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: scroll.pressed ? Theme.text : Theme.muted
        }
        background: Rectangle {
            color: Theme.inset
        }

        onPositionChanged: {
            if (!pressed)
                return
            if (orientation === Qt.Horizontal)
                target.contentX = position * target.contentWidth
            else
                target.contentY = position * target.contentHeight
        }
    }

    Rectangle {
        id: bar
        objectName: "consoleHeader"
        // Drawn in each frame of the picture as one texture, made again only when something in
        // the bar changes, not item by item. A window drawn in software repaints only what
        // changed anyway, and there its renderer leaves a texture's place unpainted when what
        // is in the texture changes.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: header.height + tools.height + 16
        color: Theme.panel

        RowLayout {
            id: header
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.top: parent.top
            height: Theme.controlHeight + 16
            spacing: 10

            Item {
                id: identity
                objectName: "consoleIdentity"
                readonly property real least: Math.max(90, Math.min(210, 0.22 * enlarged.width))
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: least

                Rectangle {
                    objectName: "consoleStateDot"
                    width: 8
                    height: 8
                    radius: 4
                    anchors.verticalCenter: name.verticalCenter
                    color: Theme.classColor(enlarged.card.shownClass ?? "", enlarged.status)
                    Accessible.name: enlarged.card.label ?? ""
                }
                Text {
                    id: name
                    objectName: "consoleName"
                    x: 18
                    width: parent.width - 18
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -8
                    textFormat: Text.PlainText
                    text: enlarged.card.name ?? ""
                    color: Theme.text
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.DemiBold
                    elide: Text.ElideMiddle
                    Accessible.name: text
                }
                Text {
                    objectName: "consoleDetail"
                    x: 18
                    width: parent.width - 18
                    anchors.top: name.bottom
                    anchors.topMargin: 2
                    textFormat: Text.PlainText
                    text: [enlarged.cardBehindTheLive ? "" : (enlarged.card.label ?? ""), enlarged.card.host ?? "",
                           enlarged.headerMeta]
                          .filter(part => part !== "").join(" · ")
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    elide: Text.ElideRight
                    Accessible.name: text
                }
            }

            ConsoleOverflow {
                id: headerTools
                objectName: "consoleHeaderTools"
                Layout.preferredWidth: Math.min(full, header.width - identity.least - 10)
                Layout.preferredHeight: Theme.controlHeight
                Layout.alignment: Qt.AlignVCenter
                packed: true
                menuName: "consoleMore"
                localKeys: enlarged.localKeys
                // Previous and Next stand after every action a machine may lack, so that stepping
                // through the wall with them finds them where they were on every machine.
                items: [take, giveBack, actionsButton, consoleButton, previous, next, fullscreen, closeButton]
                onInteractionStarted: enlarged.localPanel()
                onInteractionEnded: Qt.callLater(enlarged.settleInput)

                ConsoleAction {
                    id: previous
                    objectName: "enlargedPrevious"
                    symbol: "chevronLeft"
                    hint: Words.previousKvm
                    priority: 20
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.view.stepEnlarged(-1)
                }
                ConsoleAction {
                    id: next
                    objectName: "enlargedNext"
                    symbol: "chevronRight"
                    hint: Words.nextKvm
                    priority: 20
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.view.stepEnlarged(1)
                }
                ConsoleAction {
                    id: take
                    objectName: "enlargedControl"
                    symbol: "command"
                    text: enlarged.asking ? Words.asking
                          : enlarged.control.takeoverPossible ? Words.takeOverFrom.arg(enlarged.holder)
                          : !enlarged.control.ownerInAnotherWindow && enlarged.control.ownerName !== ""
                            ? Words.controlledBy.arg(enlarged.holder)
                          : Words.control
                    hint: enlarged.asking ? Words.stopAskingFor.arg(enlarged.machineInASentence)
                          : enlarged.control.takeoverPossible
                            ? Words.takeOverFromAfterConfirmation.arg(enlarged.control.inASentence(enlarged.control.ownerName))
                          : !enlarged.control.ownerInAnotherWindow && enlarged.control.ownerName !== ""
                            ? Words.controlledBy.arg(enlarged.control.inASentence(enlarged.control.ownerName))
                          : Words.takeKeyboardAndMouseOf.arg(enlarged.machineInASentence)
                    pinned: true
                    implicitWidth: enlarged.controlSlot
                    offered: !enlarged.controlled && (enlarged.control.possible || enlarged.control.asking)
                    resting: !enlarged.asking && enlarged.control.busy
                    onClicked: {
                        if (resting)
                            return
                        if (enlarged.asking)
                            enlarged.control.giveBack()
                        else
                            enlarged.control.take()
                    }
                }
                ConsoleAction {
                    id: giveBack
                    objectName: "controlGiveBack"
                    symbol: "command"
                    text: Words.control
                    hint: Words.giveBackToThisPc
                    pinned: true
                    primary: true
                    checked: true
                    implicitWidth: enlarged.controlSlot
                    offered: enlarged.controlled
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.control.giveBack()
                }
                ConsoleAction {
                    id: actionsButton
                    objectName: "enlargedActions"
                    symbol: "zap"
                    text: Words.actions
                    hint: Words.actionsFor.arg(enlarged.machineInASentence)
                    pinned: true
                    offered: enlarged.actions.allowed
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.actions.open(enlarged.view.enlarged)
                }
                ConsoleAction {
                    id: consoleButton
                    objectName: "enlargedConsole"
                    symbol: "external"
                    text: Words.openConsole
                    hint: Words.openTheConsoleOf.arg(enlarged.machineInASentence)
                    priority: 40
                    offered: enlarged.card.openable === true
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.actions.openConsole(enlarged.view.enlarged)
                }
                ConsoleAction {
                    id: fullscreen
                    objectName: "enlargedFullscreen"
                    symbol: enlarged.fullScreen ? "minimize" : "maximize"
                    text: Words.fullscreen
                    hint: enlarged.fullScreen ? Words.leaveFullscreen : Words.fullscreen
                    priority: 30
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.fullScreenAsked()
                }
                ConsoleAction {
                    id: closeButton
                    objectName: "enlargedClose"
                    symbol: "x"
                    hint: Words.close
                    pinned: true
                    last: true
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.view.closeEnlarged()
                }
            }
        }

        ConsoleOverflow {
            id: tools
            objectName: "consoleTools"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.top: header.bottom
            height: Theme.controlHeight
            menuName: "inputMore"
            description: qsTr("More input controls")
            localKeys: enlarged.localKeys
            items: [keyboardButton, cad, win, altTab, altF4, printScreen, typeText, save, copy, favorite, relative, pin]
            onInteractionStarted: enlarged.localPanel()
            onInteractionEnded: Qt.callLater(enlarged.settleInput)

            ConsoleAction {
                id: keyboardButton
                objectName: "controlKeyboard"
                text: qsTr("Keyboard")
                priority: 100
                offered: enlarged.control.possible
                checked: enlarged.keyboardOpen
                focusPolicy: enlarged.focusRule
                onClicked: enlarged.showKeyboard()
            }
            ConsoleAction {
                id: cad
                objectName: "controlCtrlAltDel"
                text: Words.ctrlAltDel
                priority: 70
                offered: enlarged.controlled
                focusPolicy: enlarged.focusRule
                onClicked: enlarged.askKeys("ctrlAltDel")
            }
            ConsoleAction {
                id: win
                objectName: "controlWin"
                text: "Win"
                priority: 20
                offered: enlarged.controlled
                focusPolicy: enlarged.focusRule
                onClicked: enlarged.control.tapKeys([227])
            }
            ConsoleAction {
                id: altTab
                objectName: "controlAltTab"
                text: "Alt+Tab"
                priority: 40
                offered: enlarged.controlled
                focusPolicy: enlarged.focusRule
                onClicked: enlarged.control.tapKeys([226, 43])
            }
            ConsoleAction {
                id: altF4
                objectName: "controlAltF4"
                text: Words.altF4
                priority: 10
                offered: enlarged.controlled
                focusPolicy: enlarged.focusRule
                onClicked: enlarged.askKeys("altF4")
            }
            ConsoleAction {
                id: printScreen
                objectName: "controlPrintScreen"
                text: "PrtSc"
                priority: 10
                offered: enlarged.controlled
                focusPolicy: enlarged.focusRule
                onClicked: enlarged.control.tapKeys([70])
            }
            ConsoleAction {
                id: typeText
                objectName: "controlTypeText"
                text: Words.typeText
                priority: 90
                offered: enlarged.controlled && enlarged.control.textAllowed
                focusPolicy: enlarged.focusRule
                onClicked: enlarged.actions.openText(enlarged.view.enlarged)
            }
            ConsoleAction {
                id: save
                objectName: "saveScreenshot"
                text: Words.saveScreenshot
                priority: 80
                offered: !enlarged.controlled
                enabled: capture.possible
                onClicked: capture.save()
            }
            ConsoleAction {
                id: copy
                objectName: "copyScreenshot"
                text: Words.copyScreenshot
                priority: 70
                offered: !enlarged.controlled
                enabled: capture.possible
                onClicked: capture.copy()
            }
            ConsoleAction {
                id: favorite
                objectName: "enlargedFavorite"
                symbol: "star"
                text: enlarged.view.favoriteKeys.indexOf(enlarged.view.enlarged) >= 0 ? qsTr("Remove favorite")
                                                                                     : qsTr("Add favorite")
                priority: 10
                offered: !enlarged.controlled && enlarged.view.shortcutsAvailable
                onClicked: enlarged.view.toggleFavorite(enlarged.view.enlarged)
            }
            ConsoleAction {
                id: relative
                objectName: "relativeMouse"
                text: Words.relativeMouse
                hint: enlarged.controlled ? qsTr("Release control before changing the mouse mode")
                                          : Words.relativeMouseHelp.arg(enlarged.control.leaveKeyName)
                priority: 60
                checked: enlarged.control.relative
                enabled: !enlarged.controlled && enlarged.control.possible && !enlarged.control.busy
                         && enlarged.control.mouseSelectable
                onClicked: enlarged.control.setRelative(!enlarged.control.relative)
            }
            ConsoleAction {
                id: pin
                objectName: "alwaysOnTop"
                text: Words.alwaysOnTop
                priority: 0
                offered: !enlarged.controlled
                checked: enlarged.alwaysOnTop
                enabled: enlarged.canPin
                onClicked: enlarged.pinAsked()
            }
        }

        LineUnderTools {
            id: problem
            objectName: "controlProblem"
            anchors.top: tools.bottom
            visible: !enlarged.controlled && enlarged.control.problem !== ""
            text: enlarged.control.problem
            onWholeAsked: enlarged.videoDetailsOpen = true
        }

        LineUnderTools {
            id: note
            objectName: "controlNote"
            anchors.top: tools.bottom
            visible: enlarged.controlled && (enlarged.control.relative || enlarged.control.note !== "")
            text: {
                const parts = []
                if (enlarged.control.relative)
                    parts.push(enlarged.control.localInput ? qsTr("Relative mouse is paused while local controls are open.")
                                                           : Words.relativeMouseActive)
                if (enlarged.control.note !== "")
                    parts.push(enlarged.control.note)
                return parts.join(" ")
            }
            onWholeAsked: enlarged.videoDetailsOpen = true
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.lineStrong
        }
    }

    Item {
        id: statusBar
        objectName: "consoleStatus"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 28

        // The bar drawn as one texture in each frame of the picture, made again only when
        // something in it changes (the live readout once a second); the texture reaches above
        // the bar as far as a focus ring does, and its words lie on the bar's colour in it, as
        // they do without it. Not in a window drawn in software, as the header.
        Item {
            anchors.fill: parent
            anchors.topMargin: -4
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software

            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 4
                color: Theme.panel
            }
            RowLayout {
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 10

                Text {
                    objectName: "enlargedLive"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.alignment: Qt.AlignVCenter
                    textFormat: Text.PlainText
                    text: enlarged.liveLine
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    elide: Text.ElideRight
                    Accessible.name: text
                }
                Item {
                    Layout.preferredWidth: 104
                    Layout.preferredHeight: 24
                    Layout.alignment: Qt.AlignVCenter

                    Choice {
                        id: scalePick
                        objectName: "enlargedScale"
                        anchors.fill: parent
                        visible: enlarged.showsScreen
                        symbol: "zoomIn"
                        hint: qsTr("How large the picture is: fitted into the window, or so many of this screen's pixels to each of the machine's (100 %: one to one)")
                        choices: [{ value: "fit", label: qsTr("Fit") }, { value: "50", label: "50 %" },
                                  { value: "75", label: "75 %" }, { value: "100", label: "100 %" },
                                  { value: "125", label: "125 %" }, { value: "140", label: "140 %" },
                                  { value: "200", label: "200 %" }]
                        value: enlarged.view.enlargedScale
                        focusPolicy: enlarged.focusRule
                        onPicked: value => enlarged.chooseScale(value)
                        onOpenedChanged: opened ? enlarged.localPanel() : Qt.callLater(enlarged.settleInput)
                    }
                }
                Text {
                    objectName: "controlAsking"
                    visible: enlarged.control.asking
                    textFormat: Text.PlainText
                    text: Words.asking
                    color: Theme.accentText
                    font.pixelSize: Theme.smallSize
                }
                Text {
                    objectName: "controlOwner"
                    visible: !enlarged.controlled && (enlarged.control.ownerInAnotherWindow || enlarged.control.ownerName !== "")
                    Layout.maximumWidth: enlarged.width * 0.35
                    textFormat: Text.PlainText
                    text: enlarged.control.ownerInAnotherWindow ? qsTr("Controlled in another window")
                                                                : qsTr("Controlled by %1 (last reported)").arg(enlarged.control.ownerName)
                    color: Theme.warn
                    font.pixelSize: Theme.smallSize
                    elide: Text.ElideRight
                    Accessible.name: text
                }
                Text {
                    objectName: "controlGoesTo"
                    visible: enlarged.controlled
                    textFormat: Text.PlainText
                    text: qsTr("Controlling")
                    color: Theme.accentText
                    font.pixelSize: Theme.smallSize
                }
                Text {
                    objectName: "controlViewing"
                    visible: !enlarged.controlled && !enlarged.control.asking && !enlarged.control.ownerInAnotherWindow
                             && enlarged.control.ownerName === ""
                    textFormat: Text.PlainText
                    text: qsTr("Viewing")
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                }
                Text {
                    objectName: "controlWayBack"
                    visible: enlarged.controlled
                    textFormat: Text.PlainText
                    text: enlarged.control.localInput ? qsTr("Click picture to resume") : enlarged.wayBackShort
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                }
                Button {
                    id: videoDetailsButton
                    objectName: "enlargedVideoDetails"
                    implicitHeight: 24
                    Layout.alignment: Qt.AlignVCenter
                    text: qsTr("Details")
                    hint: Words.videoDetails
                    checked: enlarged.videoDetailsOpen
                    focusPolicy: enlarged.focusRule
                    onClicked: enlarged.videoDetailsOpen = !enlarged.videoDetailsOpen
                }
            }
        }
    }

    Flickable {
        id: screenView
        objectName: "enlargedView"

        readonly property bool larger: contentWidth > width + 0.5 || contentHeight > height + 0.5

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: enlarged.scaled ? enlarged.scrollRoom : 0
        anchors.top: bar.bottom
        anchors.bottom: statusBar.top
        anchors.bottomMargin: enlarged.scaled ? enlarged.scrollRoom : 0
        clip: true
        contentWidth: enlarged.scaled ? Math.max(width, enlarged.lies.width) : width
        contentHeight: enlarged.scaled ? Math.max(height, enlarged.lies.height) : height
        interactive: enlarged.scaled && larger && !enlarged.controlled
        boundsBehavior: Flickable.StopAtBounds
        flickDeceleration: 20000

        // The machine's screen as its card shows it: its live picture where one comes, else its
        // last still, else what its card says, with its port chips. The engine draws the stream
        // under the scene, fitted into the screen or at the scale's own size, and only inside
        // the view. A server whose screen comes live is shown as a KVM is, without its readout.
        CardScreen {
            id: picture
            objectName: "enlargedScreen"

            x: enlarged.scaled ? enlarged.lies.x : 0
            y: enlarged.scaled ? enlarged.lies.y : 0
            width: enlarged.scaled ? enlarged.lies.width : screenView.width
            height: enlarged.scaled ? enlarged.lies.height : screenView.height
            clipTo: screenView
            stream: enlarged.view.liveStream !== 0 ? enlarged.view.liveStream : (enlarged.card.stream ?? 0)
            status: enlarged.status
            title: enlarged.cardSays ? enlarged.card.title : enlarged.liveWent ? qsTr("No longer live")
                                                          : enlarged.liveWaits || enlarged.liveDamaged || enlarged.behind ? Words.notLive : ""
            text: enlarged.cardSays ? (enlarged.card.text ?? "") : enlarged.liveWent ? enlarged.liveWentBecause
                                                                 : enlarged.liveWaits || enlarged.liveDamaged ? enlarged.liveSays
                                                                 : enlarged.behind ? enlarged.behindWords
                                                                 : (enlarged.card.title ?? "") === "" ? (enlarged.card.text ?? "") : ""
            action: enlarged.card.action ?? ""
            ports: enlarged.card.ports ?? []
            server: enlarged.view.liveStream !== 0 ? ({}) : (enlarged.card.server ?? ({}))
            old: enlarged.old || enlarged.liveWent || enlarged.liveWaits || enlarged.liveDamaged || enlarged.behind

            onPortAsked: port => enlarged.actions.showPort(enlarged.view.enlarged, port)
            onActionAsked: enlarged.actions.cardAction(enlarged.view.enlarged)
        }
    }

    Binding {
        target: enlarged.view
        property: "enlargedPixels"
        value: Math.max(0, Math.round(screenView.width * Screen.devicePixelRatio))
    }

    ScreenCapture {
        id: capture
        objectName: "screenCapture"
        anchors.fill: screenView
        view: enlarged.view
        actions: enlarged.actions
        control: enlarged.control
    }

    RelativePointer {
        objectName: "relativePointer"
        anchors.fill: screenView
        control: enlarged.control
        placed: enlarged.scaled ? Qt.rect(picture.x - screenView.contentX, picture.y - screenView.contentY,
                                          picture.width, picture.height)
                                : Qt.rect(0, 0, 0, 0)
    }

    MouseArea {
        id: pointer
        objectName: "controlPointer"
        anchors.fill: screenView
        enabled: enlarged.controlled
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        cursorShape: enlarged.control.pointerCaptured ? Qt.BlankCursor : Qt.ArrowCursor

        onPositionChanged: mouse => enlarged.pointerAt(mouse.x, mouse.y)
        onExited: enlarged.control.pointerAt(-1, -1, pointer.width, pointer.height)
        onPressed: mouse => {
            if (enlarged.control.localInput) {
                enlarged.closePanels()
                enlarged.control.setLocalInput(false)
                enlarged.forceActiveFocus()
                return
            }
            enlarged.pointerAt(mouse.x, mouse.y)
            enlarged.control.button(mouse.button, true)
        }
        onReleased: mouse => {
            enlarged.pointerAt(mouse.x, mouse.y)
            enlarged.control.button(mouse.button, false)
        }
        onWheel: wheel => enlarged.control.wheel(wheel.angleDelta.x, wheel.angleDelta.y)
    }

    Rectangle {
        objectName: "enlargedScrollRoom"
        anchors.left: screenView.right
        anchors.right: parent.right
        anchors.top: screenView.top
        anchors.bottom: statusBar.top
        visible: enlarged.scaled
        color: Theme.inset
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: screenView.right
        anchors.top: screenView.bottom
        anchors.bottom: statusBar.top
        visible: enlarged.scaled
        color: Theme.inset
    }
    ScreenScroll {
        objectName: "enlargedScrollX"
        target: screenView
        orientation: Qt.Horizontal
        anchors.left: screenView.left
        anchors.right: screenView.right
        anchors.top: screenView.bottom
        height: enlarged.scrollRoom
        size: screenView.visibleArea.widthRatio
        position: screenView.visibleArea.xPosition
        visible: enlarged.scaled && screenView.contentWidth > screenView.width + 0.5
    }
    ScreenScroll {
        objectName: "enlargedScrollY"
        target: screenView
        orientation: Qt.Vertical
        anchors.top: screenView.top
        anchors.bottom: screenView.bottom
        anchors.left: screenView.right
        width: enlarged.scrollRoom
        size: screenView.visibleArea.heightRatio
        position: screenView.visibleArea.yPosition
        visible: enlarged.scaled && screenView.contentHeight > screenView.height + 0.5
    }

    Rectangle {
        objectName: "controlFrame"
        anchors.fill: screenView
        visible: enlarged.controlled
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
    }

    // The details over the bottom of the picture: the machine's own, then the video's.
    Loader {
        id: details
        anchors.left: screenView.left
        anchors.right: screenView.right
        anchors.bottom: screenView.bottom
        anchors.margins: 12
        height: Math.max(0, Math.min(480, screenView.height - 24))
        visible: enlarged.videoDetailsOpen && height > 0
        sourceComponent: enlarged.detailsPanel
        onLoaded: item.objectName = "videoDiagnostics"

        Binding {
            target: details.item
            when: details.item !== null
            property: "view"
            value: enlarged.view
        }
        Binding {
            target: details.item
            when: details.item !== null
            property: "videoDescription"
            value: enlarged.videoDescription
        }
        Connections {
            target: details.item
            ignoreUnknownSignals: true

            function onCloseAsked() {
                enlarged.videoDetailsOpen = false
            }
        }
    }

    // The on-screen keyboard, which keeps itself between the header and the status bar.
    Loader {
        id: keyboard
        z: 10
        sourceComponent: enlarged.keyboardPanel
        onLoaded: item.objectName = "floatingKeyboard"

        Binding {
            target: keyboard.item
            when: keyboard.item !== null
            property: "control"
            value: enlarged.control
        }
        Binding {
            target: keyboard.item
            when: keyboard.item !== null
            property: "visible"
            value: enlarged.keyboardOpen
        }
        Binding {
            target: keyboard.item
            when: keyboard.item !== null
            property: "topLimit"
            value: bar.height
        }
        Binding {
            target: keyboard.item
            when: keyboard.item !== null
            property: "bottomLimit"
            value: statusBar.y
        }
        Connections {
            target: keyboard.item
            ignoreUnknownSignals: true

            function onCloseAsked() {
                enlarged.keyboardOpen = false
                enlarged.settleInput()
            }
            function onKeysAsked(keys, chord) {
                enlarged.askKeys(keys, chord)
            }
        }
    }

    Dialog {
        id: takeover
        objectName: "controlTakeoverQuestion"

        readonly property bool pending: enlarged.control.takeoverPending

        title: qsTr("Take over keyboard and mouse")
        width: parent ? Math.min(460, parent.width - 24) : 460

        onPendingChanged: pending ? open() : close()
        onOpened: takeoverNo.forceActiveFocus()
        onClosed: {
            if (pending)
                enlarged.control.answerTakeover(false)
        }

        Column {
            width: takeover.availableWidth
            spacing: 14

            Flickable {
                width: parent.width
                height: Math.min(takeoverText.height, Math.max(60, (takeover.parent ? takeover.parent.height : 400) - 180))
                contentHeight: takeoverText.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Text {
                    id: takeoverText
                    objectName: "controlTakeoverText"
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                    text: qsTr("%1 has the keyboard and mouse of %2. Take them over? What they hold down is let go of first, and they are told that you took over.")
                          .arg(enlarged.control.inASentence(enlarged.control.takeoverOwner))
                          .arg(enlarged.machineInASentence)
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    id: takeoverNo
                    objectName: "controlTakeoverNo"
                    text: Words.cancel
                    onClicked: enlarged.control.answerTakeover(false)
                }
                Button {
                    objectName: "controlTakeoverYes"
                    text: qsTr("Take over")
                    primary: true
                    enabled: takeover.pending && enlarged.control.takeoverPossible
                    onClicked: enlarged.control.answerTakeover(true)
                }
            }
        }
    }

    Dialog {
        id: keysQuestion
        objectName: "controlKeysQuestion"

        property string keys
        property var chord: []
        property string machine
        readonly property bool closesAWindow: keys === "altF4"

        title: closesAWindow ? Words.altF4 : Words.ctrlAltDel
        width: parent ? Math.min(460, parent.width - 24) : 460

        onOpened: keysNo.forceActiveFocus()
        onClosed: enlarged.settleInput()

        Column {
            width: keysQuestion.availableWidth
            spacing: 14

            Text {
                objectName: "controlKeysText"
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.text
                font.pixelSize: Theme.textSize
                text: (keysQuestion.closesAWindow ? Words.altF4On : Words.ctrlAltDelOn).arg(enlarged.machineInASentence)
            }
            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    id: keysNo
                    objectName: "controlKeysNo"
                    text: Words.cancel
                    onClicked: keysQuestion.close()
                }
                Button {
                    objectName: "controlKeysYes"
                    text: keysQuestion.title
                    primary: !keysQuestion.closesAWindow
                    danger: keysQuestion.closesAWindow
                    onClicked: {
                        if (enlarged.controlled && enlarged.view.enlarged === keysQuestion.machine) {
                            if (keysQuestion.chord.length > 0)
                                enlarged.control.tapKeys(keysQuestion.chord)
                            else if (keysQuestion.closesAWindow)
                                enlarged.control.tapKeys([226, 61])
                            else
                                enlarged.control.ctrlAltDel()
                        }
                        keysQuestion.close()
                    }
                }
            }
        }
    }
}
