import QtQuick
import Zorv

// What drops from the bar's View button: the order of the cards, their columns and how often
// a new picture is asked for, then the ways on to arranging, display mode and a new window.
// It changes nothing itself: every choice and row is told through picked, and the bar acts.
Panel {
    id: menu

    required property WallView wall
    // Whoever is signed in manages the wall: the cards can be arranged by hand.
    property bool manages: false

    // The pace entries: the wall's paces in its order, 0 standing for a pause.
    function paceLabel(ms: int): string {
        if (ms === 0)
            return Words.paused
        return Words.seconds.arg(String(ms / 1000))
    }

    first: order

    Column {
        width: parent ? parent.width : 0
        spacing: 5

        Panel.Heading {
            text: Words.order
        }
        Choice {
            id: order
            objectName: "orderChoice"
            width: parent.width
            symbol: "list"
            hint: Words.order
            arrowsStep: true
            choices: [
                { value: "", label: Words.asArranged },
                { value: "name", label: Words.byName },
                { value: "group", label: Words.byGroup },
                { value: "state", label: Words.problemsFirst }
            ]
            value: menu.wall.shown.order
            onPicked: value => menu.picked("order", value)
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 5

        Panel.Heading {
            text: Words.columns
        }
        Choice {
            objectName: "columnsChoice"
            width: parent.width
            symbol: "columns"
            hint: Words.columns
            arrowsStep: true
            choices: [
                { value: 0, label: Words.fit },
                { value: 1, label: "1" },
                { value: 2, label: "2" },
                { value: 3, label: "3" },
                { value: 4, label: "4" },
                { value: 5, label: "5" },
                { value: 6, label: "6" }
            ]
            value: menu.wall.columns
            onPicked: value => menu.picked("columns", value)
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 5

        Panel.Heading {
            text: Words.aNewPictureEvery
        }
        Choice {
            objectName: "paceChoice"
            width: parent.width
            symbol: "clock"
            hint: Words.aNewPictureEvery
            arrowsStep: true
            choices: menu.wall.paces.map(ms => ({ value: ms, label: menu.paceLabel(ms) }))
            value: menu.wall.pace
            onPicked: value => menu.picked("pace", value)
        }
    }

    Panel.Row {
        objectName: "arrangeRow"
        visible: menu.manages
        symbol: "grid"
        text: Words.arrangeTheTiles
        onClicked: menu.pick("arrange", true)
    }

    Panel.Divider {}

    Panel.Row {
        objectName: "displayRow"
        symbol: "tv"
        text: Words.displayMode
        key: "D"
        onClicked: menu.pick("display", true)
    }

    Panel.Row {
        objectName: "newWindowRow"
        symbol: "external"
        text: Words.newWindow
        key: "Ctrl+N"
        onClicked: menu.pick("window", true)
    }
}
