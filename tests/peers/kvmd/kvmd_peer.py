#!/usr/bin/env python3
"""A fake PiKVM (kvmd) device for the tests.

    kvmd_peer.py [--host ADDRESS] [--hosts N] [--port N] [--cert PEM --key KEY] [--user NAME] [--password-file FILE]
                 [--make pikvm|comet] [--no-auth] [--still]
                 [--slow MS] [--drop] [--refuse] [--wrong] [--no-version]
                 [--asleep] [--no-signal] [--press-ms MS] [--close-ms MS] [--no-atx] [--no-switch]

Two makes of kvmd device, as their published code answers:
  --make pikvm  (the default) a PiKVM with kvmd 4.x, answering as kvmd 4.197 does: the login's token
                only in the "auth_token" cookie (64 hex digits; the body's result is empty), read from
                that cookie alone (an unknown one is refused 403, none 401); a user name outside kvmd's
                rule answered 400 (ValidatorError); "/api/info" in its legacy shape (hw.platform,
                hw.health, system.kvmd.version; with ?legacy=0 system.platform and health); the event
                line's "loop" event first, then the state events "atx", "hid", "msd", "streamer",
                "switch", "info", "hid_keymaps" and "clients"; "msd" events as the whole state first
                and after that only what changed (busy, drive, storage's parts), as kvmd's poller
                sends them. It has no /api/upgrade/*, /api/wol/*, /api/system/get_hostname or
                /api/fingerbot/* (404, "404: Not Found", before any sign-in check).
  --make comet  a GL.iNet Comet, whose kvmd (based on kvmd 3.291) adds those calls: the token in
                result.token and the cookie, also read from the query's auth_token, the event line's
                "atx_state" and "streamer_state" before "loop", each "msd" event the whole state, and
                a Fingerbot paired with it.
  --no-auth     the device's sign-in is switched off (kvmd's auth.enabled false): the login answers
                200 with an empty result and no cookie, and every call is taken without a token.
  --still       the machine's screen does not change: every snapshot is the first picture. Otherwise
                a snapshot is the picture on screen at that moment, the one a stream sent last, and
                without a stream the picture a stream would show now (the pictures in turn, 20 ms each).

Listens on 127.0.0.1 (or --host) on a free port (or --port) and prints that port on its first line; with
--hosts N it listens as N devices on one port, at --host and the N - 1 addresses after it (all of them
loopback addresses: a wall of many devices, each at an address of its own); HTTPS with
--cert and --key. The password is the first line of --password-file (default "test"), so it
never shows on a command line.

Ways to misbehave:
  --slow MS     every answer waits MS milliseconds first
  --drop        every /api request is read and the connection closed without a word
  --refuse      every login is refused (403), whatever the password
  --wrong       every /api answer is 200 with a body that is not kvmd's JSON
  --no-version  /api/upgrade/version answers 404 (a device without it)
  --asleep      the streamer sleeps: snapshots answer 503 until an event line with
                stream=1 is open
  --no-signal   the machine's screen is dark: the streamer's source is offline (its state
                says so, and a snapshot's X-UStreamer-Online header); told at run time with
                /fake/set {"no_signal": true}
  --press-ms    how long a power-board press takes (default 300)
  --close-ms MS every event line answers the viewer's close only after MS milliseconds (told at run
                time: the lines opened from then on)

HTTP API under /api: auth/check, auth/login (form user, passwd and expire; token in the "auth_token"
cookie, and with --make comet in result.token too), info, hid, hid/events/send_shortcut, hid/print, hid/set_params,
atx, atx/click?button=power|power_long|reset, switch, switch/set_active?port=N, wol/list,
wol/wake?mac=, upgrade/version, upgrade/reboot, system/get_hostname, streamer,
streamer/snapshot, fingerbot/click, fingerbot/battery (the Comet's calls: wol, upgrade, system and
fingerbot). Every /api request but auth/login wants the token (with --make comet auth/check
neither), else 401. A PiKVM's session lasts the "expire" seconds its login asked for (kvmd 4.53 and
later: a whole number of 0 or more, "0x" for hex; "0", as when it is left out, for as long as the
device runs; anything else is answered 400), counted on the device's clock in whole seconds as kvmd
counts them, and a token past its end is refused 403 and forgotten; the Comet's kvmd (3.x) takes no
such field and its sessions never end. /fake/clock moves that clock on, /fake/sessions lists the
sessions (kvmd_told.py).
/api/ws: the event WebSocket; sends the state events on opening, records every message it
receives (text as text, binary as hex). /streamer/stream: multipart MJPEG of the JPEG
pictures beside this file, boundary "boundarydonotcross".
/api/msd: the virtual drive, with its own commands (kvmd_msd.py).
/fake/seen: JSON {"requests": ["VERB target", ...], "ws": [{"text"|"binary": ...}, ...], "keyboard": [...],
"connections": N}, N the connections that carried a request but /fake/ ones;
the keyboard's record holds what the HID keyboard did, from the event line's key events, the shortcuts
(pressed in order, let go in reverse) and the printed texts: "+KeyA", "-KeyA", "=text".
The event line's ping answers and planned stream answers: kvmd_lines.py.
"/janus/ws" (Janus with the streamer plugin and a werift sender) and the live picture's
switches /fake/live: kvmd_janus.py.
/fake/answer, /fake/clear, /fake/set, /fake/expire: answers and misbehaviour told at run time
(kvmd_told.py).
"""
import argparse
import asyncio
import ipaddress
import json
import pathlib
import resource
import re
import secrets
import ssl
import sys
import time

