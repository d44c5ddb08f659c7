import QtQuick
import Zorv

// The bar at the wall's foot while machines are picked: how many are, all or none of those
// shown, an action for them, and the way out of picking.
Rectangle {
    id: bar

    required property WallView wall

    signal runAsked()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: Theme.controlHeight + 16
    radius: Theme.radius + 2
    color: Theme.panel
    border.width: 1
    border.color: Theme.lineStrong
    Accessible.role: Accessible.ToolBar
    Accessible.name: Words.bulkActions

    // Presses beside the buttons are the bar's, never a card's beneath it.
    MouseArea {
        anchors.fill: parent
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Text {
            objectName: "pickedCount"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: Words.selected.arg(String(bar.wall.picked))
            color: Theme.text
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
            rightPadding: 6
        }

        Button {
            objectName: "pickAll"
            text: Words.selectAll
            onClicked: bar.wall.pickShown()
        }

        Button {
            objectName: "pickNone"
            text: Words.clear
            enabled: bar.wall.picked > 0
            onClicked: bar.wall.pickNone()
        }

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: Theme.controlHeight - 8
            color: Theme.lineStrong
        }

        Button {
            objectName: "pickRun"
            primary: true
            symbol: "zap"
            text: Words.runAction
            enabled: bar.wall.picked > 0
            onClicked: bar.runAsked()
        }

        Button {
            objectName: "pickDone"
            ghost: true
            symbol: "x"
            hint: Words.leaveSelection
            onClicked: bar.wall.selecting = false
        }
    }
}
