"""The fake JetKVM's signalling WebSocket, "/webrtc/signaling/client", and its WebRTC sessions.

The upgrade wants the session cookie as "/device" does (else 401), or is answered with the
HTTP status told as "line" (see jetkvm_peer.py). Once open, the device first sends
{"type": "device-metadata", "data": {"deviceVersion": VERSION}} (--version, default "0.4.8"; told
as "version": "0.4.7" answers as that firmware, which has no getLocalVersion).
An offer {"type": "offer", "data": {"sd": Base64 of {"type": "offer", "sdp": ...}}} starts a
WebRTC session: a werift answerer (tests/peers/werift/jetkvm_answerer.mjs) whose answer goes back
as {"type": "answer", "data": Base64 of {"type": "answer", "sdp": ...}}, without candidates: as
a JetKVM does, each of its ICE candidates follows as {"type": "new-ice-candidate", "data":
{"candidate", "sdpMid", "sdpMLineIndex", "usernameFragment"}}, and the client's own
"new-ice-candidate" messages are added to its session. A text "ping" is answered "pong", as the
firmware's signalling loop does. As on a JetKVM, one
session at a time: a new one tells the one before "otherSessionConnected" and ends it a second
later, whoever opened either, as firmware 0.4.8 does (its handleSessionRequest writes the event to
the current session and closes that session's peer connection one second after): the event goes
only on an "rpc" channel the session has open, and is lost on one that has none yet (the
firmware's writeJSONRPCEvent finds no RPCChannel and gives up), and the line of the session pushed
out is told nothing and stays open; nothing tells the session that took over when its holder
goes, and the one pushed out is never given it back. POST /fake/take {} is such a new session of
another's (a person at the JetKVM's own page): it takes the JetKVM as above and holds it, with no
peer of its own, until a later offer takes it in turn. Told "take_at": "answer" | "connected" |
"rpc", another takes the next session so at that point of its start, once: as its answer goes, as
its peer connection is connected (its video starting), or as its "rpc" opens.

Told at run time with POST /fake/set (jetkvm_peer.py): "hid": "hid" | "nohid" | "oldhid" | "latehid" (how
the handshake of "hidrpc" is answered), "atx": bool (the ATX power extension is active),
"dark": bool (the video input has no signal), "quit_after_key": bool (the JetKVM goes
right after the first JSON-RPC keyboard report that holds a key: its session and the session's line
end, as on a JetKVM that restarts), "keyboard_layout": the JSON value
"getKeyboardLayout" answers (default "en-US"; null for a JetKVM without the call), "media": the
object of the machine and the storage a new session starts from (its files, what is mounted, the
space, the ATX state, the calls that fail or go unanswered: see jetkvm_answerer.mjs; default {}),
"offer": "answer" (the default) | "refuse" (an
{"error": {}} message, as the firmware writes its error) | "garbage" (an answer that cannot be read) | "silent" (no answer),
"candidates": "trickle" (the default: after the answer) | "early" (the first one before the
answer, as a JetKVM whose gathering is quicker than its answer's writing) | "whole" (all in the
answer).
POST /fake/session with {"event": {"method", "params"}} sends a JSON-RPC event on the present
session's "rpc", {"hidSend": hex} bytes on its "hidrpc" (either, told before the fake's end of that
channel is open, as soon as it opens), {"sending": false} holds its video and {"sending": true}
goes on (with "due": true every picture that came due meanwhile at once; see
jetkvm_answerer.mjs), {"stop": true} ends it and its signalling line, as a JetKVM that goes.
An upload that the session's startStorageFileUpload opens is handed to the HTTP side, which
takes its body (jetkvm_peer.py) and tells the session's storage what it stored.
GET /fake/signalling: {"lines": lines opened, "open": lines open now, "said": the messages the
lines received, "sessions": sessions started, "heard": what the sessions wrote, in order: their
{"rpc": {"method", "params"}}, {"hid": hex}, {"keepAlive": n}, {"channel": label}, {"state": s}},
"candidates": "before" or "after" (the answer) for each candidate sent, "answerCandidates": the
candidate lines the last answer held.
"""
import asyncio
import base64
import json
import pathlib

from aiohttp import WSMsgType, web

ANSWERER = pathlib.Path(__file__).resolve().parent.parent / "werift" / "jetkvm_answerer.mjs"


def add_options(parser):
    parser.add_argument("--version", default="0.4.8")


class Session:
    def __init__(self, signalling, ws, process):
        self.signalling = signalling
        self.ws = ws
        self.process = process
        self.answered = 0
        self.reader = asyncio.ensure_future(self.read())

    async def say(self, message):
        if self.process.returncode is None:
            try:
                self.process.stdin.write((json.dumps(message) + "\n").encode())
                await self.process.stdin.drain()
            except ConnectionError:
                pass  # the answerer has ended

    async def read(self):
        while True:
            line = await self.process.stdout.readline()
            if not line:
                return
            try:
                word = json.loads(line)
            except ValueError:
                continue
            if word.get("state") == "connected":
                await self.taken_at("connected")
            if word.get("channel") == "rpc":
                await self.taken_at("rpc")
            if "candidate" in word:
                if self.signalling.device.told["offer"] != "silent" and not self.ws.closed:
                    await self.ws.send_json({"type": "new-ice-candidate", "data": word["candidate"]})
                    self.signalling.candidates.append("before" if self.answered == 0 else "after")
            elif "answer" in word:
                if self.signalling.device.told["offer"] == "silent":
                    continue
                sd = {"type": "answer", "sdp": word["answer"]}
                if self.signalling.device.told["offer"] == "garbage":
                    data = "not base64 at all!"
                else:
                    data = base64.b64encode(json.dumps(sd).encode()).decode()
                if not self.ws.closed:
                    await self.ws.send_json({"type": "answer", "data": data})
                    self.answered += 1
                    self.signalling.answer_candidates = word["answer"].count("a=candidate:")
                    await self.taken_at("answer")
            elif "upload" in word:
                self.signalling.device.opened(word["upload"])
            elif "gone" in word:
                # The JetKVM goes: the session's line ends with it.
                if not self.ws.closed:
                    await self.ws.close()
            else:
                self.signalling.heard.append(word)

    async def taken_at(self, point):
        """Another takes the JetKVM at this point of the session's start, where told to."""
        told = self.signalling.device.told
        if told["take_at"] == point and self.signalling.session is self:
            told["take_at"] = ""
            await self.signalling.push_out()
            self.signalling.taken += 1

    async def end(self):
        if self.process.returncode is None:
            try:
                await self.say({"stop": True})
                await asyncio.wait_for(self.process.wait(), 2)
            except (asyncio.TimeoutError, ConnectionError):
                self.process.kill()
                await self.process.wait()


