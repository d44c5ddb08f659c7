// What the werift far ends share: an ffmpeg-made H.264 test clip split into access units, a
// loopback peer connection offering H.264 video, and the sending of one picture as RTP packets.
import { spawnSync } from "node:child_process";
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { RTCPeerConnection, RTCRtpCodecParameters, RtpHeader, RtpPacket } from "werift";

export const say = (o) => process.stdout.write(JSON.stringify(o) + "\n");

// `seconds` of test picture at `rate` a second, a key picture every `keyEvery` pictures, as access
// units of NAL units (start codes and delimiters removed). With `kbps` the picture moves all
// over under noise and is held to that rate, so that every picture takes several packets as a
// busy desktop's do; without, the 320x240 test picture barely changes and most pictures fit
// one packet. With `keep` the clip's Annex-B bytes are also written to that file. With `cache`
// they are read from that file when it is there, and left there for the next far end otherwise
// (ffmpeg takes most of a second on a loaded machine).
export function makeClip({ profile = "baseline", seconds, keyEvery, size = "320x240", rate = 30, kbps = 0, keep = "",
  cache = "" }) {
  let b = null;
  try {
    if (cache) b = readFileSync(cache);
  } catch {
    b = null;
  }
  if (!b) {
    b = encodeClip({ profile, seconds, keyEvery, size, rate, kbps });
    if (cache) {
      const part = `${cache}.${process.pid}`;
      writeFileSync(part, b);
      renameSync(part, cache);
    }
  }
  if (keep) writeFileSync(keep, b);
  return accessUnits(b);
}

function encodeClip({ profile, seconds, keyEvery, size, rate, kbps }) {
  const held = kbps ? ["-vf", "noise=alls=12:allf=t:all_seed=7", "-preset", "ultrafast", "-threads", "1", "-b:v", `${kbps}k`,
    "-maxrate", `${kbps}k`, "-bufsize", `${kbps / 2}k`] : [];
  const ff = spawnSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi",
    "-i", `testsrc=size=${size}:rate=${rate}`, "-t", String(seconds), ...held, "-c:v", "libx264",
    "-profile:v", profile, "-pix_fmt", "yuv420p", "-g", String(keyEvery), "-bf", "0",
    "-x264-params", "aud=1:scenecut=0", "-bsf:v", "h264_mp4toannexb", "-f", "h264", "pipe:1",
  ], { maxBuffer: 256 << 20 });
  if (ff.status !== 0) throw new Error("ffmpeg: " + ff.stderr);
  return ff.stdout;
}

