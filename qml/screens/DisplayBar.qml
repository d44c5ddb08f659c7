import QtQuick
import Zorv

// The small bar of display mode in the window's top right corner: the group shown, whether
// the groups take turns, and the way out. It is seen for a while after each wake, and while
// the keyboard was brought into it with Tab; otherwise it is clear and its presses only wake it.
Rectangle {
    id: bar

    required property WallView wall
    property int staysMs: 3000
    property bool awake: false
    readonly property bool shown: awake || rotate.visualFocus || leave.visualFocus
    readonly property string group: wall.machines.groups.includes(wall.shown.group) ? wall.shown.group : ""

    function wake() {
        awake = true
        sleep.restart()
    }

    implicitWidth: row.implicitWidth + 24
    implicitHeight: Theme.controlHeight + 14
    radius: Theme.radius + 2
    color: Theme.panel
    border.width: 1
    border.color: Theme.lineStrong
    opacity: shown ? 1 : 0

    Accessible.role: Accessible.ToolBar
    Accessible.name: Words.displayMode

    Behavior on opacity {
        NumberAnimation { duration: Theme.fast }
    }

    Timer {
        id: sleep
        interval: bar.staysMs
        onTriggered: bar.awake = false
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 12

        Text {
            objectName: "displayGroup"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: bar.group !== "" ? bar.group : Words.allGroups
            color: Theme.text
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
        }

        Check {
            id: rotate
            objectName: "displayRotate"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.wall.machines.groups.length > 1
            text: Words.rotateGroups
            checked: bar.wall.rotating
            onToggled: {
                bar.wall.rotating = checked
                checked = Qt.binding(() => bar.wall.rotating)
            }
        }

        Button {
            id: leave
            objectName: "displayExit"
            anchors.verticalCenter: parent.verticalCenter
            text: Words.exitDisplay
            onClicked: bar.wall.displaying = false
        }
    }

    MouseArea {
        objectName: "displayWaker"
        anchors.fill: parent
        visible: !bar.shown
        acceptedButtons: Qt.AllButtons
        onPressed: bar.wake()
    }
}
