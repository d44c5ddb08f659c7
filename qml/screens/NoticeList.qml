pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zorv

// The window's notices in its lower right corner, the newest lowest, over everything else.
Column {
    id: list

    required property Notices notices
    // The list lies over nothing but the wall's cards: a click on a notice stays the notice's.
    property bool overTheWall: false

    // The window's overlay, once the list is in a window.
    readonly property Item overlay: T.Overlay.overlay

    onOverlayChanged: {
        if (overlay)
            parent = overlay
    }
    Component.onCompleted: {
        if (overlay)
            parent = overlay
    }

    z: 1000
    spacing: 8
    width: parent ? Math.min(400, parent.width - 32) : 400
    x: parent ? parent.width - width - 16 : 0
    y: parent ? parent.height - height - 16 : 0

    Repeater {
        model: list.notices

        Rectangle {
            id: row

            required property string text
            required property string kind
            // A certificate's fingerprint goes on lines of its own, eight pairs a line.
            readonly property string drawn: text.replace(/ ?((?:[0-9A-F]{2}:){31}[0-9A-F]{2})(?![0-9A-F:])/g,
                function (whole, print) {
                    return "\n" + print.replace(/((?:[0-9A-F]{2}:){7}[0-9A-F]{2}):/g, "$1\n")
                })

            objectName: "notice"
            width: list.width
            height: Math.max(words.implicitHeight, 18) + 20
            radius: Theme.radius
            color: Theme.panel
            border.width: 1
            border.color: Theme.lineStrong

            Accessible.role: Accessible.AlertMessage
            Accessible.name: text

            MouseArea {
                anchors.fill: parent
                enabled: list.overTheWall
            }

            Icon {
                x: 14
                y: 12
                size: 16
                visible: row.kind !== "working"
                name: row.kind === "ok" ? "check" : row.kind === "error" ? "alert" : "info"
                color: row.kind === "ok" ? Theme.ok : row.kind === "error" ? Theme.bad : Theme.accentText
            }

            Spinner {
                x: 15
                y: 13
                visible: row.kind === "working"
            }

            Text {
                id: words
                x: 40
                y: 10
                width: row.width - 54
                textFormat: Text.PlainText
                text: row.drawn
                color: Theme.text
                font.pixelSize: Theme.textSize
                wrapMode: Text.Wrap
            }
        }
    }
}
