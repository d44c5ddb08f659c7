pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zorv

// The settings' sections in their groups, one button each, the one shown marked: down the side
// of the shown section with a heading over each group where there are two or more, or in one
// row above it that scrolls sideways. The arrows step round the sections as in a row of tabs;
// Tab stops only at the section shown. It never decides what is shown: it says what was chosen.
Item {
    id: list

    property var groups: []
    property string current
    property bool inRow: false
    readonly property var keys: {
        const all = []
        for (const group of groups)
            for (const section of group.sections)
                all.push(section.key)
        return all
    }
    readonly property var entries: {
        const all = []
        for (const group of groups) {
            all.push({ heading: group.title, first: all.length === 0 })
            for (const section of group.sections)
                all.push(section)
        }
        return all
    }
    property var buttons: ({})
    readonly property string shape: "sections"

    signal chosen(string key)

    // Chooses the section `by` places after the current one, round the ends, and gives it the
    // keyboard.
    function step(by) {
        if (keys.length === 0)
            return
        const n = keys.length
        const at = Math.max(0, keys.indexOf(current))
        list.forceActiveFocus(Qt.OtherFocusReason)
        list.chosen(keys[((at + by) % n + n) % n])
        takeKeyboard(true)
    }

    // Gives the keyboard to the current section's button and scrolls it into sight.
    function takeKeyboard(byKeys) {
        const button = buttons[current]
        if (!button)
            return
        button.forceActiveFocus(byKeys ? Qt.TabFocusReason : Qt.OtherFocusReason)
        const at = button.mapToItem(flick.contentItem, 0, 0)
        if (inRow) {
            if (at.x < flick.contentX)
                flick.contentX = Math.max(0, at.x - 10)
            else if (at.x + button.width > flick.contentX + flick.width)
                flick.contentX = Math.min(flick.contentWidth - flick.width, at.x + button.width - flick.width + 10)
        } else {
            if (at.y < flick.contentY)
                flick.contentY = Math.max(0, at.y - 14)
            else if (at.y + button.height > flick.contentY + flick.height)
                flick.contentY = Math.min(flick.contentHeight - flick.height, at.y + button.height - flick.height + 14)
        }
    }

    implicitHeight: entriesGrid.height + (inRow ? 16 : 28)

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: list.inRow ? entriesGrid.width + 20 : width
        contentHeight: list.inRow ? height : entriesGrid.height + 28
        flickableDirection: list.inRow ? Flickable.HorizontalFlick : Flickable.VerticalFlick

        Grid {
            id: entriesGrid
            x: 10
            y: list.inRow ? 8 : 14
            columns: list.inRow ? Math.max(1, list.entries.length) : 1
            rowSpacing: 2
            columnSpacing: 4

            Repeater {
                model: list.entries

                Item {
                    id: entry

                    required property var modelData
                    readonly property bool isHeading: modelData.heading !== undefined

                    visible: !isHeading || (!list.inRow && list.groups.length >= 2)
                    width: list.inRow ? button.implicitWidth : list.width - 20
                    height: isHeading ? heading.height : 34

                    Text {
                        id: heading
                        visible: entry.isHeading
                        width: entry.width
                        textFormat: Text.PlainText
                        text: entry.isHeading ? entry.modelData.heading : ""
                        topPadding: entry.isHeading && entry.modelData.first ? 2 : 14
                        bottomPadding: 6
                        leftPadding: 10
                        color: Theme.muted
                        font.family: Application.font.family
                        font.pixelSize: Theme.headingSize
                        font.weight: Font.DemiBold
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.9
                        elide: Text.ElideRight
                    }

                    T.AbstractButton {
                        id: button
                        objectName: "settingsSection"

                        readonly property string key: entry.isHeading ? "" : entry.modelData.key
                        readonly property bool isCurrent: key !== "" && key === list.current

                        anchors.fill: parent
                        visible: !entry.isHeading
                        implicitWidth: row.implicitWidth + 22
                        focusPolicy: isCurrent ? Qt.StrongFocus : Qt.ClickFocus
                        font.family: Application.font.family
                        font.pixelSize: Theme.textSize
                        font.weight: Font.Medium

                        Accessible.role: Accessible.PageTab
                        Accessible.name: entry.isHeading ? "" : entry.modelData.name
                        Accessible.selected: isCurrent

                        Keys.onUpPressed: list.step(-1)
                        Keys.onLeftPressed: list.step(-1)
                        Keys.onDownPressed: list.step(1)
                        Keys.onRightPressed: list.step(1)
                        onClicked: list.chosen(key)
                        Component.onCompleted: {
                            if (!entry.isHeading) {
                                const all = list.buttons
                                all[key] = button
                                list.buttons = all
                            }
                        }

                        background: Rectangle {
                            radius: Theme.radius
                            color: button.isCurrent ? Theme.accentSoft : button.hovered ? Theme.hover : "transparent"
                            border.width: 1
                            border.color: button.isCurrent ? Qt.rgba(Theme.accentLine.r, Theme.accentLine.g, Theme.accentLine.b,
                                                                     Theme.accentLine.a * 0.45) : "transparent"

                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -3
                                radius: Theme.radius + 3
                                color: "transparent"
                                border.width: 2
                                border.color: Theme.accentText
                                visible: button.visualFocus
                            }
                        }

                        contentItem: Item {
                            Row {
                                id: row
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10

                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: entry.isHeading ? "" : entry.modelData.icon
                                    size: 15
                                    color: button.isCurrent ? Theme.accentText : button.hovered ? Theme.text : Theme.muted
                                }

                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    textFormat: Text.PlainText
                                    text: entry.isHeading ? "" : entry.modelData.name
                                    font: button.font
                                    color: button.isCurrent || button.hovered ? Theme.text : Theme.muted
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    ScrollMark {
        flickable: flick
    }
}
