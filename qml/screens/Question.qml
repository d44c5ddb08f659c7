import QtQuick
import Zorv

// The question asked before something that cannot be taken back: what, on which machines,
// with a tick where work can be lost and a pace for several machines. It shows the actions
// view's question map and hands back the answer; the emptied map closes it.
Dialog {
    id: box

    required property ActionsView actions
    readonly property var asked: actions.question
    readonly property bool there: asked.title !== undefined
    readonly property var targets: asked.targets ?? []
    readonly property string toTick: asked.tick ?? ""
    readonly property var paces: asked.paces ?? []
    property int pace: -1
    readonly property real room: parent ? parent.height - 24 : 576
    readonly property int answersFocus: asked.no !== undefined && asked.no !== null ? Qt.TabFocus : Qt.StrongFocus
    readonly property bool ownNo: asked.no !== undefined && asked.no !== null
    readonly property real beside: implicitHeaderHeight + topPadding + bottomPadding + said.height + buttons.height + 2 * 14
                                   + (detail.visible ? detail.height + 14 : 0) + (warning.visible ? warning.height + 14 : 0)
                                   + (ticked.visible ? ticked.height + 14 : 0) + (paceRow.visible ? paceRow.height + 14 : 0)

    title: asked.title ?? ""
    width: parent ? Math.min(460, parent.width - 24) : 460

    onThereChanged: there ? open() : close()
    onAboutToShow: {
        ticked.checked = false
        pace = -1
    }
    onOpened: Qt.callLater(() => (box.ownNo ? keyless : no).forceActiveFocus())
    onClosed: {
        if (there)
            actions.answer(false)
    }

    Column {
        width: box.availableWidth
        spacing: 14

        Text {
            id: said
            objectName: "questionText"
            width: parent.width
            textFormat: Text.PlainText
            text: box.asked.text ?? ""
            color: Theme.text
            font.pixelSize: Theme.textSize
            wrapMode: Text.Wrap
        }

        Rectangle {
            objectName: "questionTargets"
            visible: box.targets.length > 0
            width: parent.width
            height: listed.height + 2
            radius: Theme.radius
            color: Theme.inset
            border.width: 1
            border.color: Theme.line

            ListView {
                id: listed
                x: 1
                y: 1
                width: parent.width - 2
                height: Math.min(contentHeight, 200, Math.max(60, box.room - box.beside - 2))
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: box.targets

                delegate: Item {
                    id: target
                    required property var modelData
                    required property int index

                    objectName: "questionTarget"
                    width: ListView.view.width
                    height: 30

                    Rectangle {
                        visible: target.index > 0
                        width: parent.width
                        height: 1
                        color: Theme.line
                    }
                    Rectangle {
                        id: dot
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.stateColor(target.modelData.state ?? "")
                    }
                    Text {
                        id: targetName
                        x: dot.x + dot.width + 9
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, target.width * 0.4)
                        textFormat: Text.PlainText
                        text: target.modelData.name ?? ""
                        color: Theme.text
                        font.pixelSize: Theme.textSize
                        elide: Text.ElideRight
                    }
                    Text {
                        x: targetName.x + targetName.width + 9
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, how.x - 9 - x)
                        textFormat: Text.PlainText
                        text: target.modelData.host ?? ""
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        elide: Text.ElideRight
                    }
                    Text {
                        id: how
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: target.modelData.label ?? ""
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                    }
                }
            }
        }

        Note {
            id: detail
            objectName: "questionDetail"
            width: parent.width
            code: true
            text: box.asked.detail ?? ""
            visible: text !== ""
        }

        Note {
            id: warning
            objectName: "questionWarning"
            width: parent.width
            tone: "warn"
            text: box.asked.warning ?? ""
            visible: text !== ""
        }

        Check {
            id: ticked
            objectName: "questionTick"
            width: parent.width
            text: box.toTick
            visible: box.toTick !== ""
        }

        Row {
            id: paceRow
            visible: box.paces.length > 0
            spacing: 10

            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: Words.inTheOrderShown
                color: Theme.muted
                font.pixelSize: Theme.textSize
            }
            Choice {
                objectName: "questionPace"
                hint: Words.howFast
                choices: box.paces
                value: box.pace
                onPicked: value => box.pace = value
            }
        }

        Item {
            id: buttons
            width: parent.width
            height: Theme.controlHeight

            Item {
                id: keyless
                objectName: "questionKeyless"
                Keys.onPressed: event => {
                    if (event.key !== Qt.Key_Escape)
                        event.accepted = true
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    id: no
                    objectName: "questionNo"
                    text: box.ownNo ? box.asked.no : Words.cancel
                    focusPolicy: box.answersFocus
                    onClicked: box.ownNo ? box.actions.answerNo() : box.actions.answer(false)
                }

                Loader {
                    sourceComponent: box.asked.danger === true ? cannotBeTakenBack : ordinary
                }
            }
        }
    }

    Component {
        id: ordinary
        Button {
            objectName: "questionYes"
            primary: true
            focusPolicy: box.answersFocus
            enabled: box.toTick === "" || ticked.checked
            text: box.asked.yes ?? box.asked.title ?? ""
            onClicked: box.actions.answerWith(true, box.pace, ticked.checked)
        }
    }

    Component {
        id: cannotBeTakenBack
        Button {
            objectName: "questionYes"
            danger: true
            focusPolicy: box.answersFocus
            enabled: box.toTick === "" || ticked.checked
            text: box.asked.yes ?? box.asked.title ?? ""
            onClicked: box.actions.answerWith(true, box.pace, ticked.checked)
        }
    }
}
