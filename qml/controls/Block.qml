import QtQuick
import Zorv

// One block of a settings section: a small heading where it has one, and under it a frame of
// lines with a hairline between each two, or, given a text, a paragraph to be read instead.
Column {
    id: block

    property string title
    property string text
    default property alias lines: inside.data
    readonly property string shape: "block"

    width: parent ? parent.width : 0
    spacing: 10

    Text {
        objectName: "blockTitle"
        width: block.width
        visible: block.title !== ""
        textFormat: Text.PlainText
        text: block.title
        color: Theme.muted
        font.family: Application.font.family
        font.pixelSize: Theme.headingSize
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.9
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Text {
        objectName: "blockText"
        width: Math.min(block.width, 640)
        visible: block.text !== ""
        textFormat: Text.PlainText
        text: block.text
        color: Theme.text
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        wrapMode: Text.Wrap
        lineHeight: 1.3
        lineHeightMode: Text.ProportionalHeight
    }

    Rectangle {
        width: block.width
        height: inside.height + 2
        visible: block.text === ""
        radius: Theme.radius + 2
        color: Theme.lines
        border.width: 1
        border.color: Theme.line

        Column {
            id: inside
            objectName: "blockFrame"
            x: 1
            y: 1
            width: parent.width - 2
        }
    }
}
