// The video sender behind the fake PiKVM's Janus service, on loopback only, talking JSON lines:
//   node janus_sender.mjs
// Writes {"offer": sdp} at once and reads {"answer": sdp}; once connected it sends four
// seconds of ffmpeg-made H.264 (baseline, 320x240, 30 pictures a second) over and over. Only
// the first picture of the clip is a key picture; a key-frame request (PLI or FIR) makes the
// next picture sent that first one again. Every picture carries an SEI message (user data,
// the UUID below) with the monotonic clock's microseconds at sending, in decimal ASCII, so
// that a test can tell how long a picture took. Writes {"state": s}, {"pli": n} for each
// key-frame request and {"sent": frame} every 30 pictures.
import { createInterface } from "node:readline";
import { MediaStreamTrack, RtcpPayloadSpecificFeedback } from "werift";
import { answeredPayloadType, makeClip, say, sayStates, rtpStream, sendPicture, videoPeer } from "./h264_video.mjs";

const stampId = Buffer.from("7a6f7276kvmdlive", "latin1"); // 16 bytes, no zero byte

// An SEI NAL unit of unregistered user data holding the clock's microseconds now.
function stampNal() {
  const digits = Buffer.from((process.hrtime.bigint() / 1000n).toString(), "latin1");
  const payload = Buffer.concat([stampId, digits]);
  return Buffer.concat([Buffer.from([0x06, 0x05, payload.length]), payload, Buffer.from([0x80])]);
}

// The picture with its stamp in front of its first slice.
function stamped(au) {
  const at = au.findIndex((nal) => [1, 5].includes(nal[0] & 0x1f));
  return [...au.slice(0, at), stampNal(), ...au.slice(at)];
}

// The clip, with only its first picture a key picture.
const video = makeClip({ seconds: 4, keyEvery: 1000 });
const pc = videoPeer();

const track = new MediaStreamTrack({ kind: "video" });
const transceiver = pc.addTransceiver(track, { direction: "sendonly" });
let frame = 0, plis = 0;
transceiver.sender.onRtcp.subscribe((rtcp) => {
  if (rtcp.type !== RtcpPayloadSpecificFeedback.type) return;
  frame = 0;
  say({ pli: ++plis });
});

function sendVideo() {
  const stream = rtpStream(4321, answeredPayloadType(pc.remoteDescription && pc.remoteDescription.sdp));
  let count = 0;
  setInterval(() => {
    sendPicture(track, stream, stamped(video[frame]));
    if (count % 30 === 0) say({ sent: count });
    frame = (frame + 1) % video.length;
    count++;
  }, 33);
}

sayStates(pc, sendVideo);

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  const m = JSON.parse(line);
  if (m.answer) await pc.setRemoteDescription({ type: "answer", sdp: m.answer });
});
lines.on("close", () => process.exit(0));

await pc.setLocalDescription(await pc.createOffer());
say({ offer: pc.localDescription.sdp });
