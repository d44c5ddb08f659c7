import QtQuick
import QtTest
import Zorv

// What the console says of the live video: the live line of the status bar, the description
// that begins the details, and the words about where the keyboard and mouse are.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: maker
        Enlarged {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "EnlargedReadouts"
        when: windowShown

        property var shown: null

        function init() {
            rig.fresh([{ key: "pc/a", name: "Alpha", amtView: "" }])
            shown = createTemporaryObject(maker, root, { view: rig.view, actions: rig.actions, control: rig.control })
        }

        function line() {
            return findChild(shown, "enlargedLive").text
        }

        readonly property var picture: ({ connected: true, hasPicture: true, codec: "h264", width: 1920, height: 1080,
                                          engineKnown: true, shownRateKnown: true, shownFps: 29.97, rateKnown: true,
                                          receivedFps: 4.94, dropped: 3, decoding: "software" })

        function changed(changes) {
            return Object.assign({}, picture, changes)
        }

        function test_theLiveLine_data() {
            return [
                { tag: "stills", live: false, figures: picture, want: "No live picture: stills" },
                { tag: "the live ended", live: false,
                  figures: { endedBecause: "The console was closed by the other side" },
                  want: "Its screen is not shown: The console was closed by the other side" },
                { tag: "ended, a new live under way", live: false,
                  figures: { connected: true, endedBecause: "The console was closed by the other side" },
                  want: "Its screen is not shown: The console was closed by the other side" },
                { tag: "connecting", live: true, figures: {}, want: "Live · connecting..." },
                { tag: "waiting", live: true, figures: { connected: true }, want: "Live · waiting for the first picture" },
                { tag: "shown rate", live: true, figures: picture, want: "Live · H.264 1920 × 1080 · 30.0/s · 3 dropped" },
                { tag: "received rate without the engine", live: true,
                  figures: changed({ engineKnown: false, codec: "jpeg", width: 1024, height: 768 }),
                  want: "Live · JPEG 1024 × 768 · 4.9/s" },
                // Pictures that came are no measure of those drawn (a viewer catching up decodes
                // many it never draws): no rate until the engine has counted what it drew.
                { tag: "shown rate not known", live: true, figures: changed({ shownRateKnown: false, receivedFps: 82.2 }),
                  want: "Live · H.264 1920 × 1080 · 3 dropped" },
                // A picture that did not reach the screen is dropped whatever took it: replaced by a
                // newer one before it was drawn, or rejected.
                { tag: "not drawn", live: true, figures: changed({ replaced: 111, refused: 2 }),
                  want: "Live · H.264 1920 × 1080 · 30.0/s · 116 dropped" },
                // The picture shown stands while newer ones come that cannot be shown: not live.
                { tag: "left behind", live: true, figures: changed({ behindMs: 4200 }),
                  want: "Not live · H.264 1920 × 1080 · the picture shown is 4 s old · 3 dropped" },
                // A stream that stopped coming: old, whatever rate the last window measured.
                { tag: "stopped", live: true, figures: changed({ shownFps: 0, behindMs: 5200, stopped: true }),
                  want: "Not live · H.264 1920 × 1080 · the picture shown is 5 s old · 3 dropped" },
                // A still screen of a road that sends only what changes draws nothing new: live.
                { tag: "a still screen", live: true,
                  figures: changed({ codec: "rgb", width: 1024, height: 768, shownFps: 0, behindMs: -1, stopped: false }),
                  want: "Live · JPEG 1024 × 768 · 0.0/s · 3 dropped" },
                // The pictures coming are damaged: the one shown stands, old, until the next key picture.
                { tag: "damaged, the picture stands", live: true,
                  figures: changed({ liveState: "damaged", liveSays: "Damaged.", behindMs: 4200 }),
                  want: "Not live · H.264 1920 × 1080 · the picture shown is 4 s old · 3 dropped" },
                { tag: "damaged, nothing shown", live: true,
                  figures: changed({ liveState: "damaged", liveSays: "Damaged.", engineKnown: false }),
                  want: "Damaged." },
                // Only the live stream's pictures not shown are dropped ones: not the pictures a late
                // console stepped over catching up, nor those before its first key picture.
                { tag: "a healthy stream after a catch-up", live: true,
                  figures: changed({ notShown: 0, replaced: 111, dropped: 344 }),
                  want: "Live · H.264 1920 × 1080 · 30.0/s · 0 dropped" },
                { tag: "nothing measured", live: true,
                  figures: { connected: true, hasPicture: true, codec: "h264" }, want: "Live · H.264 Not measured yet" },
                { tag: "raw rectangles", live: true, figures: changed({ codec: "rgb", engineKnown: false, rateKnown: false }),
                  want: "Live · JPEG 1920 × 1080" },
                // The live says it gives old pictures, or none until the device's next key picture.
                { tag: "catching up", live: true,
                  figures: changed({ liveState: "catching_up", liveSays: "Not live yet: catching up." }),
                  want: "Not live yet: catching up." },
                { tag: "waiting for a key picture, nothing shown", live: false,
                  figures: { connected: true, liveState: "waiting_for_key", liveSays: "Not live: waiting." },
                  want: "Not live: waiting." }
            ]
        }

        function test_theLiveLine(data) {
            rig.live(data.live ? 5 : 0, data.live, data.figures)
            compare(line(), data.want)
        }

        // The header says the size of the picture shown: the device's word only until a live
        // picture has a size of its own.
        function test_theHeaderSaysThePicturesSize_data() {
            const small = changed({ codec: "jpeg", width: 320, height: 240 })
            return [
                { tag: "a live picture", live: true, figures: small, want: "Online · pi.lan · 320 × 240 · Power on · Live" },
                { tag: "live, no picture yet", live: true, figures: { connected: true },
                  want: "Online · pi.lan · 1920×1080 · Power on · Live" },
                { tag: "stills", live: false, figures: small, want: "Online · pi.lan · 1920×1080 · Power on · Live" },
            ]
        }
        function test_theHeaderSaysThePicturesSize(data) {
            shown.destroy()
            wait(0)
            rig.fresh([{ key: "pc/a", name: "Alpha", amtView: "", label: "Online", host: "pi.lan",
                         largeMeta: "1920×1080 · Power on · Live", largeMetaUnsized: "Power on · Live" }])
            const header = createTemporaryObject(maker, root, { view: rig.view, actions: rig.actions, control: rig.control })
            rig.live(data.live ? 5 : 0, data.live, data.figures)
            compare(findChild(header, "consoleDetail").text, data.want)
        }

        // A picture left behind is dimmed and says so over it, and the details say how old it is;
        // the live one again is neither.
        function test_aPictureLeftBehindSaysSo() {
            const screen = findChild(shown, "enlargedScreen")
            rig.live(5, true, changed({ behindMs: 2600 }))
            compare(screen.title, "Not live")
            compare(screen.text, Words.videoBehind.arg("2"))
            verify(screen.old)
            verify(shown.videoDescription.split("\n").indexOf(Words.videoBehind.arg("2")) > 0)
            rig.live(5, true, changed({ behindMs: -1 }))
            compare(screen.title, "")
            verify(!screen.old)
            // Damaged pictures coming: said over the picture and in the details, dimmed.
            rig.live(5, true, changed({ behindMs: 1200, liveState: "damaged", liveSays: "Damaged." }))
            compare(screen.title, "Not live")
            compare(screen.text, "Damaged.")
            verify(screen.old)
            verify(shown.videoDescription.split("\n").indexOf("Damaged.") > 0)
            verify(shown.videoDescription.indexOf(Words.videoBehind.arg("2")) < 0)
            // A stream that stopped coming says so over the picture and in the details.
            rig.live(5, true, changed({ shownFps: 0, behindMs: 7900, stopped: true }))
            compare(screen.title, "Not live")
            compare(screen.text, Words.videoStopped.arg("7"))
            verify(screen.old)
            verify(shown.videoDescription.split("\n").indexOf(Words.videoStopped.arg("7")) > 0)
            rig.live(5, true, changed({ shownFps: 0, behindMs: -1, stopped: false }))
            verify(!screen.old)
        }

        // A server that came back: its live picture comes before its card's state is asked again,
        // and the card's "unreachable" is not said over it, nor in the header.
        function test_aLiveThatCameBackIsNotSaidOffline() {
            shown.destroy()
            wait(0)
            rig.fresh([{ key: "pc/a", name: "Alpha", amtView: "", status: "offline", label: "Offline", host: "vnc.lan",
                         title: "Offline", text: "Device is unreachable", largeMetaUnsized: "" }])
            const back = createTemporaryObject(maker, root, { view: rig.view, actions: rig.actions, control: rig.control })
            const screen = findChild(back, "enlargedScreen")
            rig.live(0, false, {})
            compare(screen.title, "Offline")
            rig.live(5, true, changed({ codec: "jpeg", engineKnown: false, width: 1024, height: 768 }))
            compare(screen.title, "")
            verify(!screen.old)
            compare(findChild(back, "consoleDetail").text, "vnc.lan · 1024 × 768")
            compare(findChild(back, "enlargedLive").text, "Live · JPEG 1024 × 768 · 4.9/s")
        }

        function test_healthOnly() {
            shown.destroy()
            wait(0)
            rig.fresh([{ key: "pc/a", amtView: "health" }])
            const health = createTemporaryObject(maker, root, { view: rig.view, actions: rig.actions, control: rig.control })
            rig.live(0, false, picture)
            compare(findChild(health, "enlargedLive").text, "No live picture: health only")
        }

        function test_theDescription() {
            rig.live(5, true, {})
            compare(shown.videoDescription, [Words.videoWaiting, Words.videoMeasurementsHow].join("\n"))
            rig.live(5, true, { transport: "reconnecting" })
            compare(shown.videoDescription, [Words.videoWaiting, Words.videoReconnecting, Words.videoMeasurementsHow].join("\n"))
            rig.graphicsCard("llvmpipe")
            rig.live(5, true, changed({ transport: "webrtc", fallbackReason: "", receivedMbps: 2.5, arrivedToShownMs: 12.34,
                                     lastReceivedMs: 17, replaced: 1, refused: 0, lateSteps: 2, sourceLateSteps: 4,
                                     decoded: 30, decodeMs: 1.234 }))
            compare(shown.videoDescription, [
                        "Live connection",
                        "Native H.264 over WebRTC",
                        "H.264 · 1920 × 1080",
                        "Received: 4.9 frames/s · 2.50 Mbit/s payload",
                        "Shown: 30.0 frames/s · 12.3 ms from arrival to screen",
                        "Last frame received 17 ms ago",
                        "Decoder: Software",
                        "Drawn on: llvmpipe",
                        "Not shown: 1 made way for a newer one · 3 dropped behind · 0 rejected",
                        "Gaps over 38 ms: 2 on screen · 4 as they arrived",
                        "Average decode: 1.23 ms",
                        Words.videoMeasurementsHow].join("\n"))
            // Without the engine, only what arrived; no decode time where decoding is not known.
            rig.graphicsCard("")
            rig.live(5, true, changed({ engineKnown: false, decoding: "unknown", decoded: 5, rateKnown: false,
                                     transport: "mjpeg", fallbackReason: "WebRTC was refused.", lastReceivedMs: 3 }))
            compare(shown.videoDescription, [
                        "Live connection", "JPEG stream", "WebRTC was refused.", "H.264 · 1920 × 1080",
                        "Last frame received 3 ms ago", "Decoder: Not measured yet", Words.videoMeasurementsHow].join("\n"))
            // The line under the tools begins it, whole.
            rig.face({ problem: "The machine said no." })
            verify(shown.videoDescription.startsWith("The machine said no.\n\nLive connection\n"))
        }

        function test_whereTheKeyboardAndMouseAre() {
            const words = () => ["controlAsking", "controlOwner", "controlGoesTo", "controlViewing", "controlWayBack"]
                                  .filter(name => findChild(shown, name).visible)
                                  .map(name => findChild(shown, name).text)
            compare(words(), ["Viewing"])
            rig.face({ asking: true, ownerName: "Dana" })
            compare(words(), ["Asking...", "Controlled by Dana (last reported)"])
            rig.face({ asking: false, ownerName: "", ownerInAnotherWindow: true })
            compare(words(), ["Controlled in another window"])
            rig.face({ on: true, ownerInAnotherWindow: false })
            compare(words(), ["Controlling", "Right Ctrl: back"])
        }

        function test_theLineUnderTheTools() {
            rig.face({ problem: "Keyboard and mouse were refused." })
            const problem = findChild(shown, "controlProblem")
            const note = findChild(shown, "controlNote")
            verify(problem.visible)
            verify(!note.visible)
            const view = findChild(shown, "enlargedView")
            const top = view.mapToItem(shown, 0, 0).y
            mouseClick(problem)
            verify(shown.videoDetailsOpen)
            // Taking control hides the problem at once; the picture never moves for the line.
            rig.face({ on: true })
            verify(!problem.visible)
            verify(!note.visible)
            rig.face({ relative: true, note: "Keys typed by a program are not sent." })
            compare(note.text, "Relative mouse: the pointer stays in the picture. Keys typed by a program are not sent.")
            rig.face({ localInput: true })
            compare(note.text, "Relative mouse is paused while local controls are open. Keys typed by a program are not sent.")
            compare(view.mapToItem(shown, 0, 0).y, top)
        }
    }
}
