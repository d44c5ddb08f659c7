import QtQuick
import Zorv

// A sentence set apart in a box: a bar down its left edge says its tone ("warn", "bad", or
// the accent), and `code` shows it letter for letter in letters of one width.
Rectangle {
    id: note

    property string text
    property string tone
    property bool code: false

    implicitHeight: words.implicitHeight + 18
    radius: Theme.radius
    color: Theme.inset
    border.width: 1
    border.color: Theme.line

    Accessible.role: Accessible.Note
    Accessible.name: text

    Rectangle {
        width: 3
        height: parent.height
        radius: Theme.radius
        color: note.tone === "warn" ? Theme.warn : note.tone === "bad" ? Theme.bad : Theme.accentText
    }

    Text {
        id: words
        x: 13
        y: 9
        width: note.width - 25
        textFormat: Text.PlainText
        text: note.text
        color: Theme.text
        font.family: note.code ? "Consolas" : Application.font.family
        font.pixelSize: note.code ? Theme.smallSize : Theme.textSize
        wrapMode: note.code ? Text.WrapAnywhere : Text.Wrap
    }
}
