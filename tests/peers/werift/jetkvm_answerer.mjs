// The WebRTC side of the fake JetKVM (tests/peers/jetkvm), talking JSON lines with it:
//   node jetkvm_answerer.mjs [hid|nohid|oldhid] [atx|noatx] [ready|dark] [stay|quitafterkey] [layout] [storage]
//                            [trickle|early|whole] [firmware version]
// It reads {"offer": sdp} and writes {"answer": sdp}. As a JetKVM does (its answer is its local
// description as soon as it is set), the answer carries no candidates: each one follows it as
// {"candidate": {"candidate", "sdpMid", "sdpMLineIndex", "usernameFragment"}} ("trickle", the
// default); "early" writes the first candidate before the answer, "whole" keeps them all in the
// answer. A read line {"remoteCandidate": {...}} is the client's trickled candidate, added as a
// JetKVM adds it. Then it sends the ffmpeg test clip as H.264
// on its video track once connected. As a JetKVM it answers JSON-RPC calls on the data channel
// "rpc" and reads the binary messages of "hidrpc":
//   - "hid" (the default) answers the handshake 0x01 0x01 with 0x01 0x01; "oldhid" answers it
//     with version 2 (refused); "nohid" never answers it; "latehid" answers from the sixth
//     handshake on, as a JetKVM whose HID side was not yet up when the channel opened;
//   - each keyboard state it comes to hold (0x02 reports, 0x05 single keys) is sent back as the
//     keys-down state 0x33, modifier, six key bytes;
//   - once "rpc" opens it sends the event videoInputState, ready (default) or not ("dark").
// It writes {"rpc": {"method", "params"}} for every call, {"hid": hex, "at": microseconds since
// the epoch as it came} for every hidrpc message
// but keep-alives, {"keepAlive": n} every 10th keep-alive, {"state": s} as the connection
// changes and {"channel": label} as a channel opens. Read lines: {"event": {"method", "params"}}
// sends a JSON-RPC event on "rpc" (writing {"told": method} as it goes); {"hidSend": hex} sends
// bytes on "hidrpc"; told before its end of that channel is open, either goes as it opens;
// A line {"event": ..., "asTheJetKvm": true} is an event of the JetKVM's own, sent as it sends
// one: on an open "rpc" of a session not cut only, else lost (writing {"lost": method}); after its
// "otherSessionConnected" the session is told nothing more unasked, as the firmware writes its
// states to the session it holds. {"sending": false} holds the video, as a JetKVM whose encoder stalls or whose network drops
// its packets, and {"sending": true} goes on from the picture due then (the timestamps showing
// the time gone by), or with "due": true sends every picture that came due meanwhile at once,
// as a sender that was frozen; {"cut": true} drops the session's packets both ways, its video
// and its channels (a path that loses what goes over UDP while the signalling's TCP line holds),
// and {"cut": false} lets them through again; {"stop": true} ends.
// The methods it answers: getVideoState, getUSBState, getActiveExtension ("atx-power" with
// "atx"), getLocalVersion, getVirtualMediaState, getATXState, keyboardReport, absMouseReport,
// relMouseReport, wheelReport, setATXPowerAction, reboot, setJigglerState, getJigglerState,
// sendWOLMagicPacket, getWakeOnLanDevices, getKeyboardLayout, listStorageFiles, getStorageSpace,
// mountWithStorage, unmountImage, deleteStorageFile, startStorageFileUpload; any other gets the JSON-RPC error
// "Method not found" (getLocalVersion too, as firmware 0.4.7 and earlier). Errors of a method
// carry their words in "data" under the message "Internal error", and a method that answers
// nothing but its error leaves "result" out, as the firmware's JSON-RPC does; once "rpc" opens
// the events otaState, videoInputState, usbState and keyboardLedState come unasked, and
// atxState every second while the ATX extension is active. getKeyboardLayout answers the JSON value given as layout (default "en-US");
// null leaves the method out, as on a JetKVM that does not know it. "reboot" is never answered: the connection ends 100 ms later, as the
// JetKVM goes to restart. With "quitafterkey" the connection ends right after the first
// "keyboardReport" that holds a key was answered, writing {"gone": true} (the JetKVM goes, and its
// signalling line with it).
// The seventh argument is the JSON object of the machine and the JetKVM's storage (default {}):
//   "files": [{"filename", "size", "createdAt"}] listed by listStorageFiles as {"files": [...]};
//   "mounted": the getVirtualMediaState answer (default null: nothing mounted);
//   "space": the getStorageSpace answer (default {"bytesUsed": 0, "bytesFree": 1073741824});
//   "atxState": the getATXState answer (default {"power": true, "hdd": false});
//   "fail": {method: message} answers that method with that JSON-RPC error;
//   "silent": [method, ...] leaves those calls unanswered;
//   "late": {method: ms} answers that method's calls that long after they came;
//   "video": {"size": "WxH", "rate": pictures a second, "seconds", "keyEvery": pictures, "keep": file}
//   the clip sent (default 320x240 at 30 a second, 2 seconds, a key picture every second),
//   looped at its rate; "keyEvery" 0 makes the clip's first picture its only key picture, as
//   an encoder that makes one only as it starts; "keep" also writes its H.264 bytes to that file;
//   "lose": n makes one picture in every n lose its first packet on the way (the middle one of
//   each n), as on a lossy network.
// Every picture carries an SEI message (user data, the marker "7a6f7276jetkvmlv") with the
// monotonic clock's microseconds at sending, in decimal ASCII, in front of its first slice, so
// that a test can tell how far behind the pictures it is given are.
// As on a JetKVM, mountWithStorage {"filename", "mode"} mounts a listed file ("mode" "CDROM" or
// "Disk") and makes getVirtualMediaState say {"source": "Storage", "mode", "filename", "url": "",
// "path": "", "size"}; it fails while something is mounted or the file is not there.
// unmountImage empties the drive (an empty one too, without failing); deleteStorageFile {"filename"}
// takes a listed file off the storage (and fails for a file that is not there).
// startStorageFileUpload {"filename", "size"} opens an upload as a JetKVM does: it fails for a
// file that is there whole, else lists the part "<filename>.incomplete" (made empty when there is
// none) and answers {"alreadyUploadedBytes": the part's size, "dataChannel": "upload_" and a
// UUID}, writing {"upload": {"id", "filename", "size", "at"}} for the HTTP side, which takes the
// body; a read line {"stored": {"filename", "size"}} says what it stored: that file is listed
// with that size (a part deleted meanwhile stays unlisted), and the part is no longer listed
// once the whole file is.
import { randomUUID } from "node:crypto";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { MediaStreamTrack } from "werift";
import { answeredPayloadType, makeClip, ownProfileOnly, pace, say, sayStates, rtpStream, sendPicture, skipTime, stamped,
  videoPeer } from "./h264_video.mjs";

