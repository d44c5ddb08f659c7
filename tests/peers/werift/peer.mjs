// A WebRTC far end for the tests, on loopback only, talking JSON lines:
//   node peer.mjs answerer|offerer [baseline|main] [periodic|once] [small|busy] [pictures]
// The answerer reads {"offer": sdp} and writes {"answer": sdp}; the offerer writes
// {"offer": sdp} and reads {"answer": sdp}. Both then send H.264 made by ffmpeg on their
// video track once connected, and write {"state": s}, {"channel": label} when a data channel
// opens, {"pli": n} / {"fir": n} for each key-frame request and {"sent": frame} every 15 video
// frames. With "periodic" (the default) every 30th picture is a key picture; with "once" only
// the first is, and the video runs on without one (it ignores key-frame requests), so a test
// can see its requests paced without a key picture settling them. "small" (the default) is
// the 320x240 test picture, most of its pictures one packet; "busy" is 640x360 changing all
// over at 1.5 Mbit/s, several packets to a picture. With a number of pictures it sends that
// many and then writes {"done": n, "nacks": k, "resent": r}: the NACKs that came and the
// packets sent again for them (werift answers a NACK from the packets it keeps). With ZORV_SEND_TIMES=1 in
// its environment it writes {"sentSeq": n, "at": us} for each picture's last packet: its
// sequence number and the monotonic clock in microseconds just before it went (the clock of
// the C++ steady clock on Linux). {"send": label, "text": t, "bytes": n, "count": k} sends k
// messages of n bytes on that channel, text or binary ("word": w sends the text w instead),
// and writes {"sentOn": label} after them. Every data-channel message is sent back on its channel as it came; {"open": label}
// opens a data channel of the far end's own.
import { createInterface } from "node:readline";
import {
  MediaStreamTrack,
  RtcpPayloadSpecificFeedback,
  PictureLossIndication,
} from "werift";
import { answeredPayloadType, makeClip, ownProfileOnly, say, sayStates, rtpStream, sendPicture, videoPeer } from "./h264_video.mjs";

const role = process.argv[2];
const profile = process.argv[3] || "baseline";
const keysOnce = process.argv[4] === "once";
const busy = process.argv[5] === "busy";
const pictures = Number(process.argv[6] || 0);
const sendTimes = process.env.ZORV_SEND_TIMES === "1";

// Two seconds of test picture.
const video = makeClip({ profile, seconds: 2, keyEvery: keysOnce ? 600 : 30,
  ...(busy ? { size: "640x360", kbps: 1500 } : {}) });
const pc = videoPeer(profile);

const track = new MediaStreamTrack({ kind: "video" });
const transceiver = pc.addTransceiver(track, { direction: "sendonly" });
let plis = 0, firs = 0;
transceiver.sender.onRtcp.subscribe((rtcp) => {
  if (rtcp.type !== RtcpPayloadSpecificFeedback.type) return;
  if (rtcp.feedback.count === PictureLossIndication.count) say({ pli: ++plis });
  else if (rtcp.feedback.count === 4) say({ fir: ++firs });
});
let nacks = 0;
transceiver.sender.onGenericNack.subscribe(() => nacks++);

// The open channels by label, and what a test asked to send on one that this side has not
// seen open yet: the near end may see a channel open before the far end does.
const channels = new Map();
const waitingSends = new Map();
function sendOn(channel, m) {
  for (let i = 0; i < (m.count || 1); i++)
    channel.send(m.word !== undefined ? m.word
      : m.text ? "t".repeat(m.bytes) : Buffer.alloc(m.bytes, 7));
  say({ sentOn: m.send });
}
function watchChannel(channel) {
  const label = channel.label;
  const ready = () => {
    channels.set(label, channel);
    say({ channel: label });
    for (const m of waitingSends.get(label) || []) sendOn(channel, m);
    waitingSends.delete(label);
  };
  if (channel.readyState === "open") ready(); else channel.stateChanged.subscribe((s) => s === "open" && ready());
  channel.onMessage.subscribe((m) => channel.send(m));
}
pc.onDataChannel.subscribe(watchChannel);

// The answer as given to the other side.
let answered = "";

function sendVideo() {
  // The payload type the answer chose, whichever side wrote it.
  const answer = role === "offerer" ? pc.remoteDescription && pc.remoteDescription.sdp : answered;
  const stream = rtpStream(1234, answeredPayloadType(answer));
  let frame = 0;
  const sayTime = sendTimes ? (seq) => say({ sentSeq: seq, at: Number(process.hrtime.bigint() / 1000n) })
    : undefined;
  const timer = setInterval(() => {
    if (pictures && frame === pictures) {
      clearInterval(timer);
      say({ done: frame, nacks, resent: transceiver.sender.retransmittedPacketsSent });
      return;
    }
    // Once round, the "once" video goes on from its second picture: no key picture again.
    const index = frame < video.length || !keysOnce ? frame % video.length
      : 1 + (frame - 1) % (video.length - 1);
    sendPicture(track, stream, video[index], 30, sayTime);
    if (frame % 15 === 0) say({ sent: frame });
    frame++;
  }, 33);
}

sayStates(pc, sendVideo);

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  const m = JSON.parse(line);
  if (m.offer) {
    await pc.setRemoteDescription({ type: "offer", sdp: m.offer });
    await pc.setLocalDescription(await pc.createAnswer());
    // Only its own profile, and the video goes out on the type that answer chose.
    answered = ownProfileOnly(pc.localDescription.sdp, profile === "main" ? "4d" : "42");
    const chosen = transceiver.codecs.find((c) => c.payloadType === answeredPayloadType(answered));
    if (chosen) transceiver.sender.codec = chosen;
    say({ answer: answered });
  } else if (m.open) {
    pc.createDataChannel(m.open);
  } else if (m.send) {
    const channel = channels.get(m.send);
    if (channel) sendOn(channel, m);
    else waitingSends.set(m.send, [...(waitingSends.get(m.send) || []), m]);
  } else if (m.answer) {
    await pc.setRemoteDescription({ type: "answer", sdp: m.answer });
  }
});
lines.on("close", () => process.exit(0));

if (role === "offerer") {
  await pc.setLocalDescription(await pc.createOffer());
  say({ offer: pc.localDescription.sdp });
}
