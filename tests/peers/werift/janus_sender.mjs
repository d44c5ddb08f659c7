// The video sender behind the fake PiKVM's Janus service, on loopback only, talking JSON lines:
//   node janus_sender.mjs
// Writes {"offer": sdp} at once and reads {"answer": sdp}; once connected it sends four
// seconds of ffmpeg-made H.264 (baseline, 320x240, 30 pictures a second) over and over. Only
// the first picture of the clip is a key picture; a key-frame request (PLI or FIR) makes the
// next picture sent that first one again. Every picture carries an SEI message (user data,
// the UUID below) with the monotonic clock's microseconds at sending, in decimal ASCII, so
// that a test can tell how long a picture took. Writes {"state": s}, {"pli": n} for each
// key-frame request and {"sent": frame} every 30 pictures.
import { spawnSync } from "node:child_process";
import { createInterface } from "node:readline";
import {
  MediaStreamTrack,
  RTCPeerConnection,
  RTCRtpCodecParameters,
  RtpHeader,
  RtpPacket,
  RtcpPayloadSpecificFeedback,
} from "werift";

const say = (o) => process.stdout.write(JSON.stringify(o) + "\n");
const stampId = Buffer.from("7a6f7276kvmdlive", "latin1"); // 16 bytes, no zero byte

// The clip as access units of NAL units (start codes and delimiters removed).
function makeVideo() {
  const ff = spawnSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi",
    "-i", "testsrc=size=320x240:rate=30", "-t", "4", "-c:v", "libx264",
    "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "1000", "-bf", "0",
    "-x264-params", "aud=1:scenecut=0", "-bsf:v", "h264_mp4toannexb", "-f", "h264", "pipe:1",
  ], { maxBuffer: 64 << 20 });
  if (ff.status !== 0) throw new Error("ffmpeg: " + ff.stderr);
  const b = ff.stdout;
  const starts = [];
  for (let i = 0; i + 3 <= b.length; i++)
    if (b[i] === 0 && b[i + 1] === 0 && b[i + 2] === 1) { starts.push(i + 3); i += 2; }
  const units = [];
  let au = [];
  starts.forEach((s, k) => {
    let end = k + 1 < starts.length ? starts[k + 1] - 3 : b.length;
    while (end > s && b[end - 1] === 0) end--;
    const nal = b.subarray(s, end);
    if ((nal[0] & 0x1f) === 9) { if (au.length) units.push(au); au = []; }
    else au.push(nal);
  });
  if (au.length) units.push(au);
  return units;
}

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

// RTP payloads of one access unit: single NAL packets, FU-A for the large ones.
function packetize(au, mtu = 1200) {
  const out = [];
  for (const nal of au) {
    if (nal.length <= mtu) { out.push(nal); continue; }
    const head = nal[0];
    for (let off = 1; off < nal.length; off += mtu) {
      const part = nal.subarray(off, Math.min(off + mtu, nal.length));
      const fu = Buffer.alloc(2 + part.length);
      fu[0] = (head & 0xe0) | 28;
      fu[1] = (head & 0x1f) | (off === 1 ? 0x80 : 0) | (off + mtu >= nal.length ? 0x40 : 0);
      part.copy(fu, 2);
      out.push(fu);
    }
  }
  return out;
}

const video = makeVideo();
const pc = new RTCPeerConnection({
  iceServers: [],
  iceUseIpv6: false,
  iceInterfaceAddresses: { udp4: "127.0.0.1" },
  iceAdditionalHostAddresses: ["127.0.0.1"],
  codecs: {
    video: [new RTCRtpCodecParameters({
      mimeType: "video/H264", clockRate: 90000,
      rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }, { type: "ccm", parameter: "fir" }],
      parameters: "profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1",
    })],
  },
});

const track = new MediaStreamTrack({ kind: "video" });
const transceiver = pc.addTransceiver(track, { direction: "sendonly" });
let frame = 0, plis = 0;
transceiver.sender.onRtcp.subscribe((rtcp) => {
  if (rtcp.type !== RtcpPayloadSpecificFeedback.type) return;
  frame = 0;
  say({ pli: ++plis });
});

let sending = false;
function sendVideo() {
  if (sending) return;
  sending = true;
  let seq = Math.floor(Math.random() * 65536), ts = Math.floor(Math.random() * 2 ** 32), count = 0;
  setInterval(() => {
    const payloads = packetize(stamped(video[frame]));
    payloads.forEach((p, i) => {
      const header = new RtpHeader({ payloadType: 96, sequenceNumber: seq, timestamp: ts >>> 0,
        marker: i === payloads.length - 1, ssrc: 4321 });
      seq = (seq + 1) & 0xffff;
      track.writeRtp(new RtpPacket(header, p));
    });
    if (count % 30 === 0) say({ sent: count });
    ts = (ts + 3000) % 2 ** 32;
    frame = (frame + 1) % video.length;
    count++;
  }, 33);
}

pc.connectionStateChange.subscribe((s) => {
  say({ state: s });
  if (s === "connected") sendVideo();
});

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  const m = JSON.parse(line);
  if (m.answer) await pc.setRemoteDescription({ type: "answer", sdp: m.answer });
});
lines.on("close", () => process.exit(0));

await pc.setLocalDescription(await pc.createOffer());
say({ offer: pc.localDescription.sdp });
