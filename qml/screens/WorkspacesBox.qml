pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// The layout of all open wall windows kept under a name, and opened, updated, renamed or
// deleted again. Every workspace, check and trouble is the view's; the box holds only the
// workspace chosen and the name typed.
Dialog {
    id: box

    // The program's saved workspaces; may be null.
    required property QtObject view
    // The id of the chosen workspace; empty for a new one.
    property string selected: ""
    readonly property var entries: view !== null ? view.entries : []

    title: qsTr("Saved workspaces")
    width: parent ? Math.min(520, parent.width - 24) : 520

    onOpened: name.takeFocus()
    onClosed: {
        name.text = ""
        selected = ""
    }

    Connections {
        target: box.view
        ignoreUnknownSignals: true
        function onChanged() {
            if (!box.view.allowed)
                box.close()
            if (!box.view.entries.some(entry => entry.value === box.selected))
                box.selected = ""
        }
    }

    Flickable {
        objectName: "workspaceScroll"
        width: box.availableWidth
        implicitWidth: box.availableWidth
        implicitHeight: Math.min(column.height, box.parent ? box.parent.height - 110 : 450)
        height: implicitHeight
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: box.availableWidth
            spacing: 12

            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: qsTr("Save all open windows with their sources, groups, columns and positions. Opening a workspace replaces the current layout and leaves keyboard and mouse control off.")
            }

            Choice {
                objectName: "workspaceChoice"
                hint: qsTr("Workspace")
                choices: [{ value: "", label: qsTr("New workspace") }].concat(
                             box.entries.map(entry => ({ value: entry.value, label: entry.label })))
                value: box.selected
                onPicked: value => {
                    box.selected = value
                    const entry = box.entries.find(one => one.value === value)
                    name.text = entry !== undefined ? entry.label : ""
                }
            }

            Field {
                id: name
                objectName: "workspaceName"
                width: parent.width
                label: qsTr("Workspace name")
                placeholder: qsTr("For example, Office monitors")
            }

            Flow {
                width: parent.width
                spacing: 8

                Button {
                    objectName: "workspaceSave"
                    text: qsTr("Save as new")
                    enabled: box.view !== null && box.view.allowed && name.text.trim() !== ""
                    onClicked: {
                        if (box.view.save(name.text)) {
                            const all = box.view.entries
                            if (all.length > 0)
                                box.selected = all[all.length - 1].value
                        }
                    }
                }
                Button {
                    objectName: "workspaceUpdate"
                    text: qsTr("Update layout")
                    enabled: box.selected !== ""
                    onClicked: box.view.save(name.text, box.selected)
                }
                Button {
                    objectName: "workspaceRename"
                    text: qsTr("Rename")
                    enabled: box.selected !== ""
                    onClicked: box.view.rename(box.selected, name.text)
                }
                Button {
                    objectName: "workspaceDelete"
                    text: qsTr("Delete")
                    enabled: box.selected !== ""
                    onClicked: box.view.remove(box.selected)
                }
            }

            Text {
                width: parent.width
                visible: text !== ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.bad
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
                text: box.view !== null ? box.view.problem : ""
            }

            Button {
                objectName: "workspaceOpen"
                primary: true
                text: qsTr("Open workspace")
                enabled: box.selected !== ""
                onClicked: {
                    if (box.view.restore(box.selected))
                        box.close()
                }
            }
        }
    }
}
