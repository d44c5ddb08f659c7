import QtQuick
import Zorv

// The box that writes this PC's wall into a file: which parts go in and, for an encrypted
// file, its passphrase; once the file is made, what is not in it stands beside Save for a
// moment before Save takes a click, and the file is kept where the user chooses. The box keeps
// one size whatever it says: the lines of what is not in the file scroll.
Dialog {
    id: box

    required property OwnFilesView files

    title: Words.exportToAFile
    width: parent ? Math.min(520, parent.width - 24) : 520
    height: parent ? Math.min(620, parent.height - 24) : 620
    canClose: !files.busy
    closesBeside: !files.busy

    onAboutToShow: files.reset()
    onOpened: passphrase.takeFocus()
    onClosed: {
        passphrase.text = ""
        devices.checked = true
        actions.checked = true
        settings.checked = true
        files.besideOnShow = false
        files.reset()
    }

    Connections {
        target: box.files
        function onExported(said) { box.close() }
        function onCloseAsked() { box.close() }
    }
    Binding {
        target: box.files
        property: "besideOnShow"
        value: box.opened && box.files.made && notInIt.visible
    }

    Column {
        id: top
        width: box.availableWidth
        spacing: 12

        Text {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: Theme.textSize
            text: Words.thisPcsWallAsAFile
        }
        Check {
            id: devices
            objectName: "partDevices"
            text: Words.kvms
            checked: true
            enabled: !box.files.made && !box.files.busy
        }
        Check {
            id: actions
            objectName: "partActions"
            text: Words.savedActions
            checked: true
            enabled: !box.files.made && !box.files.busy
        }
        Check {
            id: settings
            objectName: "partSettings"
            text: Words.wallSettings
            checked: true
            enabled: !box.files.made && !box.files.busy
        }
        Field {
            id: passphrase
            objectName: "exportPassphrase"
            width: parent.width
            label: Words.passphraseForTheFile
            secret: true
            enabled: !box.files.made && !box.files.busy
            onAccepted: makeButton.clicked()
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            text: Words.whatAPassphraseDoesHere
        }
        Text {
            objectName: "madeSays"
            width: parent.width
            visible: box.files.made || box.files.making
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: Theme.textSize
            text: box.files.making ? Words.makingTheFile
                : box.files.madeEncrypted ? Words.theFileIsMadeEncrypted : Words.theFileIsMadePlain
        }
    }

    ListView {
        id: notInIt
        objectName: "notInIt"
        anchors.top: top.bottom
        anchors.topMargin: 12
        anchors.bottom: bottom.top
        anchors.bottomMargin: 12
        width: box.availableWidth
        visible: box.files.made
        clip: true
        spacing: 4
        model: box.files.notInIt
        header: Text {
            bottomPadding: 4
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
            text: Words.whatIsNotInIt
        }
        delegate: Text {
            required property string modelData
            width: notInIt.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            text: "\u2022 " + modelData
        }
    }

    Column {
        id: bottom
        anchors.bottom: parent.bottom
        width: box.availableWidth
        spacing: 12

        Note {
            objectName: "exportProblem"
            width: parent.width
            visible: text !== ""
            tone: box.files.problem !== "" ? "bad" : ""
            text: box.files.problem !== "" ? box.files.problem : box.files.note
        }
        Row {
            anchors.right: parent.right
            spacing: 8

            Button {
                objectName: "cancelExport"
                text: Words.cancel
                enabled: !box.files.busy
                onClicked: box.close()
            }
            Button {
                id: makeButton
                objectName: "makeFile"
                visible: !box.files.made
                primary: true
                text: box.files.making ? Words.makingTheFile : Words.makeTheFile
                enabled: !box.files.busy
                onClicked: box.files.makeSelectedFile(passphrase.text, devices.checked, actions.checked, settings.checked)
            }
            Button {
                objectName: "saveFile"
                visible: box.files.made
                primary: true
                text: Words.saveDots
                enabled: box.files.maySave && !box.files.busy
                onClicked: box.files.saveFile()
            }
        }
    }
}