const hidWay = process.argv[2] || "hid";
let handshakes = 0; // the hidrpc handshakes heard
const atx = (process.argv[3] || "atx") === "atx";
const dark = process.argv[4] === "dark";
const quitAfterKey = process.argv[5] === "quitafterkey";
const layout = process.argv[6] === undefined ? "en-US" : JSON.parse(process.argv[6]);
const storage = process.argv[7] === undefined ? {} : JSON.parse(process.argv[7]);
const files = [...(storage.files || [])];
let mounted = storage.mounted === undefined ? null : storage.mounted;
const failing = storage.fail || {};
const silent = new Set(storage.silent || []);
const late = storage.late || {};
const candidatesWay = process.argv[8] || "trickle";
// The firmware it answers as: "0.4.7" knows no getLocalVersion (its version is only in the
// signalling's device-metadata); later ones answer it.
const firmware = process.argv[9] || "0.4.8";
const localVersion = !/^0\.4\.[0-7]$/.test(firmware);

class RpcError extends Error {}

// Microseconds since the epoch, for the timings of the benchmarks.
const nowUs = () => Math.round((performance.timeOrigin + performance.now()) * 1000);

function mountWithStorage(p) {
  if (mounted !== null) throw new RpcError("another virtual media is already mounted");
  const file = files.find((f) => f.filename === p.filename);
  if (!file) throw new RpcError(`file not found: ${p.filename}`);
  if (p.mode !== "CDROM" && p.mode !== "Disk") throw new RpcError(`invalid mode: ${p.mode}`);
  mounted = { source: "Storage", mode: p.mode, filename: p.filename, url: "", path: "", size: file.size };
  return null;
}

// As the firmware's: the drive is emptied whatever it held, and an empty one is no failure.
function unmountImage() {
  mounted = null;
  return undefined;
}

