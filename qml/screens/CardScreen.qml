import QtQuick
import QtQuick.Templates as T
import Zorv

// A machine's screen, on its card and shown large: the live picture the video host draws under
// the scene, a black ground and what the machine says where there is no live picture, a
// server's readout, and one chip per computer behind a KVM switch. Nothing opaque lies over
// the picture but what stands in for it.
Item {
    id: screen

    required property int stream
    required property string status
    required property string title
    required property string text
    required property string action
    required property var ports
    required property var server
    property bool old: false
    property Item clipTo: null
    readonly property bool isServer: server !== null && server !== undefined && server.power !== undefined
    readonly property bool small: width <= 250
    readonly property var portList: Array.isArray(ports) ? ports : []

    signal actionAsked()
    signal portAsked(int port)

    VideoTile {
        anchors.fill: parent
        visible: screen.stream !== 0
        stream: screen.stream
        clipTo: screen.clipTo
    }

    Rectangle {
        anchors.fill: parent
        visible: screen.stream === 0 && !screen.isServer
        color: Theme.screen
    }

    Loader {
        anchors.fill: parent
        active: screen.isServer
        sourceComponent: ServerPanel {
            server: screen.server
        }
    }

    Rectangle {
        objectName: "oldVeil"
        anchors.fill: parent
        visible: screen.old
        color: Theme.screen
        opacity: 0.6
    }

    // The veil is made only while there is something to say over the picture.
    Loader {
        anchors.fill: parent
        active: screen.title !== "" && !screen.isServer
        sourceComponent: Component {
            Rectangle {
                objectName: "veil"
                anchors.fill: parent
                color: Theme.screenVeil

                Column {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 28, 290)
                    spacing: 4

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 38
                        height: 38
                        radius: Theme.radius
                        visible: !screen.small
                        color: Qt.rgba(30 / 255, 41 / 255, 59 / 255, 0.8)
                        border.width: 1
                        border.color: Qt.rgba(203 / 255, 213 / 255, 225 / 255, 0.2)

                        Icon {
                            objectName: "veilSign"
                            anchors.centerIn: parent
                            size: 18
                            visible: screen.status !== "connecting"
                            name: screen.status === "no_signal" ? "system"
                                : screen.status === "offline" ? "wifiOff"
                                : screen.status === "auth" ? "lock"
                                : screen.status === "busy" ? "eye"
                                : "alert"
                            color: screen.status === "no_signal" || screen.status === "busy" ? "#f59e0b" : Theme.screenBad
                        }

                        Spinner {
                            objectName: "veilSpinner"
                            anchors.centerIn: parent
                            size: 18
                            visible: screen.status === "connecting"
                            color: Theme.screenMuted
                        }
                    }

                    Item {
                        width: 1
                        height: 4
                        visible: !screen.small
                    }

                    Text {
                        objectName: "veilTitle"
                        width: parent.width
                        Accessible.name: text
                        textFormat: Text.PlainText
                        text: screen.title
                        horizontalAlignment: Text.AlignHCenter
                        color: Theme.screenText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }

                    Text {
                        objectName: "veilText"
                        width: parent.width
                        Accessible.name: text
                        visible: !screen.small && screen.text !== ""
                        textFormat: Text.PlainText
                        text: screen.text
                        horizontalAlignment: Text.AlignHCenter
                        color: Theme.screenMuted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }

                    Item {
                        width: 1
                        height: 8
                        visible: veilButton.visible
                    }

                    T.Button {
                        id: veilButton
                        objectName: "cardAction"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: !screen.small && screen.action !== ""
                        text: screen.action
                        implicitWidth: veilWords.implicitWidth + 24
                        implicitHeight: 28
                        contentItem: Text {
                            id: veilWords
                            textFormat: Text.PlainText
                            text: veilButton.text
                            color: Theme.screenText
                            font.pixelSize: Theme.textSize
                            font.weight: Font.Medium
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: Theme.radius
                            color: veilButton.hovered ? "#334155" : "#1e293b"
                            border.width: 1
                            border.color: Theme.screenLine
                        }
                        onClicked: screen.actionAsked()
                    }
                }
            }
        }
    }

    // A screen whose state stands without a heading (a live one shown as it was last seen)
    // says why along its foot, over its picture or readout, without veiling it: all of it, to
    // the age at its end, as far up the screen as it needs; cut only where the screen has no
    // more room.
    Loader {
        id: keptFoot
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        anchors.bottomMargin: screen.portList.length > 0 ? (screen.small ? 24 : 28) + 14 : 8
        readonly property real room: screen.height - 8 - anchors.bottomMargin - 8
        active: screen.title === "" && screen.text !== ""
        sourceComponent: Component {
            Rectangle {
                objectName: "keptNote"
                implicitHeight: keptWords.implicitHeight + 8
                radius: Theme.radius
                color: Theme.screenPanel
                border.width: 1
                border.color: Theme.screenLine

                Text {
                    id: keptWords
                    objectName: "keptNoteText"
                    x: 8
                    y: 4
                    width: parent.width - 16
                    Accessible.name: text
                    textFormat: Text.PlainText
                    text: screen.text
                    color: Theme.screenMuted
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.WordWrap
                    maximumLineCount: Math.max(1, Math.floor(keptFoot.room / keptLines.lineSpacing))
                    elide: Text.ElideRight

                    FontMetrics {
                        id: keptLines
                        font: keptWords.font
                    }
                }
            }
        }
    }

    Rectangle {
        x: 8
        y: screen.height - height - 8
        visible: screen.portList.length > 0
        width: portRow.implicitWidth + 6
        height: screen.small ? 24 : 28
        radius: Theme.radius
        color: Theme.screenPanel
        border.width: 1
        border.color: Theme.screenLine

        Row {
            id: portRow
            anchors.centerIn: parent
            spacing: 2

            Repeater {
                model: screen.portList

                T.Button {
                    id: port
                    objectName: "port"
                    required property var modelData
                    required property int index
                    readonly property bool shown: modelData.shown === true
                    implicitWidth: screen.small ? 20 : 24
                    implicitHeight: screen.small ? 18 : 22
                    opacity: modelData.empty === true && !shown ? 0.45 : 1
                    Accessible.name: modelData.hint ?? ""
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: port.modelData.label ?? ""
                        color: port.shown || port.hovered ? "#ffffff" : "#cbd5e1"
                        font.pixelSize: screen.small ? 11 : 12
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 3
                        color: port.shown ? "#1d4ed8" : "transparent"
                    }
                    onClicked: screen.portAsked(port.index)
                }
            }
        }
    }
}
