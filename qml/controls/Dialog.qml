import QtQuick
import QtQuick.Templates as T
import Zorv

// What every box is made of: modal, centred in its window, a title line with the box's title
// and its way out, and a scrim over the rest of the window.
T.Dialog {
    id: box

    // The way out is offered: only the close button follows it.
    property bool canClose: true
    // Esc and a press outside the box close it.
    property bool closesBeside: true
    // What a box puts into its title line, before the way out.
    property alias inTitle: besideTheTitle.data

    closePolicy: closesBeside ? T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside : T.Popup.NoAutoClose
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 18
    implicitWidth: Math.max(implicitHeaderWidth, contentWidth + leftPadding + rightPadding)
    implicitHeight: implicitHeaderHeight + contentHeight + topPadding + bottomPadding

    background: Rectangle {
        color: Theme.panel
        radius: Theme.radius + 2
        border.width: 1
        border.color: Theme.line
    }

    header: Item {
        implicitHeight: 56

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.right: besideTheTitle.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: box.title
            color: Theme.text
            font.pixelSize: Theme.titleSize
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Row {
            id: besideTheTitle
            anchors.right: closeButton.left
            anchors.rightMargin: width > 0 ? 16 : 0
            anchors.verticalCenter: parent.verticalCenter
        }

        Button {
            id: closeButton
            objectName: "closeBox"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            enabled: box.canClose
            ghost: true
            text: "\u2715"
            Accessible.name: Words.close
            onClicked: box.close()
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.line
        }
    }

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }
}
