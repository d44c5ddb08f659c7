pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// The box that follows one action run on several machines: how far it is, each machine's
// outcome, and Stop, a retry and Close. It opens and closes with the run of the window's
// actions view; closed by hand while the run is there, it tells the view to close the run.
Dialog {
    id: box

    required property ActionsView actions

    readonly property var run: actions.run
    readonly property bool there: run !== null && run !== undefined && Object.prototype.hasOwnProperty.call(run, "title")
    readonly property bool running: run?.running === true
    readonly property real room: (parent ? parent.height : 600) - 24
    readonly property real beside: implicitHeaderHeight + topPadding + bottomPadding + summary.height + buttons.height + 24

    function textOf(value): string {
        return value === undefined || value === null ? "" : String(value)
    }

    function land() {
        if (running)
            stopButton.forceActiveFocus()
        else
            closeButton.forceActiveFocus()
    }

    title: textOf(run?.title)
    width: parent ? Math.min(560, parent.width - 24) : 560

    onThereChanged: {
        if (there)
            open()
        else
            close()
    }
    // Once the buttons have followed the change, so that the one to land on is shown.
    onRunningChanged: {
        if (opened)
            Qt.callLater(land)
    }
    onOpened: land()
    onClosed: {
        if (there)
            actions.closeRun()
    }

    Column {
        width: box.availableWidth
        spacing: 12

        Text {
            id: summary
            objectName: "runSummary"
            width: parent.width
            textFormat: Text.PlainText
            text: box.textOf(box.run?.summary)
            color: Theme.text
            font.pixelSize: Theme.textSize
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }

        Rectangle {
            width: parent.width
            height: Math.min(rows.contentHeight, 280, Math.max(68, box.room - box.beside - 2)) + 2
            radius: Theme.radius
            color: Theme.inset
            border.width: 1
            border.color: Theme.line

            ListView {
                id: rows
                x: 1
                y: 1
                width: parent.width - 2
                height: parent.height - 2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: Array.isArray(box.run?.rows) ? box.run.rows : []

                delegate: Item {
                    id: row
                    objectName: "runRow"
                    required property var modelData
                    required property int index
                    readonly property string outcome: box.textOf(modelData.state)
                    readonly property bool waiting: modelData.state === ""
                    width: rows.width
                    height: Math.max(34, said.implicitHeight + 14)

                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.line
                        visible: row.index > 0
                    }

                    Spinner {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.waiting
                    }

                    Icon {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        size: 14
                        visible: !row.waiting
                        name: row.outcome === "ok" ? "check" : row.outcome === "bad" ? "alert" : row.outcome === "unknown" ? "info" : "x"
                        color: row.outcome === "ok" ? Theme.ok : row.outcome === "bad" ? Theme.bad : row.outcome === "unknown" ? Theme.warn : Theme.muted
                    }

                    Text {
                        id: named
                        x: 33
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 0.45 * row.width)
                        textFormat: Text.PlainText
                        text: box.textOf(row.modelData.name)
                        color: Theme.text
                        font.pixelSize: Theme.textSize
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }

                    Text {
                        id: said
                        anchors.left: named.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: box.textOf(row.modelData.text)
                        horizontalAlignment: Text.AlignRight
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }

        Item {
            id: buttons
            width: parent.width
            height: Theme.controlHeight

            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    objectName: "runAgain"
                    text: box.textOf(box.run?.again)
                    visible: text !== ""
                    onClicked: box.actions.retryRun()
                }

                Button {
                    id: stopButton
                    objectName: "runStop"
                    danger: true
                    text: Words.stop
                    visible: box.running
                    enabled: box.run?.stopping !== true
                    onClicked: box.actions.stopRun()
                }

                Button {
                    id: closeButton
                    objectName: "runClose"
                    primary: true
                    text: Words.close
                    visible: !box.running
                    onClicked: box.actions.closeRun()
                }
            }
        }
    }
}
