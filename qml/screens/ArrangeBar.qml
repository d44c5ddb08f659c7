import QtQuick
import Zorv

// The bar at the wall's foot while the wall's own order is made by hand: what is being done
// and how, the way out, and saving the order.
Rectangle {
    id: bar

    required property WallView wall

    implicitWidth: row.implicitWidth + 24
    implicitHeight: Theme.controlHeight + 16
    radius: Theme.radius + 2
    color: Theme.panel
    border.width: 1
    border.color: Theme.lineStrong
    Accessible.role: Accessible.ToolBar
    Accessible.name: Words.arrangeTheTiles

    // Presses beside the buttons are the bar's, never a card's beneath it.
    MouseArea {
        anchors.fill: parent
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: Words.arrange
            color: Theme.text
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
        }

        Text {
            objectName: "arrangeHow"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: Words.arrangeHow
            color: Theme.muted
            font.pixelSize: Theme.textSize
            rightPadding: 6
            visible: !bar.parent || implicitWidth + 320 < bar.parent.width
        }

        Button {
            objectName: "arrangeCancel"
            text: Words.cancel
            onClicked: bar.wall.stopArranging()
        }

        Button {
            objectName: "arrangeSave"
            primary: true
            text: Words.saveThisOrder
            enabled: !bar.wall.savingOrder
            onClicked: bar.wall.saveOrder()
        }
    }
}
