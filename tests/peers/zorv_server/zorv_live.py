"""The live picture line of the fake Zorv server.

POST /api/v1/devices/<id>/live gives a one-use ticket {"v": 2, "ticket"}; GET of the same path is the WebSocket.
The first message must be the hello with that ticket (else "bye" "no_pass" and the line closes). The line then
sends "video", "state" and binary picture frames (a 16-byte head: codec 1 H.264 / 2 JPEG, flags bit 0 key, the
number and a time stamp, little-endian) from an H.264 clip that ffmpeg makes once, or from the JPEG pictures
beside the kvmd fake. "key_frame" makes the next picture a key picture; "control" on/off is granted and answered;
every text message the program sends is recorded (the ticket only as whether it was right).

POST /fake/live {...} changes the next lines and the ones open now:
  "codec": "h264" | "jpeg"; "fps": pictures per second (10); "gap_at": skip one number after that many pictures;
  "silent": true stops sending and answering pings; "bye": {"code", "message"} says goodbye and closes;
  "taken_by": {"by", "from"} tells an open line that somebody else took control; "refuse": a ticket refusal
  {"status", "code", "message", "retry_after"} for the next ticket ask; "v": the line form in ticket answers.
GET /fake/live/seen {"texts": [...], "pings": N, "tickets": N, "lines": N, "open": {machine id: N}}: "lines" counts the
  lines that passed the hello, "open" the lines open now per machine
"""
import asyncio
import json
import secrets
import shutil
import struct
import subprocess
import time

from aiohttp import WSMsgType, web

AUD = b"\x00\x00\x00\x01\x09"


def h264_units():
    """Access units of a small clip, each with whether it holds an IDR picture; empty without ffmpeg."""
    if not shutil.which("ffmpeg"):
        return []
    stream = subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30",
         "-frames:v", "60", "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-preset",
         "ultrafast", "-tune", "zerolatency", "-g", "30", "-bf", "0", "-x264-params", "aud=1", "-f", "h264", "-"],
        capture_output=True, check=False).stdout
    units = []
    for piece in stream.split(AUD)[1:]:
        unit = AUD + piece
        units.append((unit, b"\x00\x00\x01\x65" in unit or b"\x00\x00\x00\x01\x65" in unit))
    return units


