import QtQuick
import QtQuick.Templates as T
import Zorv

// A small note just under an item that shows whole what the item's place cuts short. Its
// declarer opens and closes it; it takes no click and never holds the keyboard.
T.ToolTip {
    id: tip

    x: 18
    y: parent ? parent.height - 4 : 0
    margins: 8
    topPadding: 7
    bottomPadding: 7
    leftPadding: 10
    rightPadding: 10
    implicitWidth: Math.min(440, words.implicitWidth + leftPadding + rightPadding)
    implicitHeight: words.implicitHeight + topPadding + bottomPadding
    font.family: Application.font.family
    font.pixelSize: Theme.smallSize
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        id: words
        textFormat: Text.PlainText
        text: tip.text
        font: tip.font
        color: Theme.text
        wrapMode: Text.Wrap
        lineHeight: 1.2
        lineHeightMode: Text.ProportionalHeight
    }

    background: Rectangle {
        radius: Theme.radius
        color: Theme.panel
        border.width: 1
        border.color: Theme.lineStrong
    }
}
