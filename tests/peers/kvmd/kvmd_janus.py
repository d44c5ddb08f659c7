"""The fake PiKVM's Janus service and the switches of its live picture.

"/janus/ws" (sub-protocol "janus-protocol", signed in like /api) speaks Janus with the
"janus.plugin.ustreamer" plugin: create, attach, message {"request": "watch"} (answered by an
event carrying a jsep offer), message {"request": "start"} with the jsep answer, keepalive,
hangup, detach and destroy. The offer and the media come from a werift sender
(tests/peers/werift/janus_sender.mjs) started for each watch and stopped with its session.

POST /fake/live with a JSON object switches, each kept until switched again:
  "janus": "ok"       the service works (the default)
           "refuse"   the WebSocket handshake is answered 404
           "stopped"  the plugin answers the watch with the status "stopped"
           "silent"   every message is read and none answered
  "stream": "ok" | "missing"   /streamer/stream answers 404 while missing
  "video": {"size": "WxH", "rate", "seconds", "keyEvery"}  the H.264 the senders of later watches
                      send (see janus_sender.mjs; keyEvery is the GOP a kvmd's user sets, 0 the
                      first picture's alone); {} is the default
  "sending": bool     the senders under way hold their video (false) or go on (true; with "due":
                      true every picture that came due meanwhile at once), see janus_sender.mjs
  "kick": true        every session open now is hung up ("hangup") and its sender stopped
  "cut": true         every MJPEG stream under way is cut off
GET /fake/live: {"sessions": open sessions, "watches": watches so far, "plis": key-frame
requests the senders heard, "said": the Janus words received, in order}.
"""
import asyncio
import json
import pathlib
import secrets

from aiohttp import WSMsgType, web

SENDER = pathlib.Path(__file__).resolve().parent.parent / "werift" / "janus_sender.mjs"
PLUGIN = "janus.plugin.ustreamer"


class Session:
    def __init__(self, ws):
        self.ws = ws
        self.id = secrets.randbelow(2 ** 52) + 1
        self.handle = 0
        self.sender = None
        self.reader = None

    async def say(self, message):
        if not self.ws.closed:
            await self.ws.send_str(json.dumps(message))

    async def stop_sender(self):
        if self.reader:
            self.reader.cancel()
            self.reader = None
        if self.sender and self.sender.returncode is None:
            self.sender.stdin.close()
            try:
                await asyncio.wait_for(self.sender.wait(), 3)
            except asyncio.TimeoutError:
                self.sender.kill()
                await self.sender.wait()
        self.sender = None


