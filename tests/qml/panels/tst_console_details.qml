import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 700
    height: 700

    ConsoleDetails {
        id: panel
        width: 420
        height: 640
        view: rig.wallView
        videoDescription: "H.264 1920 × 1080\n30 pictures a second"
    }

    SignalSpy {
        id: closes
        target: panel
        signalName: "closeAsked"
    }

    TestCase {
        name: "ConsoleDetails"
        when: windowShown

        function init() {
            rig.wallView.details.opened = false
            panel.visible = true
            panel.allActivity = false
            panel.height = 640
            part("consoleDetailsScroll").moveTo(0)
            closes.clear()
        }

        function part(name) {
            return findChild(panel, name)
        }

        function summary() {
            return part("consoleHistorySummary").text
        }

        function pictureButtons() {
            const found = []
            for (let row = 0; row < 10; ++row)
                if (part("alertPictureOf" + row) && part("alertPictureOf" + row).visible)
                    found.push(row)
            return found
        }

        // The enlarged machine of this PC lost its signal: its alert is listed with the picture
        // kept before, which opens over the whole panel.
        function test_noSignalAlertWithItsPicture() {
            verify(rig.showOwnAlert())
            rig.wallView.details.opened = true
            compare(part("consoleDeviceDetails").text, "Rack 4 PiKVM\npc-pikvm.lan")
            compare(summary(), "Server history is available for a machine on a connected server.")
            verify(part("consoleActivity").visible)
            tryCompare(pictureButtons(), "length", 1)
            compare(pictureButtons(), [0])
            const picture = part("alertPictureBox")
            verify(!picture.visible)
            mouseClick(part("alertPictureOf0"))
            verify(picture.visible)
            compare(part("alertPictureTitle").text, "Rack 4 PiKVM: No signal for 1 minute")
            tryVerify(() => rig.wallView.details.picture.state === "shown", 10000)
            verify(rig.wallView.details.picture.at.startsWith("Seen by the wall "))
            compare(part("alertPictureLine").text, rig.wallView.details.picture.at)
            tryVerify(() => part("alertPicture").scalings > 0, 10000)
            const shown = part("alertPicture").shown
            verify(shown.width > 0 && shown.height > 0)
            // 320 × 240 fitted into the area: the picture keeps its shape.
            compare(Math.round(shown.width / shown.height * 3), 4)
            // The details under the box take no click.
            mouseClick(picture, 5, picture.height / 2)
            verify(picture.visible)
            mouseClick(part("closeAlertPicture"))
            verify(!picture.visible)
            compare(rig.wallView.details.picture.open, undefined)
        }

        // A server machine: the summary, one graph, and an administrator's activity with the more
        // button; a refusal empties the panel and says why.
        function test_serverHistoryAndActivity() {
            verify(rig.showServerMachine(true))
            rig.planActivity(5)
            rig.wallView.details.opened = true
            compare(part("refreshConsoleDetails").text, "Looking…")
            verify(!part("refreshConsoleDetails").enabled)
            tryCompare(rig.wallView.details, "busy", false, 20000)
            compare(part("refreshConsoleDetails").text, "Refresh")
            verify(part("refreshConsoleDetails").enabled)
            verify(summary().startsWith("Last seen: "))
            verify(summary().split("\n")[1].startsWith("Online: 93 % · "))
            verify(summary().endsWith(" watched this week"))
            const graph = findChild(panel, "historyPlot")
            verify(graph !== null)
            compare(rig.wallView.details.graphs.length, 1)
            const more = part("moreConsoleActivity")
            verify(more.visible)
            compare(more.text, "Show recent activity (5)")
            compare(pictureButtons(), [1])
            mouseClick(more)
            compare(more.text, "Show less")
            // Tab onto it brings it into sight, its bottom edge at the view's.
            const scroll = part("consoleDetailsScroll")
            panel.height = 360
            scroll.forceActiveFocus()
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            verify(more.mapToItem(scroll.contentItem, 0, more.height).y > scroll.height)
            compare(scroll.contentY, 0)
            more.forceActiveFocus()
            verify(scroll.contentY > 0)
            compare(Math.round(more.mapToItem(scroll, 0, more.height).y), Math.round(scroll.height))
            mouseClick(more)
            compare(more.text, "Show recent activity (5)")
            panel.allActivity = true
            panel.visible = false
            compare(panel.allActivity, false)
            panel.visible = true

            rig.planRefusal()
            mouseClick(part("refreshConsoleDetails"))
            tryCompare(rig.wallView.details, "busy", false, 20000)
            compare(summary(), "The history could not be read: Not for you.")
            compare(rig.wallView.details.activity.length, 0)
            compare(pictureButtons(), [])
        }

        function test_viewerSeesNoActivity() {
            verify(rig.showServerMachine(false))
            rig.wallView.details.opened = true
            tryCompare(rig.wallView.details, "busy", false, 20000)
            verify(!part("consoleActivity").visible)
            verify(summary().startsWith("Last seen: "))
        }

        function test_nothingFollowed() {
            rig.noMachine()
            rig.wallView.details.opened = true
            compare(part("consoleDeviceDetails").text, "")
            compare(part("videoDiagnosticsText").text, "H.264 1920 × 1080\n30 pictures a second")
            compare(summary(), "Server history is available for a machine on a connected server.")
            verify(!part("consoleActivity").visible)
            verify(!part("refreshConsoleDetails").enabled)
            mouseClick(part("closeConsoleDetails"))
            compare(closes.count, 1)
        }

        // The scroll area's keys and its track.
        function test_scrolling() {
            verify(rig.showServerMachine(true))
            rig.planActivity(12)
            rig.wallView.details.opened = true
            tryCompare(rig.wallView.details, "busy", false, 20000)
            panel.allActivity = true
            const scroll = part("consoleDetailsScroll")
            tryVerify(() => scroll.contentHeight > scroll.height + 100)
            scroll.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(scroll.contentY, 40)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Up)
            compare(scroll.contentY, 0)
            keyClick(Qt.Key_End)
            compare(scroll.contentY, scroll.contentHeight - scroll.height)
            keyClick(Qt.Key_Home)
            compare(scroll.contentY, 0)
            keyClick(Qt.Key_PageDown)
            compare(scroll.contentY, Math.min(scroll.height * 0.8, scroll.contentHeight - scroll.height))
            // A press on the track brings the pointed place to the middle of the view.
            const track = part("consoleDetailsTrack")
            mousePress(track, 4, track.height - 1)
            mouseRelease(track, 4, track.height - 1)
            compare(scroll.contentY, scroll.contentHeight - scroll.height)
            mouseClick(track, 4, 0)
            compare(scroll.contentY, 0)
        }
    }
}
