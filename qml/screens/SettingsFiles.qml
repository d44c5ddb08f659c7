import QtQuick
import Zorv

// The settings' section on this PC's wall as a file: what a file of the wall holds in each of
// its two kinds, what taking one in does, and what no such file carries.
Section {
    id: section
    objectName: "settingsFiles"
    name: Words.exportAndImport
    about: Words.exportAndImportAbout

    // The app lock lets this PC's wall be written to a file and taken in: while it holds the
    // program back, Export… and Import… take no click and look it.
    property bool allowed: true

    signal exportAsked()
    signal importAsked()

    does: [
        Button {
            objectName: "settingsExport"
            symbol: "download"
            text: Words.exportDots
            enabled: section.allowed
            onClicked: section.exportAsked()
        },
        Button {
            objectName: "settingsImport"
            symbol: "upload"
            primary: true
            text: Words.importDots
            enabled: section.allowed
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
