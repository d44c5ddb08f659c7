import QtQuick
import QtQuick.Templates as T
import Zorv

// One section of the settings: a head with its name, its sentence and what one does in it as
// a whole, which stays where it is, and under it the section's pieces, which scroll. What it
// asks for, or what went wrong, is said in a note after the last piece.
Item {
    id: section

    property string name
    property string about
    property string asking
    property string problem
    default property alias content: column.data
    property alias does: doing.data
    readonly property alias flickable: flick
    readonly property string shape: "section"
    readonly property bool narrow: {
        const shown = Window.window ? Window.window.width : 0
        return shown > 0 && shown < Theme.narrowWindow
    }
    readonly property real pad: narrow ? 16 : 28

    // Scrolls the content so that an item the keyboard reached by Tab or Backtab is in sight;
    // what a click reached, and what stands outside the content, stays where it is.
    function bringIntoSight(item) {
        if (!(item instanceof T.Control))
            return
        if (item.focusReason !== Qt.TabFocusReason && item.focusReason !== Qt.BacktabFocusReason)
            return
        let up = item
        while (up !== null && up !== column)
            up = up.parent
        if (up === null)
            return
        const at = item.mapToItem(flick.contentItem, 0, 0).y
        const y = flick.contentY
        const h = flick.height
        if (at < y)
            flick.contentY = Math.max(0, at - 12)
        else if (at + item.height > y + h)
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - h, at + item.height - h + 12))
    }

    clip: true

    Connections {
        target: section.Window.window
        function onActiveFocusItemChanged() {
            section.bringIntoSight(section.Window.window.activeFocusItem)
        }
    }

    Rectangle {
        id: head
        objectName: "sectionHead"
        width: section.width
        height: Math.max(section.narrow ? 0 : 69, what.height + (section.narrow ? 28 : 36), doing.height + 24)
        color: Theme.panel

        Item {
            id: what
            x: section.pad
            y: Math.round((head.height - height) / 2)
            width: head.width - 2 * section.pad - (doing.width > 0 ? doing.width + 24 : 0)
            height: told.beside ? named.height : named.height + 3 + told.height

            Text {
                id: named
                objectName: "sectionName"
                width: Math.min(implicitWidth, what.width)
                textFormat: Text.PlainText
                text: section.name
                color: Theme.text
                font.family: Application.font.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                id: told
                objectName: "sectionTold"

                readonly property bool beside: named.implicitWidth + 14 + aboutWidth.advanceWidth <= what.width

                x: beside ? named.width + 14 : 0
                y: beside ? named.baselineOffset - baselineOffset : named.height + 3
                width: what.width - x
                textFormat: Text.PlainText
                text: section.about
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                wrapMode: Text.Wrap
            }

            TextMetrics {
                id: aboutWidth
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: section.about
            }
        }

        Row {
            id: doing
            objectName: "sectionDoes"
            x: head.width - section.pad - width
            y: Math.round((head.height - height) / 2)
            spacing: 8
        }

        Rectangle {
            y: head.height - 1
            width: head.width
            height: 1
            color: Theme.line
        }
    }

    Flickable {
        id: flick
        objectName: "sectionContent"
        y: head.height
        width: section.width
        height: section.height - head.height
        clip: true
        contentWidth: width
        contentHeight: column.y + column.height + (said.visible ? 24 + said.height : 0) + section.pad
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: section.pad
            y: section.narrow ? 18 : 24
            width: flick.width - 2 * section.pad
            spacing: 24
        }

        Note {
            id: said
            objectName: "sectionSaid"
            x: section.pad
            y: column.y + column.height + 24
            width: column.width
            height: implicitHeight
            text: section.problem !== "" ? section.problem : section.asking
            tone: section.problem !== "" ? "bad" : ""
            visible: text !== ""
        }
    }

    ScrollMark {
        flickable: flick
    }
}