class Signalling:
    def __init__(self, device):
        self.device = device
        self.lines = 0
        self.open = set()
        self.said = []
        self.heard = []
        self.sessions = 0
        self.session = None
        self.taken = 0  # sessions of another's (POST /fake/take)
        self.candidates = []  # "before" or "after" the answer, for each candidate sent
        self.answer_candidates = 0  # candidate lines in the last answer sent
        for name, value in (("hid", "hid"), ("atx", True), ("dark", False), ("quit_after_key", False),
                            ("keyboard_layout", "en-US"), ("media", {}), ("offer", "answer"),
                            ("candidates", "trickle"), ("version", device.o.version), ("take_at", "")):
            device.told[name] = value

    async def forget(self):
        if self.session is not None:
            await self.session.end()
            self.session = None
        self.lines = 0
        self.said = []
        self.heard = []
        self.sessions = 0
        self.taken = 0
        self.candidates = []
        self.answer_candidates = 0

    async def stored(self, filename, size):
        """Tells the session's storage that a file of the storage folder has that size now."""
        if self.session is not None:
            await self.session.say({"stored": {"filename": filename, "size": size}})

    def routes(self):
        return [web.get("/webrtc/signaling/client", self.line), web.get("/fake/signalling", self.seen),
                web.post("/fake/session", self.tell), web.post("/fake/take", self.take_by_another)]

    async def take_by_another(self, request):
        await self.push_out()
        self.taken += 1
        return web.json_response({})

    async def push_out(self):
        """A new session takes the JetKVM: the one before hears it (where its "rpc" is open) and is
        closed a second later."""
        before = self.session
        self.session = None
        if before is not None:
            await before.say({"event": {"method": "otherSessionConnected", "params": None}, "asTheJetKvm": True})
            asyncio.get_running_loop().call_later(1, lambda: asyncio.ensure_future(before.end()))

    async def seen(self, request):
        return web.json_response({"lines": self.lines, "open": len(self.open), "said": self.said, "taken": self.taken,
                                  "sessions": self.sessions, "heard": self.heard, "candidates": self.candidates,
                                  "answerCandidates": self.answer_candidates})

    async def tell(self, request):
        word = await request.json()
        if self.session is None:
            return web.json_response({"error": "no session"}, status=409)
        if word.get("stop"):
            # The JetKVM goes (restarts, or is cut off): the session ends, and its line with it.
            ended = self.session
            self.session = None
            await ended.end()
            if not ended.ws.closed:
                await ended.ws.close()
        else:
            await self.session.say(word)
        return web.json_response({})

    async def line(self, request):
        told = self.device.told["line"]
        if told:
            return web.json_response({"error": "Refused"}, status=told)
        if not self.device.signed_in(request):
            return web.json_response({"error": "Unauthorized"}, status=401)
        ws = web.WebSocketResponse()
        await ws.prepare(request)
        self.lines += 1
        self.open.add(ws)
        try:
            await ws.send_json({"type": "device-metadata", "data": {"deviceVersion": self.device.told["version"]}})
            async for message in ws:
                if message.type == WSMsgType.TEXT:
                    if message.data == "ping":
                        await ws.send_str("pong")
                        continue
                    self.said.append(message.data)
                    await self.take(ws, message.data)
        finally:
            self.open.discard(ws)
        return ws

    async def take(self, ws, text):
        try:
            message = json.loads(text)
        except ValueError:
            return
        if isinstance(message, dict) and message.get("type") == "new-ice-candidate":
            # The client's trickled candidate, for the session on this line.
            data = message.get("data")
            if self.session is not None and self.session.ws is ws and isinstance(data, dict) and data.get("candidate"):
                await self.session.say({"remoteCandidate": data})
            return
        try:
            offer = json.loads(base64.b64decode(message["data"]["sd"]))["sdp"]
        except (ValueError, KeyError, TypeError):
            return
        if message.get("type") != "offer":
            return
        told = self.device.told
        if told["offer"] == "refuse":
            # The firmware writes its Go error value, which has no fields: {"error": {}}.
            await ws.send_json({"error": {}})
            return
        # One session at a time: the one before hears that another took over.
        await self.push_out()
        process = await asyncio.create_subprocess_exec(
            "node", str(ANSWERER), told["hid"], "atx" if told["atx"] else "noatx", "dark" if told["dark"] else "ready",
            "quitafterkey" if told["quit_after_key"] else "stay", json.dumps(told["keyboard_layout"]),
            json.dumps(told["media"]), told["candidates"], told["version"],
            stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE)
        self.sessions += 1
        self.session = Session(self, ws, process)
        await self.session.say({"offer": offer})
