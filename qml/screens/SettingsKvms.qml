import QtQuick
import Zorv

// The settings' KVMs section: every KVM of this PC's wall as a row, with Edit and Remove, and
// Add KVMs in its first line. While it is shown the list holds still; where the keyboard was on
// a row whose KVM was taken off, it goes on to the next row that takes a press, or back to the
// section's entry in the box's list.
Section {
    id: section

    required property OwnKvmsView kvms
    // The section is in sight: its box is open on it in a window in sight.
    property bool shown: false
    // Add KVMs is offered.
    property bool addOffered: true
    // Each row's Edit and Remove are offered (not while the app lock holds the program back,
    // when the edit box would change nothing).
    property bool changeOffered: true
    property bool says: false
    property Item keyboardWasAt: null
    property string keyboardWasWith

    signal addAsked()
    signal editAsked(string machine)
    signal removeAsked(string machine)
    signal keyboardToTheList()

    function sayWhetherShown() {
        if (shown === says)
            return
        says = shown
        if (kvms === null)
            return
        if (shown)
            kvms.begin()
        else
            kvms.end()
    }
    function rowOf(item) {
        for (let at = item; at !== null; at = at.parent) {
            if (at.shape === "row")
                return at.of === list ? at : null
        }
        return null
    }
    function restsAbove(item) {
        for (let at = section; at !== null; at = at.parent) {
            if (at === item)
                return true
        }
        return false
    }
    function kvmOf(row) {
        return row !== null && row.key ? row.key : ""
    }
    function keyboardMoved() {
        const window = section.Window.window
        const now = window ? window.activeFocusItem : null
        const row = now !== null ? rowOf(now) : null
        if (row !== null) {
            keyboardWasAt = now
            keyboardWasWith = kvmOf(row)
        } else if (now !== null && restsAbove(now) && keyboardWasWith !== "") {
            Qt.callLater(section.keyboardRests)
        }
    }
    function keyboardRests() {
        const window = section.Window.window
        const now = window ? window.activeFocusItem : null
        const was = keyboardWasAt
        const kvm = keyboardWasWith
        if (now === null || !restsAbove(now) || kvm === "")
            return
        const row = list.rowWhere(candidate => kvmOf(candidate) === kvm)
        if (was === null || row === null || rowOf(was) !== row) {
            keyboardWasAt = null
            keyboardWasWith = ""
            keyboardToTheList()
            return
        }
        if (was.enabled)
            return
        keyboardWasAt = null
        keyboardWasWith = ""
        for (let next = list.rowAt(row.index + 1); next !== null; next = list.rowAt(next.index + 1)) {
            const control = next.firstThatTakesAPress()
            if (control !== null) {
                control.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
        keyboardToTheList()
    }

    objectName: "settingsKvms"
    name: Words.kvms
    about: Words.kvmsAbout
    does: Button {
        objectName: "settingsAddKvms"
        visible: section.addOffered
        primary: true
        symbol: "plus"
        text: Words.addKvms
        onClicked: section.addAsked()
    }

    onShownChanged: sayWhetherShown()
    Component.onCompleted: sayWhetherShown()
    Component.onDestruction: {
        if (says && kvms !== null)
            kvms.end()
    }

    Connections {
        target: section.Window.window
        function onActiveFocusItemChanged() {
            section.keyboardMoved()
        }
    }

    Listed {
        id: list
        objectName: "kvmList"
        columns: [Words.name, Words.address, Words.connection]
        lines: [{ text: 1, under: [1, 1] }, { text: 1, under: [1] }, { text: 2 }]
        doesWidth: Math.ceil(editWidth.advanceWidth + removeWidth.advanceWidth) + 2 * 24 + 8
        nothing: Words.noKvmsYetAddTheFirst
        model: section.kvms
        delegate: ListRow {
            id: row

            required property string key
            required property string name
            required property string host
            required property string way
            required property string twins
            required property bool noPassword
            required property bool gone
            required property string family
            readonly property var saidUnder: {
                const said = []
                if (twins !== "")
                    said.push({ said: Words.sameDeviceAs.arg(twins), tone: "bad" })
                if (noPassword && (family === "jetkvm" || family === "vnc"))
                    said.push({ said: Words.noPasswordFineWithout, tone: "" })
                else if (noPassword)
                    said.push({ said: Words.noPasswordSaved, tone: "bad" })
                return said
            }

            objectName: "kvmRow"
            of: list
            cells: [
                {
                    text: name,
                    under: gone ? [Words.takenOffThisWall] : saidUnder.map(entry => entry.said),
                    tone: gone ? "" : saidUnder.map(entry => entry.tone)
                },
                {
                    text: host,
                    under: [family === "jetkvm" ? Words.jetKvmKind : family === "redfish" ? Words.serverControllerKind
                            : family === "vnc" ? Words.vncServerKind : family === "proxmox" ? Words.proxmoxGuestKind
                            : Words.kvmdKind]
                },
                {
                    text: way === "certificate" ? Words.knownByItsCertificate : way === "windows" ? Words.knownByWindowsWord
                        : family === "vnc" ? Words.plainVncUnencrypted : Words.plainHttpInTheClear
                }
            ]

            Button {
                objectName: "kvmEdit"
                visible: section.changeOffered
                text: Words.edit
                enabled: !row.gone
                Accessible.name: Words.editNamed.arg(row.name)
                onClicked: section.editAsked(row.key)
            }
            Button {
                objectName: "kvmRemove"
                visible: section.changeOffered
                risky: true
                text: Words.remove
                enabled: !row.gone
                Accessible.name: Words.removeOne.arg(row.name)
                onClicked: section.removeAsked(row.key)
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
}
