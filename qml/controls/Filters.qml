import QtQuick
import QtQuick.Templates as T
import Zorv

// The segmented control of the wall's states: All, Online, No signal and Attention, each with
// its number of machines. It shows as chosen what its holder sets and reports a press through
// picked; the holder decides what the wall shows.
Rectangle {
    id: filters

    // The window's wall model, read for its counts all, online, noSignal and attention.
    required property QtObject machines
    property string chosen: "all"
    // Online, No signal and Attention show their words; otherwise only dot and count.
    property bool words: true
    // Counts of a thousand and more are written short.
    property bool compact: false
    readonly property real widestFigure: {
        let widest = 0
        for (let i = 0; i < figures.count; ++i) {
            const figure = figures.itemAt(i)
            if (figure)
                widest = Math.max(widest, figure.implicitWidth)
        }
        return widest
    }
    readonly property real countRoom: Math.ceil(widestFigure * longestWritten(machines.all))
    readonly property real beyondTwoFigures: Math.max(0, 4 * (Math.ceil(widestFigure * longestWritten(machines.all)) - Math.ceil(widestFigure * 2)))
    property var widthsShown: [0, 0, 0, 0]
    readonly property real widthWithAll: Math.ceil(6 + 2 * 3 + widthsShown[0] + widthsShown[1] + widthsShown[2] + widthsShown[3])
    readonly property var choices: [
        { key: "all", label: Words.all, count: machines.all, dot: "" },
        { key: "online", label: Words.online, count: machines.online, dot: "online" },
        { key: "no_signal", label: Words.noSignal, count: machines.noSignal, dot: "no_signal" },
        { key: "attention", label: Words.attention, count: machines.attention, dot: "offline" }
    ]

    signal picked(string what)

    // The text of a count.
    function written(count) {
        if (!compact || count < 1000)
            return String(count)
        if (count < 10000 && machines.all < 10000) {
            const tenths = Math.floor(count / 100)
            return (tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1)) + "k"
        }
        if (count < 1000000)
            return Math.floor(count / 1000) + "k"
        return Math.floor(count / 1000000) + "M"
    }

    // How many characters the counts of a wall of count machines are given room for.
    function longestWritten(count) {
        if (compact && count >= 1000000)
            return 4
        return written(count).length
    }

    function shownAs(at, width) {
        if (widthsShown[at] === width)
            return
        const copy = widthsShown.slice()
        copy[at] = width
        widthsShown = copy
    }

    implicitWidth: row.implicitWidth + 6
    implicitHeight: Theme.controlHeight
    radius: Theme.radius
    color: Theme.inset
    border.width: 1
    border.color: Theme.lineStrong

    Repeater {
        id: figures
        model: 10

        delegate: Text {
            required property int index

            visible: false
            textFormat: Text.PlainText
            text: String(index)
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
        }
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2

        // Four choices made once: a new list of records (the counts change often) reaches
        // them through their bindings, so that a choice keeps the keyboard as its count moves.
        Repeater {
            id: buttons
            model: 4

            delegate: T.Button {
                id: choice

                required property int index
                readonly property var modelData: filters.choices[index]
                readonly property bool isChosen: filters.chosen === modelData.key
                readonly property real widthShown: {
                    const parts = []
                    if (modelData.dot !== "")
                        parts.push(8)
                    if (filters.words || modelData.dot === "")
                        parts.push(Math.ceil(word.implicitWidth))
                    parts.push(Math.ceil(Math.max(number.implicitWidth, filters.widestFigure * filters.longestWritten(filters.machines.all))))
                    return parts.reduce((sum, part) => sum + part, 0) + 6 * (parts.length - 1) + 20
                }

                objectName: "filter-" + modelData.key
                visible: index < 2 || modelData.count > 0 || isChosen
                implicitWidth: inside.implicitWidth + 20
                implicitHeight: 24
                hoverEnabled: true

                Accessible.name: modelData.label + " " + modelData.count
                Accessible.checkable: true
                Accessible.checked: isChosen

                Component.onCompleted: filters.shownAs(index, widthShown)
                onWidthShownChanged: filters.shownAs(index, widthShown)

                onClicked: {
                    const hides = isChosen && modelData.key !== "all" && modelData.key !== "online" && modelData.count === 0
                    const hadKeys = activeFocus
                    const reason = focusReason
                    filters.picked(isChosen ? "all" : modelData.key)
                    if (hides && hadKeys)
                        buttons.itemAt(0).forceActiveFocus(reason)
                }

                contentItem: Item {
                    Row {
                        id: inside
                        anchors.centerIn: parent
                        spacing: 6

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: choice.modelData.dot !== ""
                            width: 8
                            height: 8
                            radius: 4
                            color: Theme.stateColor(choice.modelData.dot)
                        }
                        Text {
                            id: word
                            anchors.verticalCenter: parent.verticalCenter
                            visible: filters.words || choice.modelData.dot === ""
                            textFormat: Text.PlainText
                            text: choice.modelData.label
                            font.pixelSize: Theme.textSize
                            font.weight: Font.Medium
                            color: choice.isChosen || choice.hovered ? Theme.text : Theme.muted
                        }
                        Text {
                            id: number
                            objectName: "filterCount"
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: filters.written(choice.modelData.count)
                            font.pixelSize: Theme.textSize
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                    }
                }

                background: Rectangle {
                    radius: 3
                    color: choice.isChosen ? Theme.panel : "transparent"
                    border.width: choice.isChosen ? 1 : 0
                    border.color: Theme.line

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -3
                        radius: 6
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.accentText
                        visible: choice.visualFocus
                    }
                }
            }
        }
    }
}
