pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// The menu of one machine, or of the machines picked together: a line on what it is, what is
// wrong with it, and then what can be done, each kind under its heading, as a grid of action
// buttons. It draws the actions view's menu map and hands back the chosen row's id.
Dialog {
    id: box

    required property ActionsView actions
    readonly property var menu: actions.menu
    readonly property bool there: menu.title !== undefined
    // A question of the actions lies over the menu, or a choice is being carried out.
    readonly property bool covered: actions.busy || actions.question.title !== undefined

    // Scrolls the menu so that the row's button is in sight.
    function reveal(row) {
        const top = row.mapToItem(all, 0, 0).y
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top - 8)
        else if (top + row.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, top + row.height + 8 - scroller.height)
    }

    title: menu.title ?? ""
    width: parent ? Math.min(760, parent.width - 24) : 760
    height: parent ? Math.min(implicitHeight, parent.height - 24) : implicitHeight

    onThereChanged: there ? open() : close()
    onAboutToShow: scroller.contentY = 0
    onClosed: {
        if (there)
            actions.close()
    }

    contentItem: Flickable {
        id: scroller

        readonly property bool scrolls: contentHeight > height + 1

        implicitHeight: all.implicitHeight
        contentHeight: all.implicitHeight
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentHeightChanged: returnToBounds()

        Rectangle {
            objectName: "menuScrollMark"
            parent: scroller
            visible: scroller.scrolls
            x: scroller.width - 3
            y: scroller.visibleArea.yPosition * scroller.height
            width: 3
            height: Math.max(24, scroller.visibleArea.heightRatio * scroller.height)
            radius: 1.5
            color: Theme.lineStrong
        }

        Column {
            id: all
            width: scroller.scrolls ? scroller.width - 10 : scroller.width
            spacing: 14
            enabled: !box.actions.busy
            opacity: box.actions.busy ? 0.6 : 1

            Text {
                objectName: "menuAbout"
                width: all.width
                visible: text !== ""
                textFormat: Text.PlainText
                text: box.menu.about ?? ""
                color: Theme.muted
                font.pixelSize: Theme.textSize
                wrapMode: Text.WrapAnywhere
            }

            Note {
                objectName: "menuWarning"
                width: all.width
                tone: "warn"
                text: box.menu.warning ?? ""
                visible: text !== ""
            }

            Note {
                objectName: "menuBattery"
                width: all.width
                tone: "warn"
                text: box.menu.battery ?? ""
                visible: text !== ""
            }

            Text {
                width: all.width
                visible: text !== ""
                textFormat: Text.PlainText
                text: box.menu.kindNote ?? ""
                color: Theme.muted
                font.pixelSize: Theme.textSize
                wrapMode: Text.WordWrap
            }

            Repeater {
                model: box.menu.sections ?? []

                Column {
                    id: section
                    required property var modelData

                    width: all.width
                    spacing: 8

                    Text {
                        visible: text !== ""
                        textFormat: Text.PlainText
                        text: section.modelData.title
                        color: Theme.muted
                        font.pixelSize: Theme.headingSize
                        font.weight: Font.DemiBold
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.9
                    }

                    Flow {
                        id: grid

                        // As many columns as fit at 230 or more, and wide enough for every
                        // row's words beside its keys.
                        property real widest: 230
                        readonly property int columns: Math.max(1, Math.floor((width + 8) / (widest + 8)))

                        function measure() {
                            let widest = 230
                            for (let i = 0; i < choices.count; ++i) {
                                const choice = choices.itemAt(i)
                                if (choice)
                                    widest = Math.max(widest, choice.needed)
                            }
                            grid.widest = widest
                        }

                        readonly property real cell: Math.floor((width - 8 * (columns - 1)) / columns)

                        width: section.width
                        spacing: 8
                        visible: section.modelData.rows.length > 0

                        Repeater {
                            id: choices
                            model: section.modelData.rows
                            onItemAdded: grid.measure()
                            onItemRemoved: grid.measure()

                            ActionButton {
                                id: choice
                                required property var modelData

                                objectName: "row:" + modelData.id
                                width: grid.cell
                                symbol: modelData.icon
                                text: modelData.label
                                hint: modelData.hint
                                danger: modelData.danger
                                enabled: modelData.enabled
                                // Under the question of a row, and while a choice is carried out,
                                // no row looks as if under the pointer: the pointer is on the
                                // question, and hovering again starts where it is once it is gone.
                                hoverEnabled: !box.covered
                                onClicked: box.actions.choose(modelData.id)
                                onActiveFocusChanged: {
                                    if (activeFocus)
                                        box.reveal(choice)
                                }
                                onNeededChanged: grid.measure()
                            }
                        }
                    }

                    Text {
                        width: section.width
                        visible: text !== ""
                        textFormat: Text.PlainText
                        text: section.modelData.note
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }
}
