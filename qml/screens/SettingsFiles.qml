import QtQuick
import Zorv

// The settings' section on this PC's wall as a file: what a file of the wall holds in each of
// its two kinds, what taking one in does, and what no such file carries.
Section {
    id: section
    objectName: "settingsFiles"
    name: Words.exportAndImport
    about: Words.exportAndImportAbout

    signal exportAsked()
    signal importAsked()

    does: [
        Button {
            objectName: "settingsExport"
            symbol: "download"
            text: Words.exportDots
            onClicked: section.exportAsked()
        },
        Button {
            objectName: "settingsImport"
            symbol: "upload"
            primary: true
            text: Words.importDots
            onClicked: section.importAsked()
        }
    ]

    Intro {
        text: Words.thisPcsWallAsAFile
    }

    Block {
        title: Words.fileIsOneOfTwoKinds

        Line {
            label: Words.encryptedFile
            hint: Words.encryptedFileHolds
        }
        Line {
            label: Words.plainFile
            hint: Words.plainFileHolds
        }
    }

    Block {
        title: Words.takingAFileIn

        Line {
            label: Words.addsWhatIsNotHereYet
            hint: Words.addsWhatIsNotHereYetHow
        }
        Line {
            label: Words.actionsAlertsAndSettings
            hint: Words.stayInTheFile
        }
    }

    Footnote {
        text: Words.whatAFileOfThisWallHolds
    }
}