function startStorageFileUpload(p) {
  if (typeof p.filename !== "string" || !Number.isInteger(p.size)) throw new RpcError("invalid parameters");
  if (files.some((f) => f.filename === p.filename)) throw new RpcError(`file already exists: ${p.filename}`);
  const partName = `${p.filename}.incomplete`;
  let part = files.find((f) => f.filename === partName);
  if (!part) {
    part = { filename: partName, size: 0, createdAt: new Date().toISOString() };
    files.push(part);
  }
  const id = `upload_${randomUUID()}`;
  say({ upload: { id, filename: p.filename, size: p.size, at: part.size } });
  return { alreadyUploadedBytes: part.size, dataChannel: id };
}

function stored(s) {
  const at = files.findIndex((f) => f.filename === s.filename);
  if (at >= 0) files[at].size = s.size;
  else if (!s.filename.endsWith(".incomplete")) // a part deleted meanwhile stays deleted
    files.push({ filename: s.filename, size: s.size, createdAt: new Date().toISOString() });
  if (!s.filename.endsWith(".incomplete")) {
    const part = files.findIndex((f) => f.filename === `${s.filename}.incomplete`);
    if (part >= 0) files.splice(part, 1);
  }
}

function deleteStorageFile(p) {
  const at = files.findIndex((f) => f.filename === p.filename);
  if (at < 0) throw new RpcError("file does not exist");
  files.splice(at, 1);
  return null;
}

const clip = { size: "320x240", rate: 30, seconds: 2, keep: "", ...storage.video };
clip.keyEvery = clip.keyEvery === undefined ? clip.rate : clip.keyEvery;
const [width, height] = clip.size.split("x").map(Number);
// A clip is made once per test run for each form and taken again by every later session.
const video = makeClip({ profile: "baseline", seconds: clip.seconds, keyEvery: clip.keyEvery || 100000, size: clip.size,
  rate: clip.rate, keep: clip.keep,
  cache: join(tmpdir(), `jetkvm-clip-${clip.size}-${clip.rate}-${clip.seconds}-${clip.keyEvery}.h264`) });
const pc = videoPeer("baseline");
const track = new MediaStreamTrack({ kind: "video" });
const transceiver = pc.addTransceiver(track, { direction: "sendonly" });
let answered = "";

const channels = new Map();
let cut = false; // the session's packets dropped on the way (see {"cut"})
let pushedOut = false; // the JetKVM gave itself to another's session (its "otherSessionConnected")
let modifier = 0;
let keys = [];
let keepAlives = 0;
let jiggler = false;

const results = {
  getVideoState: () => ({ ready: !dark, error: "", width, height, fps: clip.rate }),
  getUSBState: () => "configured",
  getActiveExtension: () => (atx ? "atx-power" : ""),
  getVirtualMediaState: () => mounted,
  getATXState: () => storage.atxState || { power: true, hdd: false },
  listStorageFiles: () => ({ files }),
  getStorageSpace: () => storage.space || { bytesUsed: 0, bytesFree: 1073741824 },
  mountWithStorage,
  unmountImage,
  deleteStorageFile,
  startStorageFileUpload,
  // Methods that answer nothing but their error leave "result" out, as the firmware's do.
  keyboardReport: () => undefined,
  absMouseReport: () => undefined,
  relMouseReport: () => undefined,
  wheelReport: () => undefined,
  setATXPowerAction: () => undefined,
  reboot: () => undefined,
  setJigglerState: (p) => { jiggler = !!p.enabled; return undefined; },
  getJigglerState: () => jiggler,
  sendWOLMagicPacket: () => undefined,
  getWakeOnLanDevices: () => [{ name: "Desk", macAddress: "aa:bb:cc:dd:ee:ff" }],
};
if (layout !== null) results.getKeyboardLayout = () => layout;
if (localVersion) results.getLocalVersion = () => ({ appVersion: firmware, systemVersion: "0.2.5" });

function keysDown() {
  const bytes = Buffer.alloc(8);
  bytes[0] = 0x33;
  bytes[1] = modifier;
  keys.slice(0, 6).forEach((k, i) => { bytes[2 + i] = k; });
  const hid = channels.get("hidrpc");
  if (hid && hid.readyState === "open") hid.send(bytes);
}

