pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zorv

// The Details panel of the enlarged console: what the wall knows of the machine, how its live
// video does, its history with one graph per kind of reading, what was done to it, and over all
// of it the picture of an alert while one is open. The console places it, shows it and hides it
// on closeAsked; whether the details view is opened is the console's to say.
Rectangle {
    id: panel

    // The window's wall view; its details are this panel's view model.
    required property var view
    // Lines about the live video, made by the console.
    required property string videoDescription
    readonly property DetailsView details: view ? view.details : null
    readonly property var card: view ? view.enlargedCard ?? ({}) : ({})
    // Every activity entry, or only the first three.
    property bool allActivity: false

    signal closeAsked()

    color: Theme.panel
    border.color: Theme.lineStrong
    radius: 6
    clip: true

    onVisibleChanged: {
        if (!visible)
            allActivity = false
    }

    RowLayout {
        id: heading
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: qsTr("Details")
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: Theme.textSize
            font.bold: true
        }
        Button {
            objectName: "refreshConsoleDetails"
            text: panel.details && panel.details.busy ? qsTr("Looking…") : qsTr("Refresh")
            enabled: panel.details !== null && panel.details.available && !panel.details.busy
            onClicked: panel.details.refresh()
        }
        Button {
            objectName: "closeConsoleDetails"
            text: Words.close
            onClicked: panel.closeAsked()
        }
    }

    Flickable {
        id: scroll
        objectName: "consoleDetailsScroll"

        readonly property real availableWidth: width - 14

        // Brings content y to the top of the view, within bounds.
        function moveTo(y: real) {
            contentY = Math.max(0, Math.min(y, contentHeight - height))
        }

        anchors.top: heading.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        clip: true
        activeFocusOnTab: true
        Accessible.name: qsTr("Machine details, history and activity")
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: availableWidth
        contentHeight: contents.height

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Down)
                moveTo(contentY + (event.key === Qt.Key_Down ? 40 : height * 0.8))
            else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_Up)
                moveTo(contentY - (event.key === Qt.Key_Up ? 40 : height * 0.8))
            else if (event.key === Qt.Key_Home)
                moveTo(0)
            else if (event.key === Qt.Key_End)
                moveTo(contentHeight)
            else
                return
            event.accepted = true
        }

        Column {
            id: contents
            width: scroll.availableWidth
            spacing: 12

            Text {
                objectName: "consoleDeviceDetails"
                width: parent.width
                text: ["name", "group", "host", "title", "meta", "powerNote", "note"]
                          .map(key => panel.card[key]).filter(value => !!value).join("\n")
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.textSize
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "videoDiagnosticsText"
                width: parent.width
                text: panel.videoDescription
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.smallSize
                wrapMode: Text.Wrap
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.lineStrong
            }

            Text {
                width: parent.width
                text: qsTr("History")
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.textSize
                font.bold: true
            }
            Text {
                objectName: "consoleHistorySummary"
                width: parent.width
                text: {
                    const details = panel.details
                    if (!details || !details.available || details.own)
                        return qsTr("Server history is available for a machine on a connected server.")
                    if (details.historyProblem !== "")
                        return qsTr("The history could not be read: %1").arg(details.historyProblem)
                    const summary = details.summary
                    if (summary.lastSeen === undefined)
                        return qsTr("Looking at the history…")
                    const week = summary.known === true
                            ? qsTr("Online: %1 · %2").arg(summary.online).arg(summary.watched)
                            : qsTr("Nothing seen of it this week yet")
                    return qsTr("Last seen: %1").arg(summary.lastSeen) + "\n" + week
                }
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.smallSize
                wrapMode: Text.Wrap
            }
            Repeater {
                model: panel.details ? panel.details.graphs : []
                delegate: HistoryGraph {
                    required property var modelData
                    width: scroll.availableWidth
                    values: modelData
                }
            }
            Text {
                width: parent.width
                visible: text !== ""
                text: panel.details ? panel.details.graphProblem || panel.details.graphNote : ""
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: Theme.smallSize
                wrapMode: Text.Wrap
            }

            Column {
                objectName: "consoleActivity"
                visible: panel.details !== null && panel.details.administrator
                width: parent.width
                spacing: 8

                Text {
                    text: qsTr("Done to it")
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                    font.bold: true
                }
                Repeater {
                    model: {
                        const all = panel.details ? panel.details.activity : []
                        return panel.allActivity ? all : all.slice(0, 3)
                    }
                    delegate: Column {
                        id: entry
                        required property var modelData
                        width: scroll.availableWidth
                        spacing: 4

                        Text {
                            width: parent.width
                            text: entry.modelData.when + " · " + entry.modelData.user + "\n" + entry.modelData.what
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.Wrap
                        }
                        Button {
                            objectName: "alertPictureOf" + entry.modelData.row
                            visible: entry.modelData.picture === true
                            implicitHeight: 24
                            text: qsTr("Picture")
                            onClicked: panel.details.showPicture(entry.modelData.row)
                        }
                    }
                }
                Text {
                    objectName: "consoleActivityNote"
                    width: parent.width
                    visible: text !== ""
                    // Read out too: it says why the list is empty and where watches are set.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: panel.details ? panel.details.activityProblem || panel.details.activityNote : ""
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "moreConsoleActivity"
                    visible: panel.details !== null && panel.details.activity.length > 3
                    text: panel.allActivity ? qsTr("Show less")
                                            : qsTr("Show recent activity (%1)").arg(panel.details ? panel.details.activity.length : 0)
                    onClicked: panel.allActivity = !panel.allActivity
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            return
                        const bottom = mapToItem(contents, 0, height).y
                        if (bottom > scroll.contentY + scroll.height)
                            scroll.moveTo(bottom - scroll.height)
                    }
                }
            }
        }
    }

    Rectangle {
        id: track
        objectName: "consoleDetailsTrack"
        anchors.top: scroll.top
        anchors.bottom: scroll.bottom
        anchors.right: scroll.right
        width: 8
        radius: 4
        color: Theme.inset
        visible: scroll.contentHeight > scroll.height

        Rectangle {
            width: track.width
            height: Math.max(24, track.height * scroll.height / Math.max(1, scroll.contentHeight))
            y: (track.height - height) * scroll.contentY / Math.max(1, scroll.contentHeight - scroll.height)
            radius: 4
            color: Theme.muted
        }
        MouseArea {
            id: trackArea
            anchors.fill: parent

            function scrollAt(y: real) {
                scroll.moveTo(y / height * scroll.contentHeight - scroll.height / 2)
            }

            onPressed: (mouse) => {
                scroll.forceActiveFocus()
                scrollAt(mouse.y)
            }
            onPositionChanged: (mouse) => {
                if (pressed)
                    scrollAt(mouse.y)
            }
        }
    }

    Rectangle {
        id: alertPicture
        objectName: "alertPictureBox"

        readonly property var said: panel.details ? panel.details.picture : ({})

        anchors.fill: panel
        visible: said.open === true
        color: Theme.panel
        radius: panel.radius
        border.color: Theme.lineStrong

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => { wheel.accepted = true }
        }
        RowLayout {
            id: pictureHeading
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 8

            Text {
                objectName: "alertPictureTitle"
                Layout.fillWidth: true
                text: [panel.card.name ?? "", alertPicture.said.title ?? ""].filter(part => part !== "").join(": ")
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.textSize
                font.bold: true
                elide: Text.ElideRight
            }
            Button {
                objectName: "closeAlertPicture"
                text: Words.close
                onClicked: panel.details.closePicture()
            }
        }
        Rectangle {
            id: pictureArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: pictureHeading.bottom
            anchors.bottom: pictureLine.top
            anchors.margins: 12
            color: Theme.screen
            radius: Theme.radius

            AlertPicture {
                objectName: "alertPicture"
                anchors.fill: pictureArea
                image: panel.details.pictureImage
            }
            Spinner {
                anchors.centerIn: pictureArea
                visible: alertPicture.said.state === "loading"
                size: 18
                color: Theme.screenMuted
            }
        }
        Text {
            id: pictureLine
            objectName: "alertPictureLine"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            height: 32
            text: {
                const said = alertPicture.said
                if (said.state === "gone")
                    return qsTr("This picture is no longer kept: only the last alert's of each machine is, for 30 days.")
                if (said.state === "failed")
                    return qsTr("The picture could not be had: %1").arg(said.problem ?? "")
                if (said.state === "loading")
                    return qsTr("Looking…")
                return said.at ?? ""
            }
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