// The clip's Annex-B bytes as access units of NAL units.
function accessUnits(b) {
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

// RTP payloads of one access unit: single NAL packets of up to `mtu` bytes, FU-A for the larger
// units, each FU-A packet no larger than a single one. As the devices' own packetisers cut them
// (pion's on a JetKVM, ustreamer's behind a kvmd's Janus), a unit one byte too large takes two
// fragments: no FU-A holds both the start and the end bit, which RFC 6184 forbids.
export function packetize(au, mtu = 1200) {
  const out = [];
  const room = mtu - 2;
  for (const nal of au) {
    if (nal.length <= mtu) { out.push(nal); continue; }
    const head = nal[0];
    for (let off = 1; off < nal.length; off += room) {
      const part = nal.subarray(off, Math.min(off + room, nal.length));
      const fu = Buffer.alloc(2 + part.length);
      fu[0] = (head & 0xe0) | 28;
      fu[1] = (head & 0x1f) | (off === 1 ? 0x80 : 0) | (off + room >= nal.length ? 0x40 : 0);
      part.copy(fu, 2);
      out.push(fu);
    }
  }
  return out;
}

// A peer connection on loopback only whose video is H.264 of `profile` ("baseline" or "main").
export function videoPeer(profile = "baseline") {
  return new RTCPeerConnection({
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
}

// Writes {"state": s} for each change of the connection's state and calls start the first time
// it is connected.
export function sayStates(pc, start) {
  let started = false;
  pc.connectionStateChange.subscribe((s) => {
    say({ state: s });
    if (s === "connected" && !started) { started = true; start(); }
  });
}

// Where an RTP stream stands: its source, its payload type, the next sequence number and the
// timestamp of the next picture, both starting at random as a real sender's do.
export function rtpStream(ssrc, payloadType = 96) {
  return { ssrc, payloadType, seq: Math.floor(Math.random() * 65536), ts: Math.floor(Math.random() * 2 ** 32) };
}

// The payload type an answer chose for video: the first of its video section.
export function answeredPayloadType(sdp) {
  const line = /^m=video \d+ \S+ (\d+)/m.exec(sdp || "");
  return line ? Number(line[1]) : 96;
}

// Sends one access unit on the track as the stream's next picture (one `rate`th of a second
// after the last), the marker on its last packet; lastPacket(seq) runs just before that packet goes.
export function sendPicture(track, stream, au, rate = 30, lastPacket = () => {}) {
  const payloads = packetize(au);
  payloads.forEach((p, i) => {
    const header = new RtpHeader({ payloadType: stream.payloadType, sequenceNumber: stream.seq, timestamp: stream.ts >>> 0,
      marker: i === payloads.length - 1, ssrc: stream.ssrc });
    if (header.marker) lastPacket(stream.seq);
    stream.seq = (stream.seq + 1) & 0xffff;
    track.writeRtp(new RtpPacket(header, p));
  });
  stream.ts = (stream.ts + Math.round(90000 / rate)) % 2 ** 32;
}

// The pace of a sender: once started, send(n) runs for its nth picture (from 0) when `rate` a
// second says it is due. hold() stops the sending, as a device whose encoder stalls or whose
// network drops the packets; go() goes on. With `due` every picture that came due meanwhile goes
// at once, as a sender that was frozen and sends what it owes; without, the sending goes on from
// the picture due now, the pictures that were not sent left out: skipped(n) runs first with
// their number, as the time gone by shows in the next picture's timestamp.
export function pace(rate, send, skipped = () => {}) {
  let start = null;
  let count = 0;
  let heldAt = null;
  return {
    start() {
      start = performance.now();
      setInterval(() => {
        if (heldAt !== null) return;
        while (count <= (performance.now() - start) * rate / 1000) send(count++);
      }, 5);
    },
    hold() { if (heldAt === null) heldAt = performance.now(); },
    go(due) {
      if (heldAt === null) return;
      const held = performance.now() - heldAt;
      heldAt = null;
      if (due || start === null) return;
      const left = Math.floor(held * rate / 1000);
      start += left * 1000 / rate;
      skipped(left);
    },
  };
}

// The stream's timestamp moved on by `pictures` pictures at `rate` a second, none of them sent.
export function skipTime(stream, pictures, rate = 30) {
  stream.ts = (stream.ts + pictures * Math.round(90000 / rate)) % 2 ** 32;
}

// The answer as an answerer that speaks only its own H.264 profile writes it: the video
// section keeps the payload types whose profile-level-id has the profile of `profileId` (its
// first two hex digits). werift itself keeps every H.264 type offered, whatever the profile.
export function ownProfileOnly(sdp, profileId) {
  const fmtp = [...sdp.matchAll(/^a=fmtp:(\d+) .*profile-level-id=([0-9a-fA-F]{6})/gm)];
  const others = fmtp.filter((m) => m[2].slice(0, 2).toLowerCase() !== profileId.slice(0, 2)).map((m) => m[1]);
  if (!others.length || others.length === fmtp.length) return sdp;
  const drop = new RegExp(`^a=(rtpmap|fmtp|rtcp-fb):(${others.join("|")}) .*\r?\n`, "gm");
  return sdp.replace(drop, "").replace(/^(m=video \d+ \S+)((?: \d+)+)/m, (line, head, types) =>
    head + types.split(" ").filter((t) => t && !others.includes(t)).map((t) => " " + t).join(""));
}

// An SEI NAL unit of unregistered user data: the 16-byte `marker` (no zero byte), then the
// monotonic clock's microseconds now in decimal ASCII, so that a test can tell how long a
// picture took.
export function stampNal(marker) {
  const digits = Buffer.from((process.hrtime.bigint() / 1000n).toString(), "latin1");
  const payload = Buffer.concat([marker, digits]);
  return Buffer.concat([Buffer.from([0x06, 0x05, payload.length]), payload, Buffer.from([0x80])]);
}

// The picture with a stamp in front of its first slice.
export function stamped(au, marker) {
  const at = au.findIndex((nal) => [1, 5].includes(nal[0] & 0x1f));
  return [...au.slice(0, at), stampNal(marker), ...au.slice(at)];
}
