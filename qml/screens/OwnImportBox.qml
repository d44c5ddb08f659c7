import QtQuick
import Zorv

// The box that takes a file of a wall onto this PC's wall: a file is chosen and read (with its
// passphrase when it is encrypted), what it holds is laid out with a tick for each entry that
// can be taken and why the others cannot, and only what is ticked is taken. Ticks, Details
// and the notes take no click for a moment after the list changed under the pointer. The box
// keeps one size whatever it holds: the list scrolls.
Dialog {
    id: box

    required property OwnFilesView files

    title: Words.importFromAFile
    width: parent ? Math.min(640, parent.width - 24) : 640
    height: parent ? Math.min(720, parent.height - 24) : 720
    canClose: !files.busy
    closesBeside: !files.busy

    onAboutToShow: files.reset()
    onClosed: {
        passphrase.text = ""
        files.lookedAt = false
        files.reset()
    }

    Connections {
        target: box.files
        function onTaken(said, all) { box.close() }
        function onCloseAsked() { box.close() }
        function onFileIsAnother() { passphrase.text = "" }
        function onFileWasRead() { entries.positionViewAtBeginning() }
    }
    Binding {
        target: box.files
        property: "lookedAt"
        value: box.opened && entries.Window.active
    }

    Column {
        id: top
        width: box.availableWidth
        spacing: 10

        Row {
            width: parent.width
            spacing: 10
            visible: !box.files.laidOut && !box.files.took

            Button {
                objectName: "chooseFile"
                text: Words.chooseAFile
                enabled: !box.files.busy
                onClicked: box.files.chooseFile()
            }
            Text {
                objectName: "chosenName"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                color: box.files.fileName !== "" ? Theme.text : Theme.muted
                font.pixelSize: Theme.textSize
                text: box.files.fileName === "" ? Words.noFileChosen
                    : box.files.sealed ? Words.encryptedFileOf.arg(box.files.fileName) : box.files.fileName
            }
        }
        Field {
            id: passphrase
            objectName: "importPassphrase"
            width: parent.width
            visible: box.files.sealed && !box.files.laidOut && !box.files.took
            label: Words.passphraseOfTheFile
            secret: true
            enabled: !box.files.busy
            onAccepted: readButton.clicked()
            onVisibleChanged: {
                if (visible)
                    takeFocus()
            }
        }
        Text {
            width: parent.width
            visible: box.files.laidOut
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            text: Words.nothingOnTheWallHasChangedYet
        }
        Text {
            objectName: "counts"
            width: parent.width
            visible: box.files.laidOut
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: Theme.textSize
            text: box.files.counts
            // Room for the longest the counts can say, so that a tick never moves the list.
            height: Math.max(implicitHeight, countsRoom.tallest)
        }
    }

    Item {
        id: countsRoom
        readonly property real tallest: {
            let most = 0
            for (let i = 0; i < countsForms.count; ++i)
                most = Math.max(most, countsForms.itemAt(i) ? countsForms.itemAt(i).implicitHeight : 0)
            return most
        }
        width: box.availableWidth
        visible: false

        Repeater {
            id: countsForms
            model: box.files.countsToMakeRoomFor
            Text {
                required property string modelData
                width: countsRoom.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: Theme.textSize
                text: modelData
            }
        }
    }

    ListView {
        id: entries
        objectName: "laidOut"
        anchors.top: top.bottom
        anchors.topMargin: 12
        anchors.bottom: bottom.top
        anchors.bottomMargin: 12
        width: parent.width
        visible: box.files.laidOut
        clip: true
        spacing: 6
        model: box.files.offered
        onContentYChanged: box.files.rowsMoved()

        delegate: Rectangle {
            id: row

            required property int index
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
            property bool textShown: false

            objectName: "entry" + (kind === "fold" ? "Fold" : kind === "beside" ? "Note" + index : place)
            width: entries.width
            height: inside.height + 12
            radius: Theme.radius
            color: kind === "fold" || kind === "beside" ? "transparent" : Theme.inset
            border.width: kind === "fold" || kind === "beside" ? 0 : 1
            border.color: wantsALook ? Theme.warn : Theme.line

            Column {
                id: inside
                x: 8
                y: 6
                width: parent.width - 16
                spacing: 4

                Button {
                    objectName: "openNotes"
                    visible: row.kind === "fold"
                    ghost: true
                    text: row.text
                    enabled: box.files.settled
                    onClicked: box.files.openNotes()
                }
                Text {
                    visible: row.kind === "beside"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: Theme.smallSize
                    text: row.text
                }
                Row {
                    visible: row.kind !== "fold" && row.kind !== "beside"
                    width: parent.width
                    spacing: 8

                    Check {
                        objectName: "tick" + row.place
                        checked: row.ticked
                        enabled: row.canBeTaken && box.files.settled && !box.files.busy
                        text: row.nameAndAddress
                        width: parent.width - detailsButton.width - 8
                        onToggled: {
                            box.files.setTicked(row.place, checked)
                            checked = Qt.binding(() => row.ticked)
                        }
                    }
                    Button {
                        id: detailsButton
                        objectName: "details" + row.place
                        ghost: true
                        text: Words.details
                        enabled: box.files.settled && !box.files.busy
                        onClicked: box.files.setOpen(row.place, !row.open)
                    }
                }
                Text {
                    visible: row.kind !== "fold" && row.kind !== "beside"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    color: row.canBeTaken ? Theme.muted : Theme.bad
                    font.pixelSize: Theme.smallSize
                    text: row.inShort
                }
                Column {
                    visible: row.open
                    width: parent.width
                    spacing: 2

                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: Theme.smallSize
                        text: row.verdict
                    }
                    Repeater {
                        model: row.open ? row.says : []
                        Text {
                            required property string modelData
                            width: inside.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            text: modelData
                        }
                    }
                    Text {
                        visible: row.fingerprint !== ""
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        font.family: "monospace"
                        text: (row.ofAVncServer ? Words.sha256OfTheCertificateTheFileNamesOfAVncServer
                                                : Words.sha256OfTheCertificateTheFileNames) + "\n" + row.fingerprint
                    }
                    Button {
                        visible: row.hasText
                        ghost: true
                        text: row.textShown ? Words.hideIt : Words.showWhatItTypes
                        onClicked: {
                            row.textShown = !row.textShown
                            box.files.rowsMoved()
                        }
                    }
                    Text {
                        visible: row.textShown
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: Theme.smallSize
                        text: row.textShown ? box.files.actionText(row.place) : ""
                    }
                }
            }
        }
    }

    Column {
        id: bottom
        anchors.bottom: parent.bottom
        width: box.availableWidth
        spacing: 10

        Column {
            objectName: "tookOutcome"
            width: parent.width
            visible: box.files.took
            spacing: 4

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.textSize
                text: box.files.tookSummary
            }
            Text {
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.textSize
                font.weight: Font.DemiBold
                text: Words.notTakenColon
            }
            Repeater {
                model: box.files.notTaken
                Text {
                    required property var modelData
                    width: box.availableWidth
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    text: modelData.device + ": " + modelData.why
                }
            }
        }
        Note {
            objectName: "importProblem"
            width: parent.width
            visible: text !== ""
            tone: box.files.problem !== "" ? "bad" : ""
            text: box.files.problem !== "" ? box.files.problem : box.files.note
        }
        Row {
            anchors.right: parent.right
            spacing: 8

            Button {
                objectName: "cancelImport"
                text: box.files.took ? Words.close : Words.cancel
                enabled: !box.files.busy
                onClicked: box.close()
            }
            Button {
                id: readButton
                objectName: "readFile"
                visible: !box.files.laidOut && !box.files.took
                primary: true
                text: box.files.reading ? Words.readingTheFile : Words.readTheFile
                enabled: !box.files.busy && box.files.fileName !== ""
                onClicked: box.files.readFile(passphrase.text)
            }
            Button {
                objectName: "takeIn"
                visible: box.files.laidOut
                primary: true
                text: box.files.tickedCount === 1 ? Words.takeOneKvm
                    : box.files.hasOtherParts ? Words.takeIn : Words.takeKvms.arg(box.files.tickedCount)
                enabled: box.files.mayTake
                onClicked: box.files.take()
            }
        }
    }
}