from aiohttp import WSMsgType, web

import kvmd_board
import kvmd_janus
import kvmd_msd
from kvmd_lines import Lines
from kvmd_told import Told

HERE = pathlib.Path(__file__).resolve().parent
BOUNDARY = "boundarydonotcross"
KVMD_VERSION = "4.197"  # the kvmd a plain PiKVM answers as
COMET_VERSION = "3.291"
# The calls only the Comet's kvmd has.
COMET_CALLS = ("/api/upgrade/", "/api/wol/", "/api/system/get_hostname", "/api/fingerbot/")
# kvmd's rule for a user name (kvmd/validators/auth.py).
USER_RULE = re.compile(r"^[a-z_]([a-z0-9@._-]*[a-z0-9_-])?$")
PICTURE_SECONDS = 0.02  # how long a stream shows each picture


def envelope(result, ok=True):
    return {"ok": ok, "result": result}


def valid_expire(text):
    """A login's lifetime in seconds as kvmd 4.53 and later read it, or the ValidatorError's words
    for one it refuses."""
    name = "expiration time"
    text = str(text).strip()
    if not text:
        return f"None argument is not a valid {name}"
    try:
        value = int(text[2:], 16) if text.startswith(("0x", "0X")) else int(text)
    except ValueError:
        return f"The argument {text!r} is not a valid {name}"
    if value < 0:
        return f"The argument '{value}' must be {name} and greater or equial than 0"
    return value


