"""The console, Janus and picture-stream side of the fake kvmd (see kvmd_peer.py).

/api/ws: every "ping" text is answered with a "pong" event, unless the line was opened with
the query item quiet=1 (then the device stays silent, as a hung kvmd does). With deaf=1 the
device stops reading the line once it took one message, so a close is never answered.
/janus/ws: a WebSocket that takes the sub-protocol "janus-protocol" only; records the
cookie and the protocols each opening asked for.
/streamer/stream: kvmd_peer's endless stream, unless a test told it otherwise with
POST /fake/lines/stream and a JSON plan (applies to every later stream request):
    {"status": 200, "type": "<Content-Type>", "body": "<text of a non-200 answer>",
     "pictures": N, "size": bytes, "length": "<Content-Length text of the first part>",
     "raw": "<latin-1 text written after the head>", "then": "end" | "hang" | "close" | "finish"}
POST /fake/lines/stream with an empty body (or {}) goes back to the ordinary stream.
GET /fake/lines: {"janus": [{"cookie": ..., "protocols": ...}], "streams": N}.
"""
import asyncio
import json

from aiohttp import WSMsgType, web

BOUNDARY = "boundarydonotcross"


class Lines:
    def __init__(self):
        self.janus_seen = []
        self.streams = 0
        self.plan = None

    # --- /api/ws: called with each message the event line receives -----------------------
    async def heard(self, request, ws, message):
        if request.query.get("deaf") == "1":
            request.transport.pause_reading()
        if request.query.get("quiet") == "1" or message.type != WSMsgType.TEXT:
            return
        try:
            event = json.loads(message.data)
        except ValueError:
            return
        if isinstance(event, dict) and event.get("event_type") == "ping":
            await ws.send_str(json.dumps({"event_type": "pong", "event": {}}))

    # --- /janus/ws ----------------------------------------------------------------------------
    async def janus(self, request):
        self.janus_seen.append({"cookie": request.headers.get("Cookie", ""),
                           "protocols": request.headers.get("Sec-WebSocket-Protocol", ""),
                           "origin": request.headers.get("Origin", "")})
        ws = web.WebSocketResponse(protocols=("janus-protocol",))
        await ws.prepare(request)
        async for message in ws:
            if message.type == WSMsgType.TEXT:
                await ws.send_str(json.dumps({"janus": "ack"}))
        return ws

    # --- /streamer/stream -----------------------------------------------------------------
    def stream(self, ordinary):
        async def handler(request):
            self.streams += 1
            if self.plan is None:
                return await ordinary(request)
            return await self.planned(request, self.plan)
        return handler

    async def planned(self, request, plan):
        status = plan.get("status", 200)
        kind = plan.get("type", f"multipart/x-mixed-replace;boundary={BOUNDARY}")
        if status != 200:
            return web.Response(status=status, text=plan.get("body", ""), content_type="application/json")
        answer = web.StreamResponse(headers={"Content-Type": kind})
        await answer.prepare(request)
        try:
            chunk = plan.get("raw", "").encode("latin-1")
            size = plan.get("size", 8)
            length = plan.get("length")
            for i in range(plan.get("pictures", 0)):
                picture = b"\xff\xd8" + bytes([i % 256]) * max(size - 4, 0) + b"\xff\xd9"
                told = length if (length is not None and i == 0) else str(len(picture))
                chunk += (f"--{BOUNDARY}\r\nContent-Type: image/jpeg\r\nContent-Length: {told}\r\n\r\n"
                          .encode() + picture + b"\r\n")
            await answer.write(chunk)
            then = plan.get("then", "hang")
            if then == "end":
                await answer.write(f"--{BOUNDARY}--\r\n".encode())
            elif then == "close":
                request.transport.close()
            elif then == "finish":
                pass  # the answer ends as HTTP answers end, without the stream's closing delimiter
            else:
                await asyncio.sleep(3600)
        except (ConnectionError, asyncio.CancelledError):
            pass
        return answer

    async def set_plan(self, request):
        text = await request.text()
        self.plan = (json.loads(text) if text.strip() else None) or None
        return web.json_response({})

    async def seen(self, request):
        return web.json_response({"janus": self.janus_seen, "streams": self.streams})

    def routes(self):
        return [web.get("/janus/ws", self.janus), web.get("/fake/lines", self.seen),
                web.post("/fake/lines/stream", self.set_plan)]
