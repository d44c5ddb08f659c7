import QtQuick
import QtTest
import Zorv

// Every control drawn in both schemes and grabbed to PNG under the build folder, for a person
// to look at. The test checks only that each grab has something in it and that the schemes
// differ.
Rectangle {
    id: root
    width: 1000
    height: 760
    color: Theme.bg

    Glow {
        anchors.fill: parent
    }

    QtObject {
        id: counts
        property int all: 1234
        property int online: 1200
        property int noSignal: 0
        property int attention: 34
    }

    Column {
        id: gallery
        x: 16
        y: 16
        spacing: 14

        Row {
            id: buttons
            spacing: 10
            Button { text: "Cancel" }
            Button { text: "Save"; primary: true }
            Button { text: "Remove"; danger: true }
            Button { text: "Remove…"; risky: true }
            Button { text: "Sign in another way"; ghost: true }
            Button { text: "View"; symbol: "pause"; noted: true; drops: true }
            Button { symbol: "sun"; hint: "Theme" }
            Button { text: "Add KVMs"; symbol: "plus" }
            Button { text: "Disabled"; primary: true; enabled: false }
        }

        Row {
            id: actions
            spacing: 10
            ActionButton { text: "Press Ctrl+Alt+Del"; symbol: "command"; hint: "Ctrl+Alt+Del" }
            ActionButton { text: "Hold the power button"; symbol: "power"; danger: true }
            Column {
                spacing: 6
                Check { text: "Keep this PC signed in for 30 days"; checked: true }
                Check { text: "Press Enter afterwards" }
            }
        }

        Row {
            id: chips
            spacing: 8
            Chip { text: "Ctrl"; on: true }
            Chip { text: "Alt" }
            Chip { text: "Shift" }
            Choice {
                symbol: "list"
                choices: [{ value: "", label: "As arranged" }, { value: "name", label: "By name" }]
                value: "name"
            }
            Filters { machines: counts; chosen: "online" }
        }

        Row {
            id: inputs
            spacing: 16
            Field { width: 240; label: "Password"; secret: true; text: "hunter2"; placeholder: "Password" }
            Field { width: 240; label: "Address"; placeholder: "https://kvm.example" }
            SearchField { placeholderText: "Find a KVM"; hint: "Find a KVM by name or address" }
        }

        Row {
            id: boxes
            spacing: 16
            TextBox { width: 320; label: "Text"; placeholder: "ipconfig /all"; hint: "Typed on the connected computer as if on its keyboard." }
            Column {
                spacing: 10
                Row {
                    spacing: 10
                    Spinner {}
                    Spinner { size: 18; color: Theme.screenMuted }
                    Mark {}
                    Mark { size: 26 }
                }
                ConsoleOverflow {
                    id: consoleRow
                    width: 300
                    menuName: "galleryMore"
                    items: [previous, next, control, full, close]
                    ConsoleAction { id: previous; symbol: "chevronLeft"; hint: "Previous"; priority: 20 }
                    ConsoleAction { id: next; symbol: "chevronRight"; hint: "Next"; priority: 20 }
                    ConsoleAction { id: control; text: "Take keyboard and mouse"; pinned: true; resting: true }
                    ConsoleAction { id: full; text: "Full screen"; priority: 30 }
                    ConsoleAction { id: close; symbol: "x"; hint: "Close"; pinned: true; last: true }
                }
            }
        }

        Flow {
            id: icons
            width: 600
            spacing: 8
            Repeater {
                model: ["activity", "zoomIn", "camera", "alert", "archive", "check", "checkSquare", "chevronDown",
                    "chevronLeft", "chevronRight", "clock", "coffee", "columns", "command", "disc", "download", "eject", "enter",
                    "external", "eye", "eyeOff", "grid", "info", "list", "lock", "logOut", "maximize", "minimize", "moon", "more",
                    "pause", "plus", "power", "rotate", "search", "sliders", "star", "sun", "system", "trash", "tv", "type",
                    "upload", "users", "wifiOff", "x", "zap"]
                delegate: Icon {
                    required property string modelData
                    name: modelData
                    size: 18
                }
            }
        }

        Row {
            id: popups
            spacing: 200
            Button {
                id: menuButton
                text: "Groups"
                drops: true
                checked: menu.opened
                Menu {
                    id: menu
                    rows: [
                        { text: "All groups", kind: "group", value: "", chosen: false },
                        { heading: "Group" },
                        { text: "Lab", kind: "group", value: "Lab", chosen: true },
                        { divider: true },
                        { text: "Fullscreen", kind: "fullScreen", value: true, hint: "F11" }
                    ]
                }
            }
            Button {
                id: panelButton
                text: "View"
                symbol: "grid"
                checked: panel.opened
                Panel {
                    id: panel
                    Panel.Heading { text: "Order" }
                    Choice {
                        width: parent.width
                        symbol: "list"
                        arrowsStep: true
                        choices: [{ value: "", label: "As arranged" }]
                        value: ""
                    }
                    Panel.Divider {}
                    Panel.Row { text: "Display mode"; symbol: "tv"; key: "D" }
                    Panel.Row { text: "New window"; symbol: "external"; key: "Ctrl+N" }
                }
            }
            Rectangle {
                width: 160
                height: 24
                color: "transparent"
                Tip { id: tip; text: "The whole text of a line that its place cuts short, on two lines if need be." }
            }
        }
    }

    Dialog {
        id: box
        title: "Remove kvm-lab-3?"
        width: 420
        Text {
            width: 380
            wrapMode: Text.WordWrap
            color: Theme.text
            text: "Its card goes from this wall. Nothing on the device changes."
        }
    }

    TestCase {
        name: "Gallery"
        when: windowShown

        function grabBoth(item, name) {
            const grabs = []
            for (const scheme of [2, 1]) {
                Theme.scheme = scheme
                // The fills fade to the new scheme over Theme.fast: grab once they are there. The
                // grab draws the window as it is then (waiting for a frame would wait out its time
                // whenever nothing more changes).
                tryVerify(() => Qt.colorEqual(buttons.children[0].background.color, Theme.panel)
                          && Qt.colorEqual(actions.children[0].background.color, Theme.panel))
                const image = grabImage(item)
                verify(image.width > 0 && image.height > 0, name)
                image.save(grabFolder + "/" + name + (scheme === 2 ? "-dark" : "-light") + ".png")
                grabs.push(image)
            }
            verify(!grabs[0].equals(grabs[1]), name + " differs between the schemes")
        }

        function test_controls_data() {
            return [
                { tag: "buttons", item: buttons },
                { tag: "actions", item: actions },
                { tag: "chips", item: chips },
                { tag: "inputs", item: inputs },
                { tag: "boxes", item: boxes },
                { tag: "icons", item: icons }
            ]
        }

        function test_controls(data) {
            grabBoth(data.item, data.tag)
        }

        function test_wholeGalleryWithPopups() {
            menu.open()
            panel.open()
            tip.open()
            tryVerify(() => menu.opened && panel.opened && tip.opened)
            grabBoth(root.Window.contentItem, "gallery")
            menu.close()
            panel.close()
            tip.close()
            box.open()
            tryVerify(() => box.opened)
            grabBoth(root.Window.contentItem, "dialog")
            box.close()
        }
    }
}
