import QtQuick
import Zorv

// The settings' section on a managed server's wall as a file: what a file of that wall holds
// in each of its two kinds, and what taking one in does; the server writes and reads it, in the
// boxes its two buttons ask for.
Section {
    id: section
    objectName: "settingsServerFiles"
    name: Words.exportAndImport
    about: Words.theWallAsAFileAbout

    signal exportAsked()
    signal importAsked()

    does: [
        Button {
            objectName: "serverExport"
            symbol: "download"
            text: Words.exportDots
            onClicked: section.exportAsked()
        },
        Button {
            objectName: "serverImport"
            symbol: "upload"
            primary: true
            text: Words.importDots
            onClicked: section.importAsked()
        }
    ]

    Intro {
        text: Words.theWallAsAFile
    }

    Block {
        title: Words.fileIsOneOfTwoKinds

        Line {
            label: Words.encryptedFile
            hint: Words.serverEncryptedFileHolds
        }
        Line {
            label: Words.plainFile
            hint: Words.serverPlainFileHolds
        }
    }

    Block {
        title: Words.takingAFileIn

        Line {
            label: Words.addsWhatIsNotHereYet
            hint: Words.serverAddsWhatIsNotHereYetHow
        }
    }

    Footnote {
        text: Words.whatAServersFileHolds
    }
}
