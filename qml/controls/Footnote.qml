import QtQuick
import Zorv

// What is said after the last block of a settings section, under a hairline.
Column {
    id: note

    property string text
    readonly property string shape: "footnote"

    width: parent ? parent.width : 0
    spacing: 16

    Rectangle {
        width: note.width
        height: 1
        color: Theme.line
    }

    Text {
        objectName: "footnoteText"
        width: Math.min(note.width, 640)
        textFormat: Text.PlainText
        text: note.text
        color: Theme.muted
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        wrapMode: Text.Wrap
        lineHeight: 1.3
        lineHeightMode: Text.ProportionalHeight
    }
}
