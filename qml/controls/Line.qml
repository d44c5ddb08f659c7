import QtQuick
import QtQuick.Templates as T
import Zorv

// One line of a block: what the setting is at the left, with a sentence under it, and at the
// right what is so and what one does about it. In a narrow window the right-hand side stands
// under the left. Where the right holds a tick box, the left side is that tick box's label.
Item {
    id: line

    property string label
    property string hint
    property string value
    property string tone
    default property alias does: doing.data
    readonly property string shape: "line"
    readonly property bool narrow: {
        const shown = Window.window ? Window.window.width : 0
        return shown > 0 && shown < Theme.narrowWindow
    }
    // Its place among the shown items of the positioner that places it; -1: none.
    readonly property int placed: Positioner.index
    readonly property bool doesSomething: doing.width > 0
    readonly property T.CheckBox tick: {
        const given = doing.children
        for (let i = 0; i < given.length; ++i) {
            if (given[i] instanceof T.CheckBox)
                return given[i]
        }
        return null
    }

    width: parent ? parent.width : 0
    implicitHeight: narrow ? 26 + what.height + (doesSomething ? 8 + doing.height : 0)
                           : Math.max(58, 26 + Math.max(what.height, doing.height))
    height: implicitHeight

    Rectangle {
        width: line.width
        height: 1
        color: Theme.line
        visible: line.placed > 0
    }

    MouseArea {
        objectName: "lineLeft"
        y: 1
        width: line.narrow ? line.width : Math.max(0, doing.x - 14)
        height: line.narrow ? Math.max(0, doing.y - 4 - 1) : line.height - 1
        enabled: line.tick !== null && line.tick.enabled
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        // What a click on the tick box itself does: it toggles, and says so as a click does.
        onClicked: {
            line.tick.toggle()
            line.tick.toggled()
            line.tick.clicked()
        }
    }

    Column {
        id: what
        x: 18
        y: line.narrow ? 13 : Math.round((line.height - height) / 2)
        width: line.narrow || !line.doesSomething ? line.width - 36 : line.width - 36 - 28 - doing.width
        spacing: 3

        Text {
            objectName: "lineLabel"
            width: what.width
            visible: line.label !== ""
            textFormat: Text.PlainText
            text: line.label
            color: line.tone === "bad" ? Theme.bad : Theme.text
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "lineHint"
            width: what.width
            visible: line.hint !== ""
            textFormat: Text.PlainText
            text: line.hint
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.smallSize
            wrapMode: Text.Wrap
            lineHeight: 1.2
            lineHeightMode: Text.ProportionalHeight
        }
    }

    Row {
        id: doing
        objectName: "lineDoes"
        x: line.narrow ? 18 : line.width - 18 - width
        y: line.narrow ? 13 + what.height + 8 : Math.round((line.height - height) / 2)
        spacing: 8

        Text {
            objectName: "lineValue"
            width: Math.min(implicitWidth, line.narrow ? line.width - 36 : 420)
            visible: line.value !== ""
            textFormat: Text.PlainText
            text: line.value
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: line.narrow ? Text.AlignLeft : Text.AlignRight
        }
    }
}
