// The video sender behind the fake PiKVM's Janus service, on loopback only, talking JSON lines:
//   node janus_sender.mjs [video]
// Writes {"offer": sdp} at once and reads {"answer": sdp}; once connected it sends ffmpeg-made
// H.264 (baseline) over and over, each picture when the clip's rate says it is due. The video
// argument is a JSON object {"size": "WxH", "rate": pictures a second, "seconds", "keyEvery":
// pictures} (default 320x240 at 30 a second, four seconds, keyEvery 0): a key picture every
// keyEvery pictures, as a kvmd's H.264 GOP sets them, or with 0 only the clip's first one. As
// ustreamer does, a key-frame request (PLI or FIR) makes the next picture a key picture
// whatever the spacing: the next picture sent is the clip's first one again. Every picture carries an SEI message (user data,
// the UUID below) with the monotonic clock's microseconds at sending, in decimal ASCII, so
// that a test can tell how long a picture took. Writes {"state": s}, {"pli": n} for each
// key-frame request and {"sent": frame} every 30 pictures. A read line {"sending": false} holds the
// video, as a ustreamer whose capture stalls or whose network drops its packets; {"sending": true}
// goes on from the picture due then, or with "due": true with every picture that came due
// meanwhile at once.
import { createInterface } from "node:readline";
import { MediaStreamTrack, RtcpPayloadSpecificFeedback } from "werift";
import { answeredPayloadType, makeClip, pace, say, sayStates, rtpStream, sendPicture, skipTime, stamped, videoPeer } from "./h264_video.mjs";

const stampId = Buffer.from("7a6f7276kvmdlive", "latin1"); // 16 bytes, no zero byte

const clip = { size: "320x240", rate: 30, seconds: 4, keyEvery: 0, ...(process.argv[2] ? JSON.parse(process.argv[2]) : {}) };
const video = makeClip({ seconds: clip.seconds, keyEvery: clip.keyEvery || 100000, size: clip.size, rate: clip.rate });
const pc = videoPeer();

const track = new MediaStreamTrack({ kind: "video" });
const transceiver = pc.addTransceiver(track, { direction: "sendonly" });
let frame = 0, plis = 0;
transceiver.sender.onRtcp.subscribe((rtcp) => {
  if (rtcp.type !== RtcpPayloadSpecificFeedback.type) return;
  frame = 0;
  say({ pli: ++plis });
});

let stream = null;
const sending = pace(clip.rate, (count) => {
  sendPicture(track, stream, stamped(video[frame], stampId), clip.rate);
  if (count % 30 === 0) say({ sent: count });
  frame = (frame + 1) % video.length;
}, (left) => skipTime(stream, left, clip.rate));

sayStates(pc, () => {
  stream = rtpStream(4321, answeredPayloadType(pc.remoteDescription && pc.remoteDescription.sdp));
  sending.start();
});

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  const m = JSON.parse(line);
  if (m.answer) await pc.setRemoteDescription({ type: "answer", sdp: m.answer });
  else if (m.sending !== undefined) { if (m.sending) sending.go(!!m.due); else sending.hold(); }
});
lines.on("close", () => process.exit(0));

await pc.setLocalDescription(await pc.createOffer());
say({ offer: pc.localDescription.sdp });
