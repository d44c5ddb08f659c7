import QtQuick
import Zorv

// The settings' Saved actions section: this PC's own key combinations and texts for its KVMs,
// listed, and added, changed or removed in one editor box. What is typed goes to the saved
// actions' view, and what it refuses is said in the editor; a saved text never comes back.
Section {
    id: section

    // The saved actions; null: nothing listed and nothing to change.
    required property OwnActionsView actions
    // The section is in front of somebody; false closes the editor.
    property bool shown: false
    readonly property bool allows: actions !== null && actions.allowed
    // The editor's title while it is open with a change that is not saved.
    readonly property string unsavedTitle: {
        if (!editor.opened || editor.removing || editor.started.length < 5)
            return ""
        const changed = nameField.text !== editor.started[0] || kind.value !== editor.started[1]
                        || keys.text !== editor.started[2] || words.text !== ""
                        || enter.checked !== editor.started[3] || asksFirst.checked !== editor.started[4]
        return changed ? editor.title : ""
    }

    // Fills the editor from a listed action (null: a new one) and opens it.
    function edit(entry, removing) {
        editor.actionId = entry ? entry.id : ""
        editor.revision = entry ? entry.revision : 0
        editor.wasText = entry ? entry.types : false
        editor.removing = removing
        nameField.text = entry ? entry.name : ""
        kind.value = entry && entry.types ? "text" : "keys"
        keys.text = entry ? entry.keys : ""
        words.text = ""
        editor.revealsText = false
        enter.checked = entry ? entry.enter : false
        asksFirst.checked = entry ? entry.danger : false
        editor.problem = ""
        editor.started = [nameField.text, kind.value, keys.text, enter.checked, asksFirst.checked]
        editor.open()
    }

    objectName: "settingsActions"
    name: qsTr("Saved actions")
    about: qsTr("Save key combinations or text for this PC's KVMs. Actions appear in the machine menu and can also run on selected machines.")
    does: Button {
        objectName: "addSavedAction"
        primary: true
        text: qsTr("Add action")
        enabled: section.allows
        onClicked: section.edit(null, false)
    }

    onShownChanged: {
        if (!shown)
            editor.close()
    }

    Connections {
        target: section.actions
        function onChanged() {
            if (!section.actions.allowed)
                editor.close()
        }
    }

    Listed {
        id: list
        objectName: "savedActionsList"
        title: qsTr("Actions on this PC")
        columns: [qsTr("Action")]
        lines: [{ text: 1, under: [2] }]
        nothing: qsTr("No saved actions yet. Add an action to make it available to the KVMs on this PC's wall.")
        model: section.actions !== null ? section.actions.entries : []
        doesWidth: Math.ceil(editWidth.advanceWidth + removeWidth.advanceWidth) + 2 * 24 + 8
        delegate: ListRow {
            id: actionRow

            required property var modelData

            objectName: "savedActionRow"
            of: list
            cells: [{
                text: modelData.name,
                under: [(modelData.types ? qsTr("Types saved text") : modelData.keysLabel)
                        + (modelData.enter ? qsTr(" \u00b7 then Enter") : "")
                        + (modelData.danger ? qsTr(" \u00b7 asks before running") : "")]
            }]

            Button {
                objectName: "editSavedAction"
                text: Words.edit
                enabled: section.allows
                Accessible.name: Words.editNamed.arg(actionRow.modelData.name)
                onClicked: section.edit(actionRow.modelData, false)
            }
            Button {
                objectName: "removeSavedAction"
                text: Words.remove
                risky: true
                enabled: section.allows
                Accessible.name: Words.removeOne.arg(actionRow.modelData.name)
                onClicked: section.edit(actionRow.modelData, true)
            }
        }
    }

    TextMetrics {
        id: editWidth
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        font.weight: Font.Medium
        text: Words.edit
    }
    TextMetrics {
        id: removeWidth
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        font.weight: Font.Medium
        text: Words.remove
    }

    Dialog {
        id: editor
        objectName: "savedActionEditor"

        property string actionId
        property int revision: 0
        property bool wasText: false
        property bool removing: false
        property bool revealsText: false
        property string problem
        property var started: []

        title: removing ? qsTr("Remove saved action") : actionId === "" ? qsTr("Add saved action") : qsTr("Edit saved action")
        width: parent ? Math.min(540, parent.width - 24) : 540

        onOpened: {
            if (!removing)
                nameField.takeFocus()
        }
        onClosed: {
            words.text = ""
            revealsText = false
        }

        Flickable {
            implicitWidth: editor.availableWidth
            implicitHeight: Math.min(form.height, editor.parent ? editor.parent.height - 100 : 600)
            contentWidth: width
            contentHeight: form.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: form
                width: editor.availableWidth
                spacing: 12

                Text {
                    width: form.width
                    visible: editor.removing
                    textFormat: Text.PlainText
                    text: qsTr("Remove \"%1\" and its saved text? This does not run the action.").arg(nameField.text)
                    color: Theme.text
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.Wrap
                }

                Column {
                    width: form.width
                    spacing: 12
                    visible: !editor.removing

                    Field {
                        id: nameField
                        objectName: "savedActionName"
                        width: form.width
                        label: qsTr("Name")
                    }
                    Choice {
                        id: kind
                        objectName: "savedActionKind"
                        width: form.width
                        choices: [
                            { value: "keys", label: qsTr("Press keys") },
                            { value: "text", label: qsTr("Type text") }
                        ]
                        value: "keys"
                        onPicked: picked => {
                            kind.value = picked
                            words.text = ""
                            editor.revealsText = false
                        }
                    }
                    Field {
                        id: keys
                        objectName: "savedActionKeys"
                        width: form.width
                        visible: kind.value === "keys"
                        label: qsTr("Keys, separated by commas")
                        placeholder: "ControlLeft,AltLeft,Delete"
                    }
                    Column {
                        width: form.width
                        spacing: 8
                        visible: kind.value === "text"

                        Text {
                            width: form.width
                            textFormat: Text.PlainText
                            text: editor.wasText ? qsTr("Saved text is never displayed here. Leave the replacement empty to keep it.")
                                                 : qsTr("Enter up to 2,000 characters. Text is saved in the system's secret store.")
                            color: Theme.muted
                            font.family: Application.font.family
                            font.pixelSize: Theme.textSize
                            wrapMode: Text.Wrap
                        }
                        Button {
                            text: editor.revealsText ? qsTr("Hide text") : qsTr("Show text editor")
                            onClicked: editor.revealsText = !editor.revealsText
                        }
                        TextBox {
                            id: words
                            objectName: "savedActionText"
                            width: form.width
                            visible: editor.revealsText
                            label: editor.wasText ? qsTr("Replacement text") : qsTr("Text")
                            most: 4000
                            sensitive: true
                        }
                        Check {
                            id: enter
                            text: qsTr("Press Enter afterwards")
                        }
                    }
                    Check {
                        id: asksFirst
                        text: qsTr("Ask before running")
                    }
                }

                Text {
                    objectName: "savedActionProblem"
                    width: form.width
                    visible: editor.problem !== ""
                    textFormat: Text.PlainText
                    text: editor.problem
                    color: Theme.bad
                    font.family: Application.font.family
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.Wrap
                }

                Row {
                    spacing: 8

                    Button {
                        objectName: "cancelSavedAction"
                        text: qsTr("Cancel")
                        onClicked: editor.close()
                    }
                    Button {
                        objectName: "saveSavedAction"
                        primary: true
                        text: editor.removing ? qsTr("Remove") : qsTr("Save")
                        enabled: section.allows
                        onClicked: {
                            if (editor.removing)
                                editor.problem = section.actions.remove(editor.actionId, editor.revision)
                            else
                                editor.problem = section.actions.save(editor.actionId, editor.revision, nameField.text,
                                                                      kind.value === "text", keys.text, words.text,
                                                                      enter.checked, asksFirst.checked)
                            words.text = ""
                            editor.revealsText = false
                            if (editor.problem === "")
                                editor.close()
                        }
                    }
                }
            }
        }
    }
}
