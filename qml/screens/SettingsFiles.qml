import QtQuick
import Zorv

// The settings' section on this PC's wall as a file: what a file of the wall holds in each of
// its two kinds, what taking one in does, and what no such file carries.
Section {
    id: section
    objectName: "settingsFiles"
    name: Words.exportAndImport
    about: Words.exportAndImportAbout

    // The window has the boxes that make and take in files of this PC's wall.
    property bool boxesHere: false

    signal exportAsked()
    signal importAsked()

    Intro {
        text: Words.thisPcsWallAsAFile
    }

    Row {
        visible: section.boxesHere
        spacing: 8

        Button {
            objectName: "exportOwnWall"
            text: Words.exportDots
            onClicked: section.exportAsked()
        }
        Button {
            objectName: "importOwnWall"
            text: Words.importDots
            onClicked: section.importAsked()
        }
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
