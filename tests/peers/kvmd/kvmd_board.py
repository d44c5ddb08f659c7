"""The fake kvmd's power board and Fingerbot (loaded by kvmd_peer.py; answers told at run time,
which come before these, are kvmd_told.py's).

The power board: GET /api/atx and POST /api/atx/click?button=power|power_long|reset. A click
makes the board busy, waits the press time (twice as long for power_long) and then answers 200;
a second click while one is pressing is refused with 409. A board told "ready": false presses
nothing and answers a click with kvmd's error envelope (make_json_exception of kvmd/htserver.py:
{"ok": false, "result": {"error": NAME, "error_msg": WORDS}}), by make: a PiKVM's kvmd 4.x
answers its ATX plug-in's AtxOperationError, an OperationError, with 400; the Comet's board is a
plug-in of its own whose AtxError is none, answered as a server error, 500. Each change of the board goes out on
the event line as an "atx" event. By default a press changes the power light as a real machine
would (power toggles it, power_long switches it off); told "effect": false, it never does.

The Fingerbot: POST /api/fingerbot/click?press_time=MS&angle_enum=N waits press_time and
answers {"ok": true, "result": {"result": "success"}}; GET /api/fingerbot/battery answers
{"battery": ...}. An event line opened with stream=0 (or any event line) is told
{"event_type": "fingerbot", "event": {"exist": ...}} after its opening events, unless told not to.
Only the Comet (--make comet) has a Fingerbot; a plain PiKVM's event line tells its board's state
among its own opening events (kvmd_peer.py).

Commands, each a POST with a JSON object body, answered with the state after it:
  /fake/board      {"power": bool, "hdd": bool, "busy": bool, "enabled": bool,
                    "effect": bool, "press_ms": int, "ready": bool}    any of them; a change
                    is broadcast
  /fake/fingerbot  {"exist": bool, "say": bool, "battery": any JSON value}
"""
import asyncio
import json

from aiohttp import web


def envelope(result, ok=True):
    return {"ok": ok, "result": result}


class Board:
    def __init__(self, device):
        self.device = device
        self.power = False
        self.hdd = False
        self.busy = False
        self.enabled = not device.o.no_atx
        self.effect = True
        self.ready = True
        self.press_ms = device.o.press_ms
        self.fingerbot = {"exist": True, "say": True, "battery": 80}

    def state(self):
        return {"enabled": self.enabled, "busy": self.busy,
                "leds": {"power": self.power, "hdd": self.hdd}}

    async def said(self):
        await self.device.broadcast("atx", self.state())

    # --- commands --------------------------------------------------------------------------
    async def command_board(self, request):
        order = await request.json()
        for name in ("power", "hdd", "busy", "enabled", "effect", "press_ms", "ready"):
            if name in order:
                setattr(self, name, order[name])
        await self.said()
        return web.json_response(self.state())

    async def command_fingerbot(self, request):
        self.fingerbot.update(await request.json())
        if "exist" in self.fingerbot and self.fingerbot.get("say", True) and self.device.comet():
            await self.device.broadcast("fingerbot", {"exist": self.fingerbot["exist"]})
        return web.json_response(self.fingerbot)

    # --- the board ---------------------------------------------------------------------------
    async def atx(self, request):
        return web.json_response(envelope(self.state()))

    async def click(self, request):
        button = request.query.get("button")
        if button not in ("power", "power_long", "reset"):
            return web.json_response(envelope({"error": "ValidatorError"}, False), status=400)
        if not self.ready:
            comet = self.device.comet()
            return web.json_response(envelope({"error": "AtxError" if comet else "AtxOperationError",
                                               "error_msg": "The ATX board is not ready"}, False),
                                     status=500 if comet else 400)
        if self.busy:
            return web.json_response(envelope({"error": "AtxOperationError",
                                               "error_msg": "Performing another ATX operation"},
                                              False), status=409)
        self.busy = True
        await self.said()
        await asyncio.sleep(self.press_ms / 1000 * (2 if button == "power_long" else 1))
        if self.effect and button == "power":
            self.power = not self.power
        elif self.effect and button == "power_long":
            self.power = False
        self.busy = False
        await self.said()
        return web.json_response(envelope({}))

    # --- the Fingerbot -----------------------------------------------------------------------
    async def fingerbot_click(self, request):
        await asyncio.sleep(int(request.query.get("press_time", "100")) / 1000)
        return web.json_response(envelope({"result": "success"}))

    async def fingerbot_battery(self, request):
        return web.json_response(envelope({"battery": self.fingerbot.get("battery")}))

    async def tell_new_line(self, known):
        """Tells an event line that has just opened the board's state and the Fingerbot's word."""
        for _ in range(200):
            fresh = [ws for ws in self.device.sockets if ws not in known]
            if fresh:
                for ws in fresh:
                    try:
                        await ws.send_str(json.dumps({"event_type": "atx", "event": self.state()}))
                        if self.fingerbot.get("say", True):
                            await ws.send_str(json.dumps({"event_type": "fingerbot",
                                                          "event": {"exist": self.fingerbot["exist"]}}))
                    except ConnectionError:
                        pass
                return
            await asyncio.sleep(0.01)

    @web.middleware
    async def gate(self, request, handler):
        path = request.path
        commands = {"/fake/board": self.command_board, "/fake/fingerbot": self.command_fingerbot}
        if path in commands:
            return await commands[path](request)
        own = {("GET", "/api/atx"): self.atx, ("POST", "/api/atx/click"): self.click,
               ("POST", "/api/fingerbot/click"): self.fingerbot_click,
               ("GET", "/api/fingerbot/battery"): self.fingerbot_battery}
        if (request.method, path) in own:
            return await own[(request.method, path)](request)
        if path == "/api/ws" and self.device.comet():
            asyncio.get_running_loop().create_task(self.tell_new_line(set(self.device.sockets)))
        return await handler(request)


def install(app, device):
    """Puts the board in front of the device's own handlers (after its sign-in gate)."""
    board = Board(device)
    app.middlewares.append(board.gate)
    return board
