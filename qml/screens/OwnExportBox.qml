import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Zorv

// The box that writes this PC's wall into a file: which parts go in and, for an encrypted
// file, its passphrase; once the file is made, every line of what is not in it stands beside
// Save for a moment before Save takes a click, and the file is kept where the user chooses.
// The box has one size and one place whatever it says: only the lines scroll, and each button
// keeps a place of its own. A stray Esc or click beside the box ends no making, and a click
// beside it throws away no made file; Cancel and the way out in the title always close it, and a
// closed box keeps nothing.
Dialog {
    id: box

    required property OwnFilesView files
    required property ActionsView actions

    // The height of what the box holds, at its one size.
    readonly property real inside: Math.min(480, (parent ? parent.height : 600) - 24) - implicitHeaderHeight
                                   - topPadding - bottomPadding

    // What was typed is no longer on show, then the file is made of what was chosen.
    function send() {
        passphrase.conceal()
        files.makeSelectedFile(passphrase.text, devices.checked, savedActions.checked, settings.checked)
    }

    title: Words.exportToAFile
    width: parent ? Math.min(520, parent.width - 24) : 520
    closesBeside: !files.busy && !files.made
    // Esc is a key pressed on purpose: once the file is made it gives the file up as Cancel
    // does; only a click beside the box keeps from throwing it away.
    closePolicy: files.busy ? T.Popup.NoAutoClose
               : files.made ? T.Popup.CloseOnEscape : T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    onOpened: {
        devices.checked = true
        savedActions.checked = true
        settings.checked = true
        passphrase.takeFocus()
    }
    onClosed: {
        passphrase.text = ""
        files.reset()
    }

    Binding {
        target: box.files
        property: "besideOnShow"
        value: box.opened && box.files.made && lines.visible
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
    Connections {
        target: box.files
        function onFileWasMade() {
            passphrase.text = ""
        }
        function onExported(said) {
            if (!box.opened)
                return
            box.close()
            box.actions.tell(said, true)
        }
        function onCloseAsked() {
            box.close()
        }
    }

    Item {
        id: whole
        width: box.availableWidth
        implicitHeight: box.inside

        Column {
            id: upper
            width: parent.width
            spacing: 14

            Column {
                objectName: "ownExportAsked"
                width: parent.width
                spacing: 4
                visible: !box.files.made

                Check {
                    id: devices
                    objectName: "exportDevices"
                    text: qsTr("KVMs")
                    checked: true
                    enabled: !box.files.busy
                }
                Check {
                    id: savedActions
                    objectName: "exportActions"
                    text: qsTr("Saved actions")
                    checked: true
                    enabled: !box.files.busy
                }
                Check {
                    id: settings
                    objectName: "exportSettings"
                    text: qsTr("Wall settings: picture interval and update checks")
                    checked: true
                    enabled: !box.files.busy
                }
                Field {
                    id: passphrase
                    objectName: "ownExportPassphrase"
                    width: parent.width
                    label: Words.passphraseForTheFile
                    secret: true
                    enabled: !box.files.busy
                    onAccepted: box.send()
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: Words.whatAPassphraseDoesHere
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.WordWrap
                }
            }
            Text {
                objectName: "ownExportMade"
                width: parent.width
                visible: box.files.made
                textFormat: Text.PlainText
                text: box.files.madeEncrypted ? Words.theFileIsMadeEncrypted : Words.theFileIsMadePlain
                color: Theme.text
                font.pixelSize: Theme.textSize
                wrapMode: Text.WordWrap
            }
        }

        ListView {
            id: lines
            objectName: "ownExportNotInIt"
            anchors.top: upper.bottom
            anchors.topMargin: 14
            anchors.bottom: lower.visible ? lower.top : buttons.top
            anchors.bottomMargin: 14
            width: parent.width
            visible: box.files.made
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            spacing: 8
            model: box.files.notInIt
            delegate: Note {
                required property string modelData
                objectName: "ownExportLine"
                width: lines.width - 10
                tone: "warn"
                text: modelData
            }
        }
        ScrollMark {
            objectName: "ownExportScrollMark"
            flickable: lines
        }

        Column {
            id: lower
            anchors.bottom: buttons.top
            anchors.bottomMargin: 14
            width: parent.width
            spacing: 8
            visible: box.files.making || box.files.problem !== "" || box.files.note !== ""

            Row {
                objectName: "ownExportWorking"
                spacing: 8
                visible: box.files.making

                Spinner {
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: Words.makingTheFile
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                }
            }
            Text {
                objectName: "ownExportProblem"
                width: parent.width
                visible: text !== ""
                textFormat: Text.PlainText
                text: box.files.problem
                color: Theme.bad
                font.pixelSize: Theme.textSize
                wrapMode: Text.WordWrap
            }
            Note {
                objectName: "ownExportNote"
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
                width: Math.ceil(Math.max(makeWords.advanceWidth, saveWords.advanceWidth)) + 26

                TextMetrics {
                    id: makeWords
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    font.weight: Font.Medium
                    text: Words.makeTheFile
                }
                TextMetrics {
                    id: saveWords
                    font: makeWords.font
                    text: Words.saveDots
                }
                Button {
                    objectName: "ownExportMake"
                    width: parent.width
                    visible: !box.files.made
                    primary: true
                    text: Words.makeTheFile
                    enabled: !box.files.busy && (devices.checked || savedActions.checked || settings.checked)
                    onClicked: box.send()
                }
                Button {
                    objectName: "ownExportSave"
                    width: parent.width
                    visible: box.files.made
                    primary: true
                    text: Words.saveDots
                    enabled: !box.files.busy && box.files.maySave
                    onClicked: box.files.saveFile()
                }
            }
            Button {
                objectName: "ownExportCancel"
                anchors.right: own.left
                anchors.rightMargin: 8
                text: Words.cancel
                onClicked: box.close()
            }
        }
    }
}
