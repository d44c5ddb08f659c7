"""The fake JetKVM's signalling WebSocket, "/webrtc/signaling/client".

The upgrade wants the session cookie as "/device" does (else 401), or is answered with the
HTTP status told as "line" (see jetkvm_peer.py). Once open, the device first sends
{"type": "device-metadata", "data": {"deviceVersion": VERSION}} (--version, default "0.4.8").
Every text message it receives is recorded; GET /fake/signalling answers
{"lines": lines opened so far, "open": lines open now, "said": the messages received, in order}.
"""
from aiohttp import WSMsgType, web


def add_options(parser):
    parser.add_argument("--version", default="0.4.8")


class Signalling:
    def __init__(self, device):
        self.device = device
        self.lines = 0
        self.open = set()
        self.said = []

    def forget(self):
        self.lines = 0
        self.said = []

    def routes(self):
        return [web.get("/webrtc/signaling/client", self.line), web.get("/fake/signalling", self.seen)]

    async def seen(self, request):
        return web.json_response({"lines": self.lines, "open": len(self.open), "said": self.said})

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
            await ws.send_json({"type": "device-metadata", "data": {"deviceVersion": self.device.o.version}})
            async for message in ws:
                if message.type == WSMsgType.TEXT:
                    self.said.append(message.data)
        finally:
            self.open.discard(ws)
        return ws
