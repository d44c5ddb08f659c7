// A WebRTC far end for the tests, on loopback only, talking JSON lines:
//   node peer.mjs answerer|offerer [baseline|main] [periodic|once]
// The answerer reads {"offer": sdp} and writes {"answer": sdp}; the offerer writes
// {"offer": sdp} and reads {"answer": sdp}. Both then send H.264 made by ffmpeg on their
// video track once connected, and write {"state": s}, {"channel": label} when a data channel
// opens, {"pli": n} / {"fir": n} for each key-frame request and {"sent": frame} every 15 video
// frames. With "periodic" (the default) every 30th picture is a key picture; with "once" only
// the first is, and the video runs on without one (it ignores key-frame requests), so a test
// can see its requests paced without a key picture settling them. With ZORV_SEND_TIMES=1 in
// its environment it writes {"sentSeq": n, "at": us} for each picture's last packet: its
// sequence number and the monotonic clock in microseconds just before it went (the clock of
// the C++ steady clock on Linux). {"send": label, "text": t, "bytes": n, "count": k} sends k
// messages of n bytes on that channel, text or binary ("word": w sends the text w instead),
// and writes {"sentOn": label} after them. Every data-channel message is sent back on its channel as it came; {"open": label}
// opens a data channel of the far end's own.
import { spawnSync } from "node:child_process";
import { createInterface } from "node:readline";
import {
  MediaStreamTrack,
  RTCPeerConnection,
  RTCRtpCodecParameters,
  RtpHeader,
  RtpPacket,
  RtcpPayloadSpecificFeedback,
  PictureLossIndication,

} from "werift";

const role = process.argv[2];
const profile = process.argv[3] || "baseline";
const keysOnce = process.argv[4] === "once";
const sendTimes = process.env.ZORV_SEND_TIMES === "1";
const say = (o) => process.stdout.write(JSON.stringify(o) + "\n");

// Two seconds of test picture, in access units of NAL units (start codes removed).
function makeVideo() {
  const ff = spawnSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi",
    "-i", "testsrc=size=320x240:rate=30", "-t", "2", "-c:v", "libx264",
    "-profile:v", profile, "-pix_fmt", "yuv420p", "-g", keysOnce ? "600" : "30", "-bf", "0",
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
      parameters: (profile === "main" ? "profile-level-id=4d001f" : "profile-level-id=42e01f")
        + ";packetization-mode=1;level-asymmetry-allowed=1",
    })],
  },
});

const track = new MediaStreamTrack({ kind: "video" });
const transceiver = pc.addTransceiver(track, { direction: "sendonly" });
let plis = 0, firs = 0;
transceiver.sender.onRtcp.subscribe((rtcp) => {
  if (rtcp.type !== RtcpPayloadSpecificFeedback.type) return;
  if (rtcp.feedback.count === PictureLossIndication.count) say({ pli: ++plis });
  else if (rtcp.feedback.count === 4) say({ fir: ++firs });
});

const channels = new Map();
pc.onDataChannel.subscribe((channel) => {
  const label = channel.label;
  channels.set(label, channel);
  const ready = () => say({ channel: label });
  if (channel.readyState === "open") ready(); else channel.stateChanged.subscribe((s) => s === "open" && ready());
  channel.onMessage.subscribe((m) => channel.send(m));
});

let sending = false;
function sendVideo() {
  if (sending) return;
  sending = true;
  let seq = Math.floor(Math.random() * 65536), ts = Math.floor(Math.random() * 2 ** 32), frame = 0;
  setInterval(() => {
    // Once round, the "once" video goes on from its second picture: no key picture again.
    const index = frame < video.length || !keysOnce ? frame % video.length
      : 1 + (frame - 1) % (video.length - 1);
    const payloads = packetize(video[index]);
    payloads.forEach((p, i) => {
      const header = new RtpHeader({ payloadType: 96, sequenceNumber: seq, timestamp: ts >>> 0,
        marker: i === payloads.length - 1, ssrc: 1234 });
      if (sendTimes && header.marker) say({ sentSeq: seq, at: Number(process.hrtime.bigint() / 1000n) });
      seq = (seq + 1) & 0xffff;
      track.writeRtp(new RtpPacket(header, p));
    });
    if (frame % 15 === 0) say({ sent: frame });
    ts = (ts + 3000) % 2 ** 32;
    frame++;
  }, 33);
}

pc.connectionStateChange.subscribe((s) => {
  say({ state: s });
  if (s === "connected") sendVideo();
});

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  const m = JSON.parse(line);
  if (m.offer) {
    await pc.setRemoteDescription({ type: "offer", sdp: m.offer });
    await pc.setLocalDescription(await pc.createAnswer());
    say({ answer: pc.localDescription.sdp });
  } else if (m.open) {
    pc.createDataChannel(m.open);
  } else if (m.send) {
    const channel = channels.get(m.send);
    for (let i = 0; i < (m.count || 1); i++)
      channel.send(m.word !== undefined ? m.word
        : m.text ? "t".repeat(m.bytes) : Buffer.alloc(m.bytes, 7));
    say({ sentOn: m.send });
  } else if (m.answer) {
    await pc.setRemoteDescription({ type: "answer", sdp: m.answer });
  }
});
lines.on("close", () => process.exit(0));

if (role === "offerer") {
  await pc.setLocalDescription(await pc.createOffer());
  say({ offer: pc.localDescription.sdp });
}
