pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Zorv

// The box that takes a file of a wall onto this PC's wall: a file is chosen and read (with its
// passphrase when it is encrypted), what it holds is laid out with a tick for each entry that
// can be taken and why the others cannot, and only what is ticked is taken. Where a ticked
// entry did not reach the wall, the box stays and lists each with why. The box has one size
// and one place whatever it holds: only a list scrolls, what stands over the list keeps the
// room of its highest text, and each button keeps a place of its own. Ticks, Details and the
// notes take no click for a moment after the list changed under the pointer. A stray Esc or
// click beside the box drops no reading, no ticked list and no outcome; a closed box keeps
// nothing.
Dialog {
    id: box

    required property OwnFilesView files
    required property ActionsView actions

    // The height of what the box holds, at its one size.
    readonly property real inside: Math.min(760, (parent ? parent.height : 600) - 24) - implicitHeaderHeight
                                   - topPadding - bottomPadding

    // What was typed is no longer on show, then the chosen file is read with it.
    function read() {
        passphrase.conceal()
        files.readFile(passphrase.text)
    }

    // The list scrolled by `by` pixels, with room after its end where the end is too near.
    function scrollBy(by) {
        if (Math.abs(by) < 0.5)
            return
        const to = list.contentY + by
        list.bottomMargin = Math.max(list.bottomMargin, to + list.height - list.originY - list.contentHeight)
        list.contentY = Math.max(list.originY, to)
    }

    title: Words.importFromAFile
    width: parent ? Math.min(700, parent.width - 24) : 700
    closesBeside: !files.busy && !files.laidOut && !files.took && !files.keptNoLonger

    onClosed: {
        passphrase.text = ""
        files.reset()
    }

    Binding {
        target: box.files
        property: "lookedAt"
        value: box.opened && box.files.laidOut && list.Window.active
    }
    Binding {
        target: box.files
        property: "boxPlace"
        when: box.opened
        restoreMode: Binding.RestoreNone
        value: {
            const scale = whole.Screen.devicePixelRatio
            const shownIn = whole.Window.window
            const left = shownIn ? shownIn.x : 0
            const top = shownIn ? shownIn.y : 0
            return Qt.rect((left + box.x) * scale, (top + box.y) * scale, box.width * scale, box.height * scale)
        }
    }

    // For a moment after a taking that closed the box, no press reaches the window, nor the
    // boxes the window shows (the settings box under this one among them).
    T.Popup {
        objectName: "ownImportHeldAfterTaking"
        parent: T.Overlay.overlay
        z: 3
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        dim: false
        focus: false
        closePolicy: T.Popup.NoAutoClose
        visible: box.files.heldAfterTaking
        background: Item {}
        contentItem: Item {}
    }

    Item {
        id: whole

        // The window is on show: not hidden, not minimised.
        readonly property bool windowShown: Window.window === null
                                            || (Window.window.visible && Window.window.visibility !== Window.Minimized)

        width: box.availableWidth
        implicitHeight: box.inside

        Row {
            id: choosing
            width: parent.width
            height: Theme.controlHeight
            spacing: 10
            visible: !box.files.took

            Button {
                id: choose
                objectName: "ownImportChoose"
                text: Words.chooseAFile
                enabled: !box.files.busy
                onClicked: box.files.chooseFile()
            }
            Text {
                objectName: "ownImportFileName"
                width: choosing.width - choose.width - choosing.spacing
                height: choose.height
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                text: box.files.fileName !== "" ? box.files.fileName : Words.aFileZorvExported
                color: box.files.fileName !== "" ? Theme.text : Theme.muted
                font.pixelSize: box.files.fileName !== "" ? Theme.textSize : Theme.smallSize
            }
        }

        Item {
            id: band
            anchors.top: choosing.bottom
            anchors.topMargin: 14
            width: parent.width
            height: Math.max(passphrase.implicitHeight, countsRoom.highest + 4 + nothingYet.implicitHeight)

            Field {
                id: passphrase
                objectName: "ownImportPassphrase"
                width: band.width
                label: Words.passphraseOfTheFile
                secret: true
                visible: box.files.sealed && !box.files.laidOut && !box.files.took
                enabled: !box.files.busy
                onAccepted: box.read()
                onVisibleChanged: {
                    if (visible)
                        takeFocus()
                }
            }
            Column {
                id: above
                objectName: "ownImportAbove"
                width: band.width
                spacing: 4
                visible: box.files.laidOut || box.files.took

                Text {
                    id: counts
                    objectName: "ownImportCounts"
                    width: parent.width
                    height: Math.max(implicitHeight, countsRoom.highest)
                    textFormat: Text.PlainText
                    text: box.files.took ? box.files.tookSummary : box.files.counts
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.WordWrap
                }
                Text {
                    id: nothingYet
                    objectName: "ownImportNothingYet"
                    width: parent.width
                    visible: box.files.laidOut
                    textFormat: Text.PlainText
                    text: box.files.hasOtherParts ? qsTr("Nothing has changed yet. Only selected items will be imported.")
                                                  : Words.nothingOnTheWallHasChangedYet
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.WordWrap
                }
            }
            // Every form the counts may take with this list, laid out and never drawn: the
            // counts keep the room of the highest, so that a tick never moves the list.
            Item {
                id: countsRoom
                objectName: "ownImportCountsRoom"

                readonly property real highest: {
                    let kept = 0
                    for (let i = 0; i < forms.count; ++i) {
                        const form = forms.itemAt(i)
                        if (form)
                            kept = Math.max(kept, form.implicitHeight)
                    }
                    return kept
                }

                // The advance widths of the digits 0 to 9 in the counts' letters; none while
                // those have no size.
                readonly property list<real> digitWidths: digits.font.pixelSize > 0
                    ? ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9"].map(digit => digits.advanceWidth(digit))
                    : []

                width: band.width
                visible: false

                Repeater {
                    id: forms
                    model: box.files.countsToMakeRoomFor
                    Text {
                        required property string modelData
                        width: countsRoom.width
                        textFormat: Text.PlainText
                        text: modelData
                        font.family: counts.font.family
                        font.pixelSize: counts.font.pixelSize
                        wrapMode: Text.WordWrap
                    }
                }
                FontMetrics {
                    id: digits
                    font: counts.font
                }
                Binding {
                    target: box.files
                    property: "digitWidths"
                    value: countsRoom.digitWidths
                }
            }
        }

        ListView {
            id: list
            objectName: "ownImportOffered"
            anchors.top: band.bottom
            anchors.topMargin: 14
            anchors.bottom: lower.visible ? lower.top : buttons.top
            anchors.bottomMargin: 14
            width: parent.width
            visible: box.files.laidOut
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            spacing: 10
            cacheBuffer: 0
            keyNavigationEnabled: false
            model: box.files.offered

            // The room after the end shrinks to what of it is still in view.
            onContentYChanged: {
                if (bottomMargin > 0)
                    bottomMargin = Math.max(0, Math.min(bottomMargin, contentY + height - originY - contentHeight))
            }
            // Steps and pages by keys; only a move of half a pixel or more tells that other rows
            // now lie under the pointer. Dragging and the wheel tell nothing.
            Keys.onPressed: event => {
                const stood = contentY
                if (event.key === Qt.Key_End) {
                    positionViewAtEnd()
                } else if (event.key === Qt.Key_Home) {
                    positionViewAtBeginning()
                } else {
                    const page = Math.max(40, height - 40)
                    const by = event.key === Qt.Key_Down ? 40 : event.key === Qt.Key_Up ? -40
                             : event.key === Qt.Key_PageDown ? page : event.key === Qt.Key_PageUp ? -page : 0
                    if (by === 0) {
                        event.accepted = false
                        return
                    }
                    const most = Math.max(originY, originY + contentHeight + bottomMargin - height)
                    contentY = Math.max(originY, Math.min(most, contentY + by))
                }
                event.accepted = true
                if (Math.abs(contentY - stood) >= 0.5)
                    box.files.rowsMoved()
            }

            delegate: Item {
                id: row

                required property string kind
                required property string text
                required property int place
                required property string nameAndAddress
                required property string inShort
                required property bool wantsALook
                required property string verdict
                required property var says
                required property string fingerprint
                required property bool canBeTaken
                required property bool ticked
                required property bool open
                required property bool hasText
                required property bool ofAVncServer
                // A saved action's text while it is on show; the row's own, gone with it.
                property string revealedText: ""
                readonly property bool isDevice: kind === "device" || kind === "action" || kind === "settings"

                // Opens or closes what stands behind the row, its first line left where it stood.
                function openOrClose() {
                    const stood = row.y - list.contentY
                    box.files.setOpen(row.place, !row.open)
                    behind.forceLayout()
                    told.forceLayout()
                    list.forceLayout()
                    box.scrollBy(row.y - list.contentY - stood)
                }

                objectName: "ownImportRow"
                width: list.width - 10
                height: isDevice ? device.height : kind === "fold" ? fold.height : beside.height

                onOpenChanged: {
                    if (!open)
                        revealedText = ""
                }
                Connections {
                    target: whole
                    function onWindowShownChanged() {
                        if (!whole.windowShown)
                            row.revealedText = ""
                    }
                }

                Note {
                    id: beside
                    objectName: "ownImportBeside"
                    width: row.width
                    visible: row.kind === "beside"
                    tone: "warn"
                    text: row.text
                }

                Item {
                    id: fold
                    objectName: "ownImportFold"
                    width: row.width
                    height: Theme.controlHeight
                    visible: row.kind === "fold"

                    Button {
                        id: more
                        objectName: "ownImportMoreNotes"
                        enabled: !box.files.busy && box.files.settled
                        noted: true
                        text: row.text
                        onClicked: box.files.openNotes()
                    }
                    Text {
                        anchors.left: more.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: Words.toBeOpenedBeforeAnythingIsTaken
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }
                }

                Item {
                    id: device
                    objectName: "ownImportDevice"

                    // How much of the row has gone out over the list's upper edge.
                    readonly property real cut: Math.max(0, list.contentY - row.y)
                    readonly property bool stuck: row.open && cut > 0

                    width: row.width
                    height: Math.max(Theme.controlHeight, told.height)
                    visible: row.isDevice

                    Column {
                        id: told
                        x: 28
                        y: 0
                        width: device.width - 28
                        spacing: 2

                        Text {
                            objectName: "ownImportNameAndAddress"
                            width: told.width - details.width - 8
                            textFormat: Text.PlainText
                            text: row.nameAndAddress
                            color: row.canBeTaken ? Theme.text : Theme.muted
                            font.pixelSize: Theme.textSize
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "ownImportInShort"
                            width: told.width - details.width - 8
                            textFormat: Text.PlainText
                            text: row.inShort
                            color: row.wantsALook ? Theme.warn : Theme.muted
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.Wrap
                        }
                        Column {
                            id: behind
                            objectName: "ownImportBehind"
                            width: told.width
                            visible: row.open
                            topPadding: 4
                            spacing: 3

                            Text {
                                objectName: "ownImportVerdict"
                                width: told.width
                                textFormat: Text.PlainText
                                text: row.verdict
                                color: row.canBeTaken ? Theme.text : Theme.muted
                                font.pixelSize: Theme.smallSize
                                wrapMode: Text.Wrap
                            }
                            Repeater {
                                model: row.says
                                Text {
                                    required property string modelData
                                    objectName: "ownImportSays"
                                    width: told.width
                                    textFormat: Text.PlainText
                                    text: modelData
                                    color: Theme.muted
                                    font.pixelSize: Theme.smallSize
                                    wrapMode: Text.Wrap
                                }
                            }
                            Button {
                                objectName: "importShowText"
                                visible: row.kind === "action" && row.canBeTaken && row.hasText
                                enabled: !box.files.busy && whole.windowShown
                                text: row.revealedText === "" ? qsTr("Show text") : qsTr("Hide text")
                                onClicked: {
                                    row.revealedText = row.revealedText === "" ? box.files.actionText(row.place) : ""
                                    box.files.rowsMoved()
                                }
                            }
                            Text {
                                objectName: "importActionText"
                                width: told.width
                                visible: row.revealedText !== ""
                                textFormat: Text.PlainText
                                text: row.revealedText
                                color: Theme.text
                                font.pixelSize: Theme.smallSize
                                wrapMode: Text.Wrap
                            }
                            Text {
                                width: told.width
                                visible: row.fingerprint !== ""
                                topPadding: 3
                                textFormat: Text.PlainText
                                text: row.ofAVncServer ? Words.sha256OfTheCertificateTheFileNamesOfAVncServer
                                                       : Words.sha256OfTheCertificateTheFileNames
                                color: Theme.muted
                                font.pixelSize: Theme.smallSize
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "ownImportFingerprint"
                                visible: row.fingerprint !== ""
                                textFormat: Text.PlainText
                                text: row.fingerprint
                                color: Theme.text
                                font.family: "Consolas"
                                font.pixelSize: Theme.textSize
                                lineHeightMode: Text.ProportionalHeight
                                lineHeight: 1.25
                            }
                        }
                    }

                    // An opened row whose top went out over the list's edge keeps its name there.
                    Rectangle {
                        id: stuckName
                        objectName: "ownImportStuckName"
                        x: 0
                        y: Math.round(Math.min(device.height - height, device.cut))
                        width: device.width
                        height: Math.max(tick.height, stuckWords.height) + 6
                        visible: device.stuck
                        color: Theme.panel

                        Text {
                            id: stuckWords
                            objectName: "ownImportStuckNameText"
                            x: told.x
                            y: 0
                            width: details.x - 8 - x
                            textFormat: Text.PlainText
                            text: row.nameAndAddress
                            color: row.canBeTaken ? Theme.text : Theme.muted
                            font.pixelSize: Theme.textSize
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                    }

                    Check {
                        id: tick
                        objectName: "ownImportTick"
                        x: 0
                        y: Math.round(Math.max(0, Math.min(device.height - height, device.cut)))
                        width: 22
                        height: 22
                        visible: row.canBeTaken
                        enabled: !box.files.busy && box.files.settled
                        checked: row.ticked
                        Accessible.name: row.nameAndAddress
                        onToggled: {
                            box.files.setTicked(row.place, checked)
                            checked = Qt.binding(() => row.ticked)
                        }
                    }

                    // Where the entry cannot be taken: a grey bar in the tick's place, no tick.
                    Rectangle {
                        objectName: "ownImportNoTick"
                        x: 3
                        y: 10
                        width: 10
                        height: 2
                        radius: 1
                        color: Theme.lineStrong
                        visible: !row.canBeTaken
                    }

                    Button {
                        id: details
                        objectName: "ownImportDetails"
                        anchors.right: parent.right
                        y: 0
                        ghost: true
                        checked: row.open
                        enabled: !box.files.busy && box.files.settled
                        text: Words.details
                        onClicked: row.openOrClose()
                    }
                }
            }
        }
        ScrollMark {
            objectName: "ownImportScrollMark"
            flickable: list
            visible: list.contentHeight > list.height + 1 || list.contentY > list.originY + 0.5
        }

        ListView {
            id: untaken
            objectName: "ownImportNotTaken"
            anchors.top: band.bottom
            anchors.topMargin: 14
            anchors.bottom: lower.visible ? lower.top : buttons.top
            anchors.bottomMargin: 14
            width: parent.width
            visible: box.files.took
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            spacing: 10
            model: box.files.notTaken
            // The heading stands over the first entry, in the entry itself: Qt 6.4 makes no list
            // header of a file whose components are bound to it.
            delegate: Column {
                id: one

                required property var modelData
                required property int index

                objectName: "ownImportLeft"
                width: untaken.width - 10
                spacing: 3

                Text {
                    objectName: "ownImportNotTakenHeading"
                    width: one.width
                    visible: one.index === 0
                    bottomPadding: 5
                    textFormat: Text.PlainText
                    text: Words.notTakenColon
                    color: Theme.muted
                    font.pixelSize: Theme.textSize
                }

                Text {
                    objectName: "ownImportLeftDevice"
                    width: one.width
                    textFormat: Text.PlainText
                    text: one.modelData.device
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "ownImportLeftWhy"
                    width: one.width
                    textFormat: Text.PlainText
                    text: one.modelData.why
                    color: Theme.warn
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.Wrap
                }
            }
        }
        ScrollMark {
            objectName: "ownImportLeftScrollMark"
            flickable: untaken
        }

        Column {
            id: lower
            anchors.bottom: buttons.top
            anchors.bottomMargin: 14
            width: parent.width
            spacing: 8
            visible: box.files.reading || box.files.problem !== "" || box.files.note !== ""

            Row {
                objectName: "ownImportWorking"
                spacing: 8
                visible: box.files.reading

                Spinner {
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: Words.readingTheFile
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                }
            }
            Text {
                objectName: "ownImportProblem"
                width: parent.width
                visible: text !== ""
                textFormat: Text.PlainText
                text: box.files.problem
                color: Theme.bad
                font.pixelSize: Theme.textSize
                wrapMode: Text.WordWrap
            }
            Note {
                objectName: "ownImportNote"
                width: parent.width
                visible: text !== ""
                text: box.files.note
            }
        }

        Item {
            id: buttons
            anchors.bottom: parent.bottom
            width: parent.width
            height: Theme.controlHeight

            Item {
                id: own
                anchors.right: parent.right
                height: parent.height
                width: Math.ceil(Math.max(readWords.advanceWidth, takeWords.advanceWidth)) + 26

                TextMetrics {
                    id: readWords
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    font.weight: Font.Medium
                    text: Words.readTheFile
                }
                TextMetrics {
                    id: takeWords
                    font: readWords.font
                    text: Words.takeKvms.arg("00000")
                }
                Button {
                    objectName: "ownImportRead"
                    width: parent.width
                    visible: !box.files.laidOut && !box.files.took
                    primary: true
                    text: Words.readTheFile
                    enabled: !box.files.busy && box.files.fileName !== ""
                    onClicked: box.read()
                }
                Button {
                    objectName: "ownImportTake"
                    width: parent.width
                    visible: box.files.laidOut
                    primary: true
                    text: box.files.hasOtherParts ? qsTr("Import %1").arg(box.files.tickedCount)
                        : box.files.tickedCount === 1 ? Words.takeOneKvm : Words.takeKvms.arg(box.files.tickedCount)
                    enabled: !box.files.busy && box.files.mayTake
                    onClicked: box.files.take()
                }
            }
            TextMetrics {
                id: cancelWords
                font: readWords.font
                text: Words.cancel
            }
            TextMetrics {
                id: closeWords
                font: readWords.font
                text: Words.close
            }
            Button {
                objectName: "ownImportCancel"
                anchors.right: own.left
                anchors.rightMargin: 8
                width: Math.ceil(Math.max(cancelWords.advanceWidth, closeWords.advanceWidth)) + 26
                text: box.files.took ? Words.close : Words.cancel
                onClicked: box.close()
            }
        }
    }

    Connections {
        target: box.files
        function onFileWasRead() {
            passphrase.text = ""
            list.currentIndex = -1
            list.bottomMargin = 0
            list.positionViewAtBeginning()
            list.forceActiveFocus()
        }
        function onFileIsAnother() {
            passphrase.text = ""
        }
        function onTaken(said, all) {
            box.close()
            if (all)
                box.actions.tell(said, true)
            else
                box.actions.tellWhenSeen(said, false)
        }
        function onCloseAsked() {
            box.close()
        }
    }
}