function onHid(data) {
  const m = Buffer.from(data);
  if (m[0] === 0x09) {
    if (++keepAlives % 10 === 0) say({ keepAlive: keepAlives });
    return;
  }
  say({ hid: m.toString("hex"), at: nowUs() });
  if (m[0] === 0x01) {
    ++handshakes;
    if (hidWay === "hid" || (hidWay === "latehid" && handshakes >= 6)) channels.get("hidrpc").send(Buffer.from([0x01, 0x01]));
    else if (hidWay === "oldhid") channels.get("hidrpc").send(Buffer.from([0x01, 0x02]));
  } else if (m[0] === 0x02) {
    modifier = m[1];
    keys = [...m.subarray(2)].filter((k) => k !== 0);
    keysDown();
  } else if (m[0] === 0x05) {
    const usage = m[1];
    const down = m[2] === 1;
    if (usage >= 0xe0 && usage <= 0xe7) {
      const bit = 1 << (usage - 0xe0);
      modifier = down ? modifier | bit : modifier & ~bit;
    } else if (down) {
      if (!keys.includes(usage)) keys.push(usage);
    } else {
      keys = keys.filter((k) => k !== usage);
    }
    keysDown();
  }
}

function onRpc(text) {
  let request;
  try { request = JSON.parse(text); } catch { return; }
  say({ rpc: { method: request.method, params: request.params } });
  if (request.method === "reboot") {
    setTimeout(() => pc.close(), 100);
    return;
  }
  if (silent.has(request.method)) return;
  const answer = results[request.method];
  let reply;
  if (failing[request.method] !== undefined) {
    reply = { jsonrpc: "2.0", id: request.id, error: { code: -32603, message: "Internal error", data: failing[request.method] } };
  } else if (!answer) {
    reply = { jsonrpc: "2.0", id: request.id, error: { code: -32601, message: "Method not found" } };
  } else {
    try {
      const result = answer(request.params || {});
      reply = result === undefined ? { jsonrpc: "2.0", id: request.id } : { jsonrpc: "2.0", result, id: request.id };
    } catch (e) {
      if (!(e instanceof RpcError)) throw e;
      // The firmware's handler errors: the words in "data".
      reply = { jsonrpc: "2.0", error: { code: -32603, message: "Internal error", data: e.message }, id: request.id };
    }
  }
  if (late[request.method] !== undefined) {
    setTimeout(() => { const rpc = channels.get("rpc"); if (rpc.readyState === "open") rpc.send(JSON.stringify(reply)); },
      late[request.method]);
    return;
  }
  channels.get("rpc").send(JSON.stringify(reply));
  if (quitAfterKey && request.method === "keyboardReport" && (request.params.keys || []).length)
    setTimeout(() => { say({ gone: true }); pc.close(); }, 5);
}

// What the fake was told to say on a channel before its own end of that channel was open: said
// as the channel opens, after what the firmware tells unasked. A JetKVM writes its events only on
// an "rpc" it has (the session's RPCChannel, set once the channel is open on its side), and the
// client's end opens as the JetKVM acknowledges the channel, a moment before the JetKVM's own end
// is ready (here, under load, a long moment): told then, the word waits for the channel rather
// than being lost, as a word the JetKVM has to say comes once it has the channel.
const toldEarly = new Map(); // label: [message, what to say once it went]
const sendWhenOpen = (label, message, heard) => {
  const channel = channels.get(label);
  if (channel && channel.readyState === "open") {
    channel.send(message);
    if (heard) say(heard);
  } else {
    if (!toldEarly.has(label)) toldEarly.set(label, []);
    toldEarly.get(label).push([message, heard]);
  }
};

pc.onDataChannel.subscribe((channel) => {
  const label = channel.label;
  channels.set(label, channel);
  const ready = () => {
    say({ channel: label });
    if (label === "rpc") {
      // What the firmware tells a new session unasked once "rpc" opens, and then as things change:
      // to the session it holds, so nothing to one given to another's meanwhile.
      const event = (method, params) =>
        cut || pushedOut || channel.send(JSON.stringify({ jsonrpc: "2.0", method, params }));
      event("otaState", { updating: false, appUpdatePending: false, systemUpdatePending: false });
      event("videoInputState", { ready: !dark, error: "", width, height, fps: clip.rate });
      event("usbState", "configured");
      event("keyboardLedState", { num_lock: true, caps_lock: false, scroll_lock: false, compose: false, kana: false });
      if (atx) {
        // The ATX extension reports its LEDs with every line it reads.
        const atxEvery = setInterval(() => {
          if (channel.readyState !== "open") return clearInterval(atxEvery);
          event("atxState", storage.atxState || { power: true, hdd: false });
        }, 1000);
      }
    }
    for (const [message, heard] of toldEarly.get(label) || []) {
      channel.send(message);
      if (heard) say(heard);
    }
    toldEarly.delete(label);
  };
  if (channel.readyState === "open") ready(); else channel.stateChanged.subscribe((s) => s === "open" && ready());
  channel.onMessage.subscribe((m) => {
    if (cut) return;
    if (label === "rpc") onRpc(m.toString()); else onHid(m);
  });
});

