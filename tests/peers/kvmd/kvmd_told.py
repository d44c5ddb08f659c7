"""Answers the fake PiKVM gives on the test's word, at run time.

POST /fake/answer {"path": P, ...}: the next requests of path P (its path without the
query) get the answer told, "times" times (default: until cleared), instead of the
device's own. Fields, all optional:
  "status"       the HTTP status; absent: the device answers as ever (after the delay)
  "json"         a JSON body (any value); "text" a text body; "base64" a byte body
  "content_type" the Content-Type (default application/json for "json", else none at all)
  "headers"      more answer headers, name to value
  "delay_ms"     wait this long first
  "times"        how many requests it serves before it is dropped
  "unread"       answer before reading any of the request's body, as kvmd's own sign-in gate
                 does (its web server then reads the rest for a while before closing)
POST /fake/clear: drops every told answer.
POST /fake/set {"refuse": true, "slow": 200, "password": "x", ...}: changes the options the
peer was started with (the names of its command-line options, "-" written "_").
POST /fake/expire: forgets every session token the device gave.
POST /fake/token {"token": T}: the device takes T as a session token it gave (for told logins).
POST /fake/clock {"ahead": S}: the device's clock, by which sessions end, moves on S seconds.
GET /fake/sessions: {"sessions": [{"expire": E, "left": L}, ...]}, the live sessions in the order
they were given: the lifetime each login asked for, and the seconds it has left (null: no end).
"""
import asyncio
import base64
import json

from aiohttp import web


class Untyped(web.Response):
    """An answer without a Content-Type header, which aiohttp would otherwise add."""

    async def _prepare_headers(self):
        await super()._prepare_headers()
        self._headers.pop("Content-Type", None)


class Told:
    def __init__(self, device):
        self.device = device
        self.answers = {}

    @web.middleware
    async def middleware(self, request, handler):
        told = self.answers.get(request.path)
        if told is None or request.path.startswith("/fake/"):
            return await handler(request)
        if "times" in told:
            told["times"] -= 1
            if told["times"] <= 0:
                del self.answers[request.path]
        if told.get("delay_ms"):
            await asyncio.sleep(told["delay_ms"] / 1000)
        if "status" not in told:
            return await handler(request)
        if not told.get("unread"):
            await request.read()
        headers = dict(told.get("headers", {}))
        if "json" in told:
            body = json.dumps(told["json"]).encode()
            headers.setdefault("Content-Type", told.get("content_type", "application/json"))
        elif "text" in told:
            body = told["text"].encode()
        else:
            body = base64.b64decode(told.get("base64", ""))
        if "content_type" in told:
            headers["Content-Type"] = told["content_type"]
        typed = "Content-Type" in headers
        return (web.Response if typed else Untyped)(status=told["status"], body=body, headers=headers)

    async def answer(self, request):
        told = await request.json()
        self.answers[told.pop("path")] = told
        return web.json_response({})

    async def clear(self, request):
        self.answers.clear()
        return web.json_response({})

    async def set(self, request):
        for name, value in (await request.json()).items():
            if name == "password":
                self.device.password = value
            else:
                setattr(self.device.o, name, value)
        return web.json_response({})

    async def expire(self, request):
        self.device.tokens.clear()
        return web.json_response({})

    async def token(self, request):
        self.device.tokens[(await request.json())["token"]] = 0
        return web.json_response({})

    async def clock(self, request):
        self.device.clock_ahead += int((await request.json())["ahead"])
        return web.json_response({})

    async def sessions(self, request):
        device = self.device
        live = [token for token in list(device.tokens) if device.session_of(token)]
        now = device.now_seconds()
        return web.json_response({"sessions": [
            {"expire": device.asked_for.get(token, 0),
             "left": device.tokens[token] - now if device.tokens[token] > 0 else None} for token in live]})

    def routes(self):
        return [web.post("/fake/answer", self.answer), web.post("/fake/clear", self.clear),
                web.post("/fake/set", self.set), web.post("/fake/expire", self.expire),
                web.post("/fake/token", self.token), web.post("/fake/clock", self.clock),
                web.get("/fake/sessions", self.sessions)]
