import QtQuick
import Zorv

// One machine's virtual media: the images at its place, what is in its drive, how a picked
// image goes in and how the machine starts from it. The box decides nothing: it draws the
// window's media view and hands every choice back to it as one call; the view asks before
// every change, and that question is shown over the box. The box keeps one size whatever it
// shows, and only its list of images scrolls.
Dialog {
    id: box

    component Setting: Item {
        id: setting

        property string label
        property string hint
        property string hintName
        default property alias does: atItsRight.data

        width: parent ? parent.width : 0
        height: 52

        Rectangle {
            visible: setting.Positioner.index > 0
            width: parent.width
            height: 1
            color: Theme.line
        }

        Column {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: atItsRight.x - 32
            spacing: 2

            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: setting.label
                color: Theme.text
                font.pixelSize: Theme.textSize
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Text {
                objectName: setting.hintName
                width: parent.width
                visible: text !== ""
                textFormat: Text.PlainText
                text: setting.hint
                color: Theme.muted
                font.pixelSize: Theme.smallSize
                elide: Text.ElideRight
            }
        }

        Row {
            id: atItsRight
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }

    required property ActionsView actions
    readonly property MediaView media: actions.media
    readonly property var asked: media.question
    readonly property real high: Math.min(620, (parent ? parent.height : 640) - 24)
    readonly property bool there: media.opened
    // The file box of Upload is open: it holds the pointer until the user has chosen.
    property bool choosing: false
    // Its file box or its question lies over the box: no button of the box looks as if under
    // the pointer, and once they are gone a button looks so again only when the pointer moves
    // on it.
    readonly property bool covered: choosing || asked.title !== undefined

    title: media.title
    width: parent ? Math.min(680, parent.width - 24) : 680
    height: high
    closesBeside: !media.busy

    onThereChanged: there ? open() : close()
    onClosed: media.close()

    Item {
        id: inside
        width: box.availableWidth
        height: box.high - box.implicitHeaderHeight - box.topPadding - box.bottomPadding
        enabled: !box.media.busy

        Item {
            id: head
            width: parent.width
            height: Theme.controlHeight

            Column {
                anchors.left: parent.left
                anchors.right: does.left
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    textFormat: Text.PlainText
                    text: Words.mediaImages
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                }
                Text {
                    objectName: "mediaWhere"
                    width: parent.width
                    textFormat: Text.PlainText
                    text: box.media.where
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    elide: Text.ElideRight
                }
            }

            Row {
                id: does
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Button {
                    objectName: "mediaUpload"
                    symbol: "upload"
                    text: Words.mediaUpload
                    hint: Words.mediaUploadHint
                    enabled: box.media.canUpload
                    hoverEnabled: !box.covered
                    onClicked: {
                        box.choosing = true
                        box.media.upload()
                        box.choosing = false
                    }
                }
                Button {
                    objectName: "mediaDelete"
                    symbol: "trash"
                    text: Words.mediaDelete
                    hint: Words.mediaDeleteHint
                    enabled: box.media.canDelete
                    hoverEnabled: !box.covered
                    onClicked: box.media.remove()
                }
                Button {
                    objectName: "mediaMount"
                    symbol: "disc"
                    text: Words.mediaMount
                    primary: true
                    enabled: box.media.mountOffered
                    hoverEnabled: !box.covered
                    onClicked: box.media.mount()
                }
            }
        }

        Rectangle {
            id: how
            y: head.height + 14
            width: parent.width
            height: lines.height + 2
            color: "transparent"
            radius: Theme.radius
            border.width: 1
            border.color: Theme.line

            Column {
                id: lines
                x: 1
                y: 1
                width: parent.width - 2

                Setting {
                    label: Words.mediaInItsDrive
                    hint: box.media.now
                    hintName: "mediaNow"

                    Button {
                        objectName: "mediaUnmount"
                        symbol: "eject"
                        text: Words.mediaUnmount
                        enabled: box.media.canUnmount
                        hoverEnabled: !box.covered
                        onClicked: box.media.unmount()
                    }
                }
                Setting {
                    label: Words.mediaMountAs

                    Choice {
                        objectName: "mediaDrive"
                        width: 260
                        hint: Words.mediaMountAs
                        choices: box.media.drives.filter(row => row.enabled)
                        value: box.media.drive
                        onPicked: value => box.media.chooseDrive(value)
                    }
                }
                Setting {
                    label: Words.mediaStartFromIt

                    Choice {
                        objectName: "mediaBoot"
                        width: 260
                        hint: Words.mediaStartFromIt
                        choices: box.media.boots.filter(row => row.enabled)
                        value: box.media.boot
                        onPicked: value => box.media.chooseBoot(value)
                    }
                }
                Setting {
                    label: Words.mediaRestartItNow
                    // Where the machine cannot be restarted, the line says so in place of what
                    // a restart does.
                    hint: box.media.restartRefused !== "" ? box.media.restartRefused : Words.mediaRestartItNowHint
                    hintName: "mediaRestartHint"

                    Check {
                        objectName: "mediaRestart"
                        Accessible.name: Words.mediaRestartItNow
                        enabled: box.media.restartEnabled
                        checked: box.media.restart
                        onToggled: {
                            box.media.chooseRestart(checked)
                            checked = Qt.binding(() => box.media.restart)
                        }
                    }
                }
            }
        }

        Rectangle {
            id: frame
            y: how.y + how.height + 14
            width: parent.width
            height: Math.max(60, said.y - 12 - y)
            radius: Theme.radius
            color: Theme.inset
            border.width: 1
            border.color: Theme.line

            ListView {
                id: list
                objectName: "mediaList"
                x: 1
                y: 1
                width: parent.width - 2
                height: parent.height - 2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: box.media.images
                Accessible.role: Accessible.List
                Accessible.name: Words.mediaImages

                // The list is one stop of Tab, as a group of radio buttons is: the arrows pick
                // the image before or after the picked one, Home and End the first and the last,
                // Page Up and Page Down a page of rows away, and Space the row the keys are on
                // (the picked one, or the first while none is).
                readonly property int pickedAt: {
                    const all = box.media.images
                    for (let at = 0; at < all.length; ++at) {
                        if (all[at].picked === true)
                            return at
                    }
                    return -1
                }
                readonly property int marked: Math.max(0, pickedAt)
                readonly property int page: Math.max(1, Math.floor(height / 48))

                function pickAt(at) {
                    const all = box.media.images
                    if (all.length === 0)
                        return
                    const to = Math.max(0, Math.min(all.length - 1, at))
                    box.media.pick(all[to].id)
                    forceLayout()
                    positionViewAtIndex(to, ListView.Contain)
                }

                activeFocusOnTab: count > 0
                keyNavigationEnabled: false
                Keys.onPressed: event => {
                    const from = pickedAt
                    switch (event.key) {
                    case Qt.Key_Up: pickAt(from - 1); break
                    case Qt.Key_Down: pickAt(from + 1); break
                    case Qt.Key_Home: pickAt(0); break
                    case Qt.Key_End: pickAt(count - 1); break
                    case Qt.Key_PageUp: pickAt(from < 0 ? 0 : from - page); break
                    case Qt.Key_PageDown: pickAt(from + page); break
                    case Qt.Key_Space: pickAt(marked); break
                    default: return
                    }
                    event.accepted = true
                }

                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index

                    width: ListView.view.width
                    height: 48

                    Rectangle {
                        anchors.fill: parent
                        color: row.modelData.picked ? Theme.accentSoft : "transparent"
                    }
                    Rectangle {
                        visible: row.index > 0
                        width: parent.width
                        height: 1
                        color: Theme.line
                    }
                    // Where the keys are while the list has them.
                    Rectangle {
                        objectName: "mediaKeysHere"
                        anchors.fill: parent
                        anchors.margins: 2
                        visible: list.activeFocus && row.index === list.marked
                        radius: Theme.radius
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.accentText
                    }
                    Rectangle {
                        id: dot
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 8
                        color: Theme.inset
                        border.width: 1
                        border.color: row.modelData.picked ? Theme.accentLine : Theme.lineStrong

                        Rectangle {
                            anchors.centerIn: parent
                            visible: row.modelData.picked === true
                            width: 8
                            height: 8
                            radius: 4
                            color: Theme.accent
                        }
                    }
                    Column {
                        x: dot.x + dot.width + 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: row.width - 42 - 14
                        spacing: 2

                        Text {
                            objectName: "mediaImage"
                            width: parent.width
                            textFormat: Text.PlainText
                            text: row.modelData.name ?? ""
                            color: Theme.text
                            font.pixelSize: Theme.textSize
                            elide: Text.ElideMiddle
                        }
                        Text {
                            width: parent.width
                            visible: text !== ""
                            textFormat: Text.PlainText
                            text: row.modelData.hint ?? ""
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        objectName: "mediaPick"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: row.modelData.name ?? ""
                        Accessible.checked: row.modelData.picked === true
                        onClicked: box.media.pick(row.modelData.id)
                    }
                }
            }

            Text {
                objectName: "mediaNothing"
                anchors.centerIn: parent
                width: parent.width - 36
                visible: list.count === 0
                textFormat: Text.PlainText
                text: box.media.nothing
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.muted
                font.pixelSize: Theme.textSize
            }

            ScrollMark {
                flickable: list
            }
        }

        Item {
            id: said
            y: foot.y - 10 - height
            width: parent.width
            height: 36

            Text {
                id: saidText
                objectName: "mediaSaid"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 84
                textFormat: Text.PlainText
                text: box.media.said
                color: box.media.saidBad ? Theme.bad : Theme.text
                font.pixelSize: Theme.textSize
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight

                // What the two lines cut short is shown whole under them: once the pointer has
                // rested on them, or at once on a click.
                HoverHandler {
                    id: saidRest
                    onHoveredChanged: {
                        if (hovered) {
                            saidWait.restart()
                        } else {
                            saidWait.stop()
                            saidWhole.close()
                        }
                    }
                }
                TapHandler {
                    onTapped: {
                        if (saidText.truncated)
                            saidWhole.open()
                    }
                }
                Timer {
                    id: saidWait
                    interval: 600
                    onTriggered: {
                        if (saidRest.hovered && saidText.truncated)
                            saidWhole.open()
                    }
                }
                Tip {
                    id: saidWhole
                    objectName: "mediaSaidWhole"
                    text: saidText.text
                }
                onTextChanged: saidWhole.close()
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    textFormat: Text.PlainText
                    text: box.media.waited
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                }
                Spinner {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: box.media.working
                }
            }
        }

        Text {
            id: foot
            objectName: "mediaFoot"
            y: parent.height - height
            width: parent.width
            height: 4 * Math.ceil(fontMetrics.height)
            textFormat: Text.PlainText
            text: box.media.foot
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            wrapMode: Text.WordWrap
            maximumLineCount: 4
            elide: Text.ElideRight

            FontMetrics {
                id: fontMetrics
                font: foot.font
            }
        }
    }

    Dialog {
        id: question
        objectName: "mediaQuestion"

        readonly property bool there: box.asked.title !== undefined

        title: box.asked.title ?? ""
        width: Math.min(460, box.width - 24)

        onThereChanged: there ? open() : close()
        onOpened: no.forceActiveFocus()
        onClosed: {
            if (there)
                box.media.answer(false)
        }

        Column {
            width: question.availableWidth
            spacing: 14

            Text {
                objectName: "mediaQuestionText"
                width: parent.width
                textFormat: Text.PlainText
                text: box.asked.text ?? ""
                color: Theme.text
                font.pixelSize: Theme.textSize
                wrapMode: Text.WordWrap
            }

            Item {
                width: parent.width
                height: Theme.controlHeight

                Row {
                    anchors.right: parent.right
                    spacing: 8

                    Button {
                        id: no
                        objectName: "mediaNo"
                        text: Words.cancel
                        onClicked: box.media.answer(false)
                    }
                    Button {
                        objectName: "mediaYes"
                        text: box.asked.yes ?? ""
                        primary: box.asked.danger === false
                        danger: box.asked.danger === true
                        onClicked: box.media.answer(true)
                    }
                }
            }
        }
    }
}