const stampId = Buffer.from("7a6f7276jetkvmlv", "latin1"); // 16 bytes, no zero byte

// The way one picture's packets go: with "lose", the first packet of every lose-th picture is
// lost, its stamp with it (their sequence numbers are taken all the same).
function wayFor(frame) {
  if (!clip.lose || frame % clip.lose !== Math.floor(clip.lose / 2)) return track;
  let lost = false;
  return { writeRtp: (packet) => {
    if (lost) return track.writeRtp(packet);
    lost = (packet.payload[0] & 0x1f) !== 6;
  } };
}

// Each picture when the clip's rate says it is due, the clip going on where it stopped after a hold.
let stream = null;
let sent = 0;
const sending = pace(clip.rate, (frame) => {
  sendPicture(wayFor(frame), stream, stamped(video[sent++ % video.length], stampId), clip.rate);
}, (left) => skipTime(stream, left, clip.rate));

sayStates(pc, () => {
  stream = rtpStream(4321, answeredPayloadType(answered));
  sending.start();
});

// The answer without its candidate lines, and the candidates as a JetKVM's ICECandidateInit.
function candidatesOut(sdp) {
  const kept = [];
  const candidates = [];
  let mid = null;
  let index = -1;
  for (const line of sdp.split("\r\n")) {
    if (line.startsWith("m=")) { index++; mid = null; }
    if (line.startsWith("a=mid:")) mid = line.slice(6);
    if (line.startsWith("a=candidate:")) {
      candidates.push({ candidate: line.slice(2), sdpMid: mid, sdpMLineIndex: index, usernameFragment: null });
      continue;
    }
    if (line === "a=end-of-candidates") continue;
    kept.push(line);
  }
  // A candidate line comes before its section's a=mid line in some answers: name its section now.
  return { sdp: kept.join("\r\n"), candidates: candidates.map((c) => ({ ...c, sdpMid: c.sdpMid ?? midOf(sdp, c.sdpMLineIndex) })) };
}

function midOf(sdp, index) {
  const section = sdp.split("\r\nm=")[index + 1] || "";
  const found = section.match(/\r\na=mid:([^\r\n]*)/);
  return found ? found[1] : String(index);
}

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  const m = JSON.parse(line);
  if (m.offer) {
    await pc.setRemoteDescription({ type: "offer", sdp: m.offer });
    await pc.setLocalDescription(await pc.createAnswer());
    answered = ownProfileOnly(pc.localDescription.sdp, "42");
    const chosen = transceiver.codecs.find((c) => c.payloadType === answeredPayloadType(answered));
    if (chosen) transceiver.sender.codec = chosen;
    if (candidatesWay === "whole") {
      say({ answer: answered });
    } else {
      const { sdp, candidates } = candidatesOut(answered);
      if (candidatesWay === "early" && candidates.length) say({ candidate: candidates.shift() });
      say({ answer: sdp });
      for (const candidate of candidates) say({ candidate });
    }
  } else if (m.remoteCandidate) {
    try { await pc.addIceCandidate(m.remoteCandidate); } catch { /* a JetKVM logs and goes on */ }
  } else if (m.event && m.asTheJetKvm) {
    // As the firmware writes an event: on the session's "rpc" if it has one open, else lost;
    // written on a cut session, it is lost on the way.
    if (m.event.method === "otherSessionConnected") pushedOut = true;
    const rpc = channels.get("rpc");
    if (rpc && rpc.readyState === "open" && !cut) {
      rpc.send(JSON.stringify({ jsonrpc: "2.0", method: m.event.method, params: m.event.params }));
      say({ told: m.event.method });
    } else {
      say({ lost: m.event.method });
    }
  } else if (m.event) {
    sendWhenOpen("rpc", JSON.stringify({ jsonrpc: "2.0", method: m.event.method, params: m.event.params }),
                 { told: m.event.method });
  } else if (m.hidSend) {
    sendWhenOpen("hidrpc", Buffer.from(m.hidSend, "hex"));
  } else if (m.cut !== undefined) {
    cut = !!m.cut;
    if (cut) sending.hold(); else sending.go(false);
  } else if (m.sending !== undefined) {
    if (m.sending) sending.go(!!m.due); else sending.hold();
  } else if (m.stored) {
    stored(m.stored);
  } else if (m.stop) {
    await pc.close();
    process.exit(0);
  }
});
lines.on("close", () => process.exit(0));
