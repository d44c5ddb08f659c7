import QtQuick
import Zorv

// The key that does the same as a row, at the row's right end.
Rectangle {
    property alias text: keyText.text

    anchors.right: parent.right
    anchors.rightMargin: 8
    anchors.verticalCenter: parent.verticalCenter
    width: keyText.implicitWidth + 12
    height: 20
    radius: 3
    color: Theme.inset
    border.width: 1
    border.color: Theme.line

    Text {
        id: keyText
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 11
    }
}
