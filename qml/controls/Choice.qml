import QtQuick
import QtQuick.Templates as T
import Zorv

// One of several entries, picked from a list that drops from the button. It tells what was
// picked through picked and changes nothing by itself.
T.Button {
    id: control

    // The entries in the order shown, each with a value and a label.
    property var choices: []
    property var value
    property string hint
    // An icon shown before the chosen label.
    property string symbol
    // Down goes on to what the choice stands in instead of opening the list.
    property bool arrowsStep: false
    readonly property int at: {
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i].value === value)
                return i
        }
        return -1
    }
    readonly property bool opened: list.opened
    readonly property real widest: {
        let widest = 0
        for (let i = 0; i < choices.length; ++i)
            widest = Math.max(widest, letters.advanceWidth(choices[i].label))
        return widest
    }

    signal picked(var value)

    implicitWidth: Math.max(160, words.implicitWidth + 44 + (symbol !== "" ? 18 : 0))
    implicitHeight: Theme.controlHeight
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    font.weight: Font.Medium
    text: at >= 0 ? choices[at].label : ""

    Accessible.name: hint !== "" ? hint : text
    Accessible.description: hint !== "" ? text : ""

    Keys.onDownPressed: event => {
        if (arrowsStep)
            event.accepted = false
        else
            list.open()
    }
    Keys.onReturnPressed: list.open()
    Keys.onEnterPressed: list.open()

    onClicked: {
        if (list.visible)
            list.close()
        else
            list.open()
    }

    FontMetrics {
        id: letters
        font.family: control.font.family
        font.pixelSize: Theme.textSize
        font.weight: Font.DemiBold
    }

    KeysShownAgain {
        id: again
        button: control
    }

    contentItem: Item {
        Icon {
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== ""
            name: control.symbol
            color: Theme.muted
        }

        Text {
            id: words
            x: control.symbol !== "" ? 30 : 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - x - 28)
            textFormat: Text.PlainText
            text: control.text
            font: control.font
            color: Theme.text
            elide: Text.ElideRight
        }

        Icon {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "chevronDown"
            size: 12
            color: Theme.muted
        }
    }

    background: Rectangle {
        radius: Theme.radius
        color: control.hovered || control.down || list.visible ? Theme.hover : Theme.panel
        border.width: 1
        border.color: Theme.lineStrong

        FocusRing {
            visible: control.visualFocus
        }
    }

    T.Popup {
        id: list

        // Chooses the entry at index: closes first, then tells.
        function choose(index: int) {
            const entry = index >= 0 && index < control.choices.length ? control.choices[index] : undefined
            close()
            if (entry !== undefined)
                control.picked(entry.value)
        }

        x: 0
        y: control.height + 4
        width: Math.max(control.width, 180, Math.ceil(control.widest) + 44 + 2 * padding)
        height: Math.min(rows.contentHeight + 2 * padding, 286)
        padding: 5
        margins: 6
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

        onAboutToShow: {
            again.note()
            rows.currentIndex = Math.max(0, control.at)
            rows.positionViewAtIndex(rows.currentIndex, ListView.Center)
        }
        onOpened: rows.forceActiveFocus()
        onClosed: again.closed()

        background: PopupFrame {}

        contentItem: ListView {
            id: rows
            objectName: "choices"
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: control.choices
            keyNavigationWraps: true
            highlightMoveDuration: 0

            Keys.onReturnPressed: list.choose(currentIndex)
            Keys.onEnterPressed: list.choose(currentIndex)
            Keys.onSpacePressed: list.choose(currentIndex)

            delegate: Rectangle {
                id: row

                required property var modelData
                required property int index

                objectName: "choice"
                width: ListView.view.width
                height: 30
                radius: Theme.radius
                color: ListView.isCurrentItem ? Theme.hover : "transparent"

                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.label

                Icon {
                    id: tick
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 13
                    color: Theme.accentText
                    opacity: row.index === control.at ? 1 : 0
                }

                Text {
                    anchors.left: tick.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: row.modelData.label
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    font.weight: row.index === control.at ? Font.DemiBold : Font.Normal
                }

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: rows.currentIndex = row.index
                    onClicked: list.choose(row.index)
                }
            }
        }
    }
}