class Live:
    def __init__(self, lines):
        self.lines = lines
        self.janus = "ok"
        self.stream = "ok"
        self.video = {}
        self.sessions = set()
        self.watches = 0
        self.plis = 0
        self.said = []
        self.streams = set()

    @web.middleware
    async def gate(self, request, handler):
        if request.path == "/streamer/stream" and self.stream == "missing":
            return web.Response(status=404, text="no stream here")
        if request.path == "/janus/ws" and self.janus == "refuse":
            return web.Response(status=404, text="no janus here")
        if request.path != "/streamer/stream":
            return await handler(request)
        task = asyncio.current_task()
        self.streams.add(task)
        try:
            return await handler(request)
        finally:
            self.streams.discard(task)

    async def switch(self, request):
        body = await request.json()
        self.janus = body.get("janus", self.janus)
        self.stream = body.get("stream", self.stream)
        self.video = body.get("video", self.video)
        if "sending" in body:
            word = (json.dumps({"sending": bool(body["sending"]), "due": bool(body.get("due"))}) + "\n").encode()
            for session in list(self.sessions):
                if session.sender and session.sender.returncode is None:
                    session.sender.stdin.write(word)
                    await session.sender.stdin.drain()
        if body.get("kick"):
            for session in list(self.sessions):
                await session.say({"janus": "hangup", "session_id": session.id,
                                   "sender": session.handle, "reason": "kicked"})
                await session.stop_sender()
        if body.get("cut"):
            for task in list(self.streams):
                task.cancel()
        return web.json_response({})

    async def seen(self, request):
        return web.json_response({"sessions": len(self.sessions), "watches": self.watches,
                                  "plis": self.plis, "said": self.said})

    async def janus_ws(self, request):
        if self.lines:
            self.lines.janus_seen.append({"cookie": request.headers.get("Cookie", ""),
                                          "protocols": request.headers.get("Sec-WebSocket-Protocol", ""),
                                          "origin": request.headers.get("Origin", "")})
        ws = web.WebSocketResponse(protocols=("janus-protocol",))
        await ws.prepare(request)
        session = Session(ws)
        self.sessions.add(session)
        try:
            async for message in ws:
                if message.type != WSMsgType.TEXT:
                    continue
                said = json.loads(message.data)
                self.said.append(said.get("janus", ""))
                if self.janus != "silent":
                    await self.answer(session, said)
        finally:
            self.sessions.discard(session)
            await session.stop_sender()
        return ws

    async def answer(self, session, said):
        word, transaction = said.get("janus"), said.get("transaction")
        base = {"transaction": transaction}
        if word == "create":
            await session.say({"janus": "success", **base, "data": {"id": session.id}})
            return
        if said.get("session_id") != session.id:
            await session.say({"janus": "error", **base, "error": {"code": 458, "reason": "No such session"}})
            return
        base["session_id"] = session.id
        if word == "attach" and said.get("plugin") == PLUGIN:
            session.handle = secrets.randbelow(2 ** 52) + 1
            await session.say({"janus": "success", **base, "data": {"id": session.handle}})
        elif word == "keepalive":
            await session.say({"janus": "ack", **base})
        elif word in ("hangup", "detach", "destroy"):
            await session.stop_sender()
            await session.say({"janus": "success", **base})
        elif word == "message" and said.get("handle_id") == session.handle:
            await session.say({"janus": "ack", **base})
            await self.plugin_message(session, said, base)
        else:
            await session.say({"janus": "error", **base, "error": {"code": 456, "reason": "Unknown request"}})

    def event(self, session, base, data, jsep=None):
        message = {"janus": "event", **base, "sender": session.handle,
                   "plugindata": {"plugin": PLUGIN, "data": data}}
        if jsep:
            message["jsep"] = jsep
        return message

    async def plugin_message(self, session, said, base):
        request = said.get("body", {}).get("request")
        if request == "watch":
            self.watches += 1
            if self.janus == "stopped":
                await session.say(self.event(session, base, {"result": {"status": "stopped"}}))
                return
            # The sender takes a while to start; keepalives are answered meanwhile.
            await session.stop_sender()
            session.reader = asyncio.create_task(self.watch(session, base))
        elif request == "start" and session.sender and said.get("jsep", {}).get("type") == "answer":
            session.sender.stdin.write((json.dumps({"answer": said["jsep"]["sdp"]}) + "\n").encode())
            await session.sender.stdin.drain()
            await session.say(self.event(session, base, {"result": {"status": "started"}}))

    async def watch(self, session, base):
        session.sender = await asyncio.create_subprocess_exec(
            "node", str(SENDER), json.dumps(self.video), stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE)
        offer = await self.read_offer(session.sender)
        await session.say(self.event(session, base, {"result": {"status": "started"}},
                                     {"type": "offer", "sdp": offer}))
        await self.listen(session.sender)

    async def read_offer(self, sender):
        while True:
            line = await sender.stdout.readline()
            if not line:
                raise ConnectionError("the sender ended before its offer")
            said = json.loads(line)
            if "offer" in said:
                return said["offer"]

    async def listen(self, sender):
        while True:
            line = await sender.stdout.readline()
            if not line:
                return
            if "pli" in json.loads(line):
                self.plis += 1


def install(app, lines=None):
    """Adds the Janus service, its switches and its gate to the fake's application; each
    opening of /janus/ws is also recorded where kvmd_lines keeps them (GET /fake/lines)."""
    live = Live(lines)
    app.middlewares.append(live.gate)
    app.add_routes([web.get("/janus/ws", live.janus_ws), web.post("/fake/live", live.switch),
                    web.get("/fake/live", live.seen)])
    return live
