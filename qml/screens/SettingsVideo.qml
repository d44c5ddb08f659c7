import QtQuick
import Zorv

// The settings' Video section: whether the graphics card decodes live pictures, and which
// graphics card the program draws and decodes on. Where this PC offers no graphics card to the
// program (no card is named), it says that pictures are decoded by the processor instead.
Section {
    id: section

    required property SettingsView settings
    readonly property var chosen: {
        const cards = settings.graphicsCards
        for (let i = 0; i < cards.length; ++i) {
            if (cards[i].value === settings.graphicsCard)
                return cards[i]
        }
        return undefined
    }
    readonly property string chosenCard: chosen !== undefined && chosen.adapter ? chosen.adapter : ""
    readonly property bool screenElsewhere: chosen !== undefined && chosen.monitor === false
                                            && settings.graphicsCards.some(card => card.monitor !== false)
    readonly property bool cardsHere: settings.graphicsCards.some(card => card.adapter !== undefined && card.adapter !== "")

    objectName: "settingsVideo"
    name: Words.video
    about: Words.videoAbout

    Intro {
        objectName: "noGraphicsCard"
        visible: !section.cardsHere
        text: qsTr("This PC offers Zorv no graphics card to decode or draw on: the processor decodes every live picture.")
    }

    Block {
        visible: section.cardsHere
        title: Words.decoding

        Line {
            label: Words.hardwareAcceleration
            hint: Words.hardwareAccelerationHint

            Choice {
                objectName: "hardwareDecodingChoice"
                hint: Words.hardwareAcceleration
                width: Math.max(160, Math.ceil(widest) + 44)
                choices: [
                    { value: "automatic", label: Words.automatic },
                    { value: "on", label: Words.switchedOn },
                    { value: "off", label: Words.switchedOff }
                ]
                value: section.settings.hardwareDecoding
                onPicked: value => section.settings.hardwareDecoding = value
            }
        }
    }

    Block {
        visible: section.cardsHere
        title: Words.graphicsCard

        Line {
            label: Words.useTheCard
            hint: section.chosenCard !== "" ? Words.cardHere.arg(section.chosenCard) : ""

            Choice {
                objectName: "graphicsCardChoice"
                hint: Words.graphicsCard
                width: Math.max(160, Math.ceil(widest) + 44)
                choices: [
                    { value: "most-powerful", label: Words.mostPowerful },
                    { value: "power-saving", label: Words.powerSaving },
                    { value: "windows", label: Words.asSetInWindows }
                ]
                value: section.settings.graphicsCard
                onPicked: value => section.settings.graphicsCard = value
            }
        }

        Line {
            objectName: "cardWithoutTheScreen"
            visible: section.screenElsewhere
            label: Words.cardWithoutTheScreen
        }

        Line {
            objectName: "cardAtTheNextStart"
            visible: section.settings.cardChangesAtTheNextStart
            label: Words.cardAtTheNextStart
        }
    }
}