class Live:
    def __init__(self, server):
        self.server = server
        self.tickets = {}
        self.texts = []
        self.pings = 0
        self.ticket_asks = 0
        self.plan = {"codec": "h264", "fps": 10}
        self.refuse = None
        self.open = {}
        self.lines = 0
        self._units = None

    async def units(self):
        """The clip, made once on a thread of its own: ffmpeg takes seconds on a loaded machine, and meanwhile
        every line goes on answering its pings and its texts."""
        if self._units is None:
            self._units = asyncio.ensure_future(asyncio.to_thread(h264_units))
        return await asyncio.shield(self._units)

    def routes(self):
        return [web.post("/api/v1/devices/{id}/live", self.ticket), web.get("/api/v1/devices/{id}/live", self.line),
                web.post("/fake/live", self.fake_live), web.get("/fake/live/seen", self.fake_seen)]

    async def ticket(self, request):
        self.ticket_asks += 1
        mid = request.match_info["id"]
        if self.refuse:
            refusal, self.refuse = self.refuse, None
            headers = {"Retry-After": str(refusal["retry_after"])} if "retry_after" in refusal else None
            return web.json_response({"code": refusal.get("code", "no_live"), "message": refusal.get("message", "No.")},
                                     status=refusal.get("status", 409), headers=headers)
        if mid not in self.server.machine_ids():
            return web.json_response({"code": "not_found", "message": "There is no such machine."}, status=404)
        ticket = secrets.token_urlsafe(24)
        self.tickets[ticket] = mid
        return web.json_response({"v": self.plan.get("v", 2), "ticket": ticket})

    async def line(self, request):
        ws = web.WebSocketResponse(autoping=False)
        await ws.prepare(request)
        state = {"control": False, "key": True, "number": 0, "ws": ws, "machine": request.match_info["id"],
                 "right": False}
        self.open[id(state)] = state
        sender = None
        try:
            first = await ws.receive(timeout=10)
            if first.type in (WSMsgType.CLOSING, WSMsgType.CLOSE, WSMsgType.CLOSED, WSMsgType.ERROR):
                # The line ended before its hello was read (a bye told meanwhile closes it, or
                # the program left): nobody offered a ticket, so none is refused.
                return ws
            hello = json.loads(first.data) if first.type == WSMsgType.TEXT else {}
            right = hello.get("t") == "hello" and self.tickets.pop(hello.get("ticket"), None) == request.match_info["id"]
            self.texts.append(dict(hello, ticket="<right>" if right else "<wrong>"))
            if not right:
                await ws.send_json({"t": "bye", "code": "no_pass", "message": "That ticket is not known."})
                await ws.close()
                return ws
            state["right"] = True
            self.lines += 1
            codec = self.plan.get("codec", "h264")
            await ws.send_json({"t": "video", "codec": codec, "w": 320, "h": 240})
            await ws.send_json({"t": "state", "pointer": "absolute", "state": "online", "error": {}})
            sender = asyncio.ensure_future(self.send_pictures(state))
            async for message in ws:
                if message.type == WSMsgType.PING:
                    self.pings += 1
                    if not self.plan.get("silent"):
                        await ws.pong(message.data)
                    continue
                if message.type != WSMsgType.TEXT:
                    continue
                said = json.loads(message.data)
                self.texts.append(said)
                if said.get("t") == "key_frame":
                    state["key"] = True
                elif said.get("t") == "control":
                    state["control"] = bool(said.get("on"))
                    await ws.send_json({"t": "control", "on": state["control"], "code": "", "message": ""})
        finally:
            if sender:
                sender.cancel()
            self.open.pop(id(state), None)
        return ws

    async def send_pictures(self, state):
        ws = state["ws"]
        sent = 0
        jpegs = self.server.pictures
        while not ws.closed:
            if self.plan.get("silent"):
                await asyncio.sleep(0.05)
                continue
            codec = self.plan.get("codec", "h264")
            units = await self.units() if codec == "h264" else []
            state["number"] += 1
            if self.plan.get("gap_at") and sent + 1 == self.plan["gap_at"]:
                state["number"] += 1
            if units:
                unit, key = units[sent % len(units)]
                if state["key"]:
                    key_units = [u for u in units if u[1]]
                    unit, key = key_units[0]
                    state["key"] = False
                head = struct.pack("<BBHiq", 1, 1 if key else 0, 0, state["number"], int(time.monotonic() * 1e6))
            else:
                unit = jpegs[sent % len(jpegs)]
                head = struct.pack("<BBHiq", 2, 0, 0, state["number"], int(time.monotonic() * 1e6))
            await ws.send_bytes(head + unit)
            sent += 1
            await asyncio.sleep(1 / self.plan.get("fps", 10))

    async def fake_live(self, request):
        told = await request.json()
        if "refuse" in told:
            self.refuse = told.pop("refuse")
        bye = told.pop("bye", None)
        taken = told.pop("taken_by", None)
        self.plan.update(told)
        for state in list(self.open.values()):
            ws = state["ws"]
            if taken:
                state["control"] = False
                await ws.send_json(dict({"t": "control", "on": False, "code": "taken", "message": "Taken over."}, **taken))
            if bye:
                await ws.send_json(dict({"t": "bye"}, **bye))
                await ws.close()
        return web.json_response({})

    async def fake_seen(self, request):
        open_now = {}
        for state in self.open.values():
            if state["right"] and not state["ws"].closed:
                open_now[state["machine"]] = open_now.get(state["machine"], 0) + 1
        return web.json_response({"texts": self.texts, "pings": self.pings, "tickets": self.ticket_asks,
                                  "lines": self.lines, "open": open_now})
