import QtQuick
import Zorv

// What explains a settings section, before its first block: quiet, and never wider than is
// easy to read.
Text {
    readonly property string shape: "intro"

    width: parent ? Math.min(parent.width, 640) : 0
    textFormat: Text.PlainText
    color: Theme.muted
    font.family: Application.font.family
    font.pixelSize: Theme.textSize
    wrapMode: Text.Wrap
    lineHeight: 1.3
    lineHeightMode: Text.ProportionalHeight
}