class Device:
    def __init__(self, options):
        self.o = options
        self.password = "test"
        if options.password_file:
            self.password = pathlib.Path(options.password_file).read_text().splitlines()[0]
        # Session token -> the device clock's second it ends at (0: it does not end), and the
        # lifetime each login asked for.
        self.tokens = {}
        self.asked_for = {}
        self.clock_ahead = 0
        self.power = False
        self.busy = False
        self.port = 0
        self.streams_awake = 0
        self.requests = []
        self.connections = set()  # (its address, the client's) of each connection that carried a request
        self.ws_seen = []
        # What the HID keyboard did, in order: "+KeyA" pressed, "-KeyA" let go, "=text" printed.
        self.keyboard = []
        self.sockets = set()
        self.pictures = [p.read_bytes() for p in sorted(HERE.glob("picture-*.jpg"))]
        self.lines = Lines()
        self.board = None  # kvmd_board's, set by main
        self.told = None   # kvmd_told's
        self.msd = None    # kvmd_msd's
        self.started = time.monotonic()
        self.streamed = None  # (when, index) of the picture a stream sent last

    def comet(self):
        return self.o.make == "comet"

    def on_screen(self):
        """The index of the picture the machine's screen shows now."""
        if self.o.still:
            return 0
        now = time.monotonic()
        if self.streamed and now - self.streamed[0] < 4 * PICTURE_SECONDS:
            return self.streamed[1]
        return int((now - self.started) / PICTURE_SECONDS) % len(self.pictures)

    # --- helpers -------------------------------------------------------------------------
    def now_seconds(self):
        """The device's clock as kvmd's sessions count it: whole seconds of a monotonic clock."""
        return int(time.monotonic() + self.clock_ahead)

    def session_of(self, token):
        """Whether the token is a live session; one past its end is forgotten, as kvmd does."""
        if token not in self.tokens:
            return False
        ends = self.tokens[token]
        if ends > 0 and self.now_seconds() >= ends:
            del self.tokens[token]
            self.asked_for.pop(token, None)
            return False
        return True

    def authorized(self, request):
        if self.o.no_auth:
            return True
        if not self.comet():
            return self.session_of(request.cookies.get("auth_token"))
        # The query's token first, read as kvmd's web stack reads a query: "+" is a space.
        token = request.query.get("auth_token") or request.cookies.get("auth_token")
        return self.session_of(token)

    def refusal(self, request):
        """kvmd's answer to a request without a session: 403 for a token it does not know, 401 for none."""
        if not self.comet() and request.cookies.get("auth_token"):
            return web.json_response(envelope({"error": "ForbiddenError", "error_msg": "Forbidden"}, False),
                                     status=403)
        return web.json_response(envelope({"error": "UnauthorizedError", "error_msg": "Unauthorized"}, False),
                                 status=401)

    def atx_state(self):
        return {"enabled": not self.o.no_atx, "busy": self.busy,
                "leds": {"power": self.power, "hdd": False}}

    def streamer_online(self):
        return not self.o.asleep or self.streams_awake > 0

    def streamer_state(self):
        return {"streamer": {"source": {"online": not self.o.no_signal,
                                        "resolution": {"width": 1920, "height": 1080}}},
                "features": {"h264": False}}

    async def broadcast(self, event_type, event):
        message = json.dumps({"event_type": event_type, "event": event})
        for ws in list(self.sockets):
            try:
                await ws.send_str(message)
            except ConnectionError:
                pass

    # --- the middleware of misbehaviour and sign-in --------------------------------------
    @web.middleware
    async def gate(self, request, handler):
        if not request.path.startswith("/fake/"):
            self.requests.append(f"{request.method} {request.path_qs}")
            if request.transport is not None:
                self.connections.add((request.transport.get_extra_info("sockname"),
                                      request.transport.get_extra_info("peername")))
        if request.path.startswith("/fake/"):
            return await handler(request)
        if self.o.slow:
            await asyncio.sleep(self.o.slow / 1000)
        if self.o.drop and request.path.startswith("/api"):
            await request.read()
            request.transport.close()
            raise ConnectionResetError
        if self.o.wrong and request.path.startswith("/api") and request.path != "/api/ws":
            return web.Response(text="<html>not kvmd</html>", content_type="text/html")
        told = self.told.answers.get(request.path) if self.told else None
        if told and "status" in told:
            return await handler(request)  # what answers in kvmd's place, before its sign-in
        if not self.comet() and request.path.startswith(COMET_CALLS):
            raise web.HTTPNotFound()  # no such route: aiohttp's own "404: Not Found", before any sign-in
        free = request.path == "/api/auth/login" or (self.comet() and request.path == "/api/auth/check")
        if not free and not self.authorized(request):
            return self.refusal(request)
        return await handler(request)

    # --- sign-in ---------------------------------------------------------------------------
    async def check(self, request):
        if not self.authorized(request):
            return self.refusal(request)
        return web.json_response(envelope({}))

    async def login(self, request):
        form = await request.post()
        if self.comet():
            return self.comet_login(form)
        if self.o.no_auth:
            return web.json_response(envelope({}))
        user = form.get("user", "").strip()
        if not USER_RULE.match(user) or len(user) > 128:
            return web.json_response(envelope({
                "error": "ValidatorError",
                "error_msg": f"The argument {user!r} is not a valid username characters"}, False), status=400)
        # kvmd reads the lifetime before it looks at the password (kvmd/validators/auth.py's
        # valid_expire over valid_number: stripped, not empty, a whole number, at least 0).
        expire = valid_expire(form.get("expire", "0"))
        if isinstance(expire, str):
            return web.json_response(envelope({"error": "ValidatorError", "error_msg": expire}, False), status=400)
        if self.o.refuse or user != self.o.user or form.get("passwd") != self.password:
            return web.json_response(envelope({"error": "ForbiddenError", "error_msg": "Forbidden"}, False),
                                     status=403)
        token = secrets.token_hex(32)
        self.tokens[token] = self.now_seconds() + expire if expire > 0 else 0
        self.asked_for[token] = expire
        answer = web.json_response(envelope({}))
        answer.set_cookie("auth_token", token, httponly=True, samesite="Strict")
        return answer

    def comet_login(self, form):
        if self.o.no_auth:
            return web.json_response(envelope({}))
        if self.o.refuse or form.get("user") != self.o.user or form.get("passwd") != self.password:
            return web.json_response(envelope({"error": "ForbiddenError"}, False), status=403)
        # Tokens hold "+" and "/", as base64 tokens do, so that one sent unescaped is caught.
        token = secrets.token_hex(12) + "+" + secrets.token_hex(12) + "/" + secrets.token_hex(8)
        self.tokens[token] = 0  # kvmd 3.x has no lifetime for a session: a field "expire" goes unread
        answer = web.json_response(envelope({"token": token}))
        # Written as RFC 6265 allows ("+" and "/" are cookie octets); Python's cookie writer
        # would put the value in quotes.
        answer.headers.add("Set-Cookie", f"auth_token={token}; HttpOnly; Path=/")
        return answer

    # --- state -----------------------------------------------------------------------------
    async def info(self, request):
        if self.comet():
            return web.json_response(envelope({
                "hw": {"platform": {"model": "v4plus"}, "health": {"temp": {"cpu": 47.5}}},
                "system": {"kvmd": {"version": COMET_VERSION}}}))
        return web.json_response(envelope(self.info_state(request.query.get("legacy", "1") not in ("0", "false"))))

    def info_state(self, legacy=True):
        platform = {"type": "rpi", "base": "Raspberry Pi 4 Model B Rev 1.5", "serial": "10000000ABCDEF01",
                    "model": "v4plus", "video": "hdmi", "board": "rpi4"}
        health = {"temp": {"cpu": 47.5}, "cpu": {"percent": 3}, "mem": {"percent": 20, "total": 4000000000,
                  "available": 3200000000}, "throttling": None}
        system = {"kvmd": {"version": KVMD_VERSION}, "streamer": {"app": "ustreamer", "version": "6.36",
                  "features": {"H264": True}},
                  "kernel": {"system": "Linux", "release": "6.6.45-1-rpi", "version": "#1 SMP", "machine": "aarch64"}}
        state = {"auth": {"enabled": not self.o.no_auth}, "extras": {}, "fan": None, "meta": {"server": {"host": ""}},
                 "node": {}, "uptime": {}}
        if legacy:
            state.update(hw={"health": health, "platform": platform}, system=system)
        else:
            state.update(health=health, system=dict(system, platform=platform))
        return state

    def hid_state(self):
        return {"online": True, "busy": False, "keyboard": {"online": True, "leds": {}, "outputs": {}},
                "mouse": {"online": True, "absolute": True, "outputs": {}}, "jiggler": {"active": False}}

    async def hid(self, request):
        return web.json_response(envelope(self.hid_state()))

    async def hid_done(self, request):
        await request.read()
        return web.json_response(envelope({}))

    async def shortcut(self, request):
        await request.read()
        keys = [key for key in request.query.get("keys", "").split(",") if key]
        # kvmd presses the keys in the order given, then lets them go the other way round.
        self.keyboard += ["+" + key for key in keys] + ["-" + key for key in reversed(keys)]
        return web.json_response(envelope({}))

    async def print_text(self, request):
        self.keyboard.append("=" + (await request.read()).decode("utf-8", "replace"))
        return web.json_response(envelope({}))

    def key_heard(self, data):
        # The event line's key event: 1, then 1 for a press or 0 for a release, then the key's name.
        if len(data) > 2 and data[0] == 1:
            self.keyboard.append(("+" if data[1] else "-") + data[2:].decode("ascii", "replace"))

    async def atx(self, request):
        return web.json_response(envelope(self.atx_state()))

    async def atx_click(self, request):
        button = request.query.get("button")
        if button not in ("power", "power_long", "reset"):
            return web.json_response(envelope({"error": "ValidatorError"}, False), status=400)
        if self.busy:
            return web.json_response(envelope({"error": "AtxOperationError"}, False), status=409)
        self.busy = True
        await self.broadcast("atx_state", self.atx_state())
        await asyncio.sleep(self.o.press_ms / 1000 * (2 if button == "power_long" else 1))
        if button == "power":
            self.power = not self.power
        elif button == "power_long":
            self.power = False
        self.busy = False
        await self.broadcast("atx_state", self.atx_state())
        return web.json_response(envelope({}))

    async def switch(self, request):
        if self.o.no_switch:
            return web.json_response(envelope({"model": {"ports": []}, "summary": {"active_port": -1}}))
        return web.json_response(envelope({
            "model": {"ports": [{"name": "Server A"}, {"name": "Server B"}]},
            "video": {"links": [True, False]},
            "summary": {"active_port": self.port}}))

    async def switch_set(self, request):
        port = request.query.get("port", "")
        if not port.isdigit() or int(port) > 1:
            return web.json_response(envelope({"error": "ValidatorError"}, False), status=400)
        self.port = int(port)
        return web.json_response(envelope({}))

    async def wol_list(self, request):
        return web.json_response(envelope({"devices": [
            {"mac": "AA-BB-CC-DD-EE-0F", "ip": "10.0.0.7"},
            {"mac": "01:02:03:04:05:06", "name": "desk"}]}))

    async def wol_wake(self, request):
        return web.json_response(envelope({}))

    async def version(self, request):
        if self.o.no_version:
            return web.json_response(envelope({"error": "HttpError"}, False), status=404)
        return web.json_response(envelope({"model": "v4plus", "version": "3.291"}))

    async def hostname(self, request):
        return web.json_response(envelope({"hostname": "pikvm.test"}))

    async def streamer(self, request):
        return web.json_response(envelope(self.streamer_state()))

    async def snapshot(self, request):
        if not self.streamer_online():
            return web.json_response(envelope({"error": "UnavailableError"}, False), status=503)
        return web.Response(body=self.pictures[self.on_screen()], content_type="image/jpeg",
                            headers={"X-UStreamer-Online": "false" if self.o.no_signal else "true"})

    async def fingerbot_click(self, request):
        await asyncio.sleep(int(request.query.get("press_time", "100")) / 1000)
        return web.json_response(envelope({}))

    async def fingerbot_battery(self, request):
        return web.json_response(envelope({"battery": 80}))

    # --- lines -----------------------------------------------------------------------------
    async def events(self, request):
        late_close = self.o.close_ms
        ws = web.WebSocketResponse(autoclose=not late_close)
        await ws.prepare(request)
        woke = request.query.get("stream") == "1"
        self.streams_awake += woke
        self.sockets.add(ws)
        try:
            await self.opening_events(ws)
            async for message in ws:
                if message.type == WSMsgType.TEXT:
                    self.ws_seen.append({"text": message.data})
                elif message.type == WSMsgType.BINARY:
                    self.ws_seen.append({"binary": message.data.hex()})
                    self.key_heard(message.data)
                await self.lines.heard(request, ws, message)
            if late_close and not ws.closed:
                await asyncio.sleep(late_close / 1000)
                await ws.close()
        finally:
            self.sockets.discard(ws)
            self.streams_awake -= woke
        return ws

    async def opening_events(self, ws):
        def event(event_type, body):
            return ws.send_str(json.dumps({"event_type": event_type, "event": body}))
        if self.comet():
            await event("atx_state", self.atx_state())
            await event("streamer_state", self.streamer_state())
            await event("loop", {})
            return
        major, minor = KVMD_VERSION.split(".")
        await event("loop", {"version": {"major": int(major), "minor": int(minor)}})
        await event("gpio", {"model": {"scheme": {"inputs": {}, "outputs": {}}, "view": {}}, "state": {}})
        await event("hid", self.hid_state())
        await event("atx", self.board.state())
        await event("msd", self.msd.state())
        await event("streamer", self.streamer_state())
        await event("ocr", {"enabled": False})
        await event("info", self.info_state())
        await event("switch", {"model": {"ports": []}, "summary": {"active_port": self.port}})
        await event("hid_keymaps", {"keymaps": {"default": "en-us", "available": ["en-us"]}})
        await event("clients", {"count": self.streams_awake})

    async def stream(self, request):
        if not self.authorized(request):
            return web.json_response(envelope({"error": "UnauthorizedError"}, False), status=401)
        answer = web.StreamResponse(headers={
            "Content-Type": f"multipart/x-mixed-replace;boundary={BOUNDARY}",
            "X-UStreamer-Online": "true"})
        await answer.prepare(request)
        count = int(request.query.get("count", "0")) or None
        sent = 0
        try:
            while count is None or sent < count:
                picture = self.pictures[sent % len(self.pictures)]
                self.streamed = (time.monotonic(), sent % len(self.pictures))
                await answer.write(
                    f"--{BOUNDARY}\r\nContent-Type: image/jpeg\r\nContent-Length: {len(picture)}\r\n"
                    f"X-Timestamp: {sent}.0\r\n\r\n".encode() + picture + b"\r\n")
                sent += 1
                await asyncio.sleep(PICTURE_SECONDS)
            await answer.write(f"--{BOUNDARY}--\r\n".encode())
        except ConnectionError:
            pass  # the viewer went away
        return answer

    async def seen(self, request):
        return web.json_response({"requests": self.requests, "ws": self.ws_seen, "keyboard": self.keyboard,
                                  "connections": len(self.connections)})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--hosts", type=int, default=1)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password-file")
    parser.add_argument("--make", choices=("pikvm", "comet"), default="pikvm")
    parser.add_argument("--no-auth", action="store_true")
    parser.add_argument("--still", action="store_true")
    parser.add_argument("--slow", type=int, default=0)
    parser.add_argument("--drop", action="store_true")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--wrong", action="store_true")
    parser.add_argument("--no-version", action="store_true")
    parser.add_argument("--asleep", action="store_true")
    parser.add_argument("--no-signal", action="store_true")
    parser.add_argument("--press-ms", type=int, default=300)
    parser.add_argument("--close-ms", type=int, default=0)
    parser.add_argument("--no-atx", action="store_true")
    parser.add_argument("--no-switch", action="store_true")
    options = parser.parse_args()
    if options.hosts > 1:
        # A socket per address, and the devices' connections beside them.
        _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))

    device = Device(options)
    told = Told(device)
    device.told = told
    app = web.Application(middlewares=[device.gate, told.middleware])
    app.add_routes(told.routes())
    get, post = web.get, web.post
    app.add_routes([
        get("/api/auth/check", device.check), post("/api/auth/login", device.login),
        get("/api/info", device.info), get("/api/hid", device.hid),
        post("/api/hid/events/send_shortcut", device.shortcut), post("/api/hid/print", device.print_text),
        post("/api/hid/set_params", device.hid_done),
        get("/api/atx", device.atx), post("/api/atx/click", device.atx_click),
        get("/api/switch", device.switch), post("/api/switch/set_active", device.switch_set),
        get("/api/wol/list", device.wol_list), post("/api/wol/wake", device.wol_wake),
        get("/api/upgrade/version", device.version), post("/api/upgrade/reboot", device.hid_done),
        get("/api/system/get_hostname", device.hostname),
        get("/api/streamer", device.streamer), get("/api/streamer/snapshot", device.snapshot),
        post("/api/fingerbot/click", device.fingerbot_click),
        get("/api/fingerbot/battery", device.fingerbot_battery),
        get("/api/ws", device.events), get("/streamer/stream", device.lines.stream(device.stream)),
        get("/fake/seen", device.seen),
    ] + [route for route in device.lines.routes() if route.path != "/janus/ws"])
    device.board = kvmd_board.install(app, device)
    kvmd_janus.install(app, device.lines)  # the whole Janus service in place of the lines' bare one
    device.msd = kvmd_msd.Msd(device)
    app.add_routes(device.msd.routes())

    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        # As the device's nginx does: HTTP/1.1 is chosen for a client that offers it by ALPN.
        context.set_alpn_protocols(["http/1.1"])

    async def serve():
        runner = web.AppRunner(app, access_log=None)
        await runner.setup()
        site = web.TCPSite(runner, options.host, options.port, ssl_context=context)
        await site.start()
        port = site._server.sockets[0].getsockname()[1]
        first = ipaddress.ip_address(options.host)
        for step in range(1, options.hosts):
            host = first + step
            if not host.is_loopback:
                raise SystemExit(f"{host} is no loopback address")
            await web.TCPSite(runner, str(host), port, ssl_context=context).start()
        print(port, flush=True)
        await asyncio.Event().wait()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
