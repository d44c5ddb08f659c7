#!/usr/bin/env python3
"""A fake Zorv server for the tests, following the server's HTTP API.

    zorv_server.py [--host ADDRESS] [--port N] [--cert PEM --key KEY] [--password-file FILE]
                   [--code CODE] [--users N] [--machines N] [--locked]

Listens on 127.0.0.1 (or --host) on a free port (or --port) and prints that port on its first line; HTTPS with
--cert and --key. Accounts: "admin" (role admin) and, with --users 2 or more, "viewer" (role viewer); the password
of every one is the first line of --password-file (default "test"), so it never shows on a command line. With
--code every sign-in also needs that authenticator code. The display key is "zorv_" + 32 times "k".

The API, all under /api/v1/ with the session cookie "zorv_session" (every request must carry "X-ZORV: 1"):
  GET  /healthz                     {"status": "ok", "version", "api": ["v1"], "locked"}
  GET  session                      {"initialized", "authenticated", "ask_name", "user"}
  POST login {code,name,password,remember}   401 bad_password / code_required / bad_code, 429 with Retry-After
                                    after 5 wrong passwords; sets the cookie, "Max-Age" with remember
  POST logout, POST display {key}
  GET  wall, GET status, GET devices/<id>/snapshot?w=&age=   (JPEG with X-KVM-Signal, X-KVM-Still, X-KVM-Age)
                                    a snapshot is the picture the machine's screen shows now, the one its
                                    live picture line sends (JPEG pictures in turn, each machine from its
                                    own first one); with "still" each machine keeps its first picture
  POST devices/<id>/live, and the live picture line at the same path (zorv_live.py)
  POST devices/<id>/actions {action, ...}, PUT wall/order {ids}, PUT devices/<id>/view {view},
  POST devices/<id>/console, GET devices/<id>/wol, GET actions
  POST export, import/read, import     (wall files: zorv_files.py)
  GET  devices/<id>/history (the summary), devices/<id>/history?what=samples&every=900&limit=5000,
       audit?device=<id>&limit=100, devices/<id>/alert-picture/<number>
  GET/POST devices/<id>/media..., virtual media (zorv_media.py)
Refusals are {"code", "message"}; a request without a good session gets 401 "unauthorized".

Misbehaviour and records, told at run time (never recorded among the requests):
  GET  /fake/seen     {"requests": [{"verb", "path", "query", "cookie", "headers", "body"}, ...]}
  POST /fake/clear    forgets the requests seen
  POST /fake/plan     {"path": "/api/v1/wall", "times": 1, ...} misbehaves at the next requests of that path:
                      "status" with "body" (a JSON value or text) and "headers"; "foreign": a proxy's HTML page;
                      "delay_ms" before answering (alone: before the real answer); "trickle_ms" between pieces of "piece" bytes (1);
                      "chunked": without a Content-Length; "oversize": bytes of an answer; "length": a
                      Content-Length that lies (the connection closes after the body); "drop": close without
                      an answer; "endless": "chunked" or "plain" (no length, not chunked), a body written until
                      the client lets go
  GET  /fake/sent     {"bytes": N}: every byte of body the endless answers wrote so far
  POST /fake/cert     {"cert": PEM, "key": KEY}: shows that certificate from the next connection on
  POST /fake/restart  {"locked": bool}: every session ends; locked until somebody signs in
  POST /fake/state    {"machines": N, "signal": bool, "still": bool, "age": N, "api": [...], "must_enroll": bool,
                      "live": the wall's live number (1; 2 lets viewers open live pictures)}
"""
import argparse
import asyncio
import json
import pathlib
import secrets
import ssl
import sys
import time

from aiohttp import web

from zorv_live import Live
from zorv_files import Files
from zorv_media import Media

sys.dont_write_bytecode = True  # leaves no cache beside the peers
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import aio_serve  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
PICTURES = sorted((HERE.parent / "kvmd").glob("picture-*.jpg"))
KEY = "zorv_" + "k" * 32
SECRET_FIELDS = ("password", "code", "key", "passphrase")


def refusal(status, code, message, headers=None):
    return web.json_response({"code": code, "message": message}, status=status, headers=headers)


class Server:
    def __init__(self, options):
        self.o = options
        self.password = "test"
        if options.password_file:
            self.password = pathlib.Path(options.password_file).read_text().splitlines()[0]
        self.users = {"admin": {"id": "u1", "name": "admin", "role": "admin"}}
        if options.users >= 2:
            self.users["viewer"] = {"id": "u2", "name": "viewer", "role": "viewer"}
        self.sessions = {}
        self.requests = []
        self.plans = []
        self.locked = options.locked
        self.wrong = 0
        self.machines = options.machines
        self.signal = True
        self.live = 1
        self.still = False
        self.age = 0
        self.api = ["v1"]
        self.pictures = [p.read_bytes() for p in PICTURES]
        self.started = time.monotonic()
        self.live_line = None  # zorv_live's Live, set where the application is made
        self.context = None
        self.endless_sent = 0

    # --- records and plans -----------------------------------------------------------------
    def record(self, request, body):
        seen = {"at": time.monotonic(), "verb": request.method, "path": request.path, "raw": request.raw_path, "query": request.query_string,
                "cookie": request.cookies.get("zorv_session", ""),
                "headers": {k: v for k, v in request.headers.items() if k.lower() != "cookie"}, "body": ""}
        try:
            parsed = json.loads(body) if body else None
        except ValueError:
            parsed = None
        if isinstance(parsed, dict):
            # What was typed is kept only as whether it came: the records are read by tests.
            seen["body"] = {k: ("<given>" if k in SECRET_FIELDS and v else v) for k, v in parsed.items()}
        elif body:
            seen["body"] = body[:200].decode("latin-1")
        self.requests.append(seen)

    def plan_for(self, path):
        for plan in self.plans:
            if plan["path"] == path and plan.get("times", 1) > 0:
                plan["times"] = plan.get("times", 1) - 1
                if plan["times"] <= 0:
                    self.plans.remove(plan)
                return plan
        return None

    async def misbehave(self, request, plan):
        if plan.get("delay_ms"):
            await asyncio.sleep(plan["delay_ms"] / 1000)
        if plan.get("drop"):
            request.transport.close()
            raise asyncio.CancelledError()
        headers = dict(plan.get("headers", {}))
        if plan.get("endless"):
            return await self.endless(request, plan["endless"] == "chunked")
        if plan.get("foreign"):
            return web.Response(status=plan.get("status", 502), headers=headers, content_type="text/html",
                                text="<html><body>502 Bad Gateway</body></html>")
        if plan.get("oversize"):
            return web.Response(status=plan.get("status", 200), body=b"x" * plan["oversize"],
                                content_type="application/json", headers=headers)
        body = plan.get("body", {})
        data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        if plan.get("trickle_ms") or plan.get("length") or plan.get("chunked"):
            answer = web.StreamResponse(status=plan.get("status", 200), headers=headers)
            answer.content_type = "application/json"
            if plan.get("chunked"):
                answer.enable_chunked_encoding()
            else:
                answer.content_length = plan.get("length", len(data))
            await answer.prepare(request)
            piece = plan.get("piece", 1 if plan.get("trickle_ms") else 65536)
            for i in range(0, len(data), piece):
                await answer.write(data[i:i + piece])
                if plan.get("trickle_ms"):
                    await asyncio.sleep(plan["trickle_ms"] / 1000)
            if plan.get("length"):
                request.transport.close()
                raise asyncio.CancelledError()
            await answer.write_eof()
            return answer
        return web.Response(status=plan.get("status", 200), body=data, content_type="application/json",
                            headers=headers)

    async def endless(self, request, chunked):
        # Written on the connection itself: aiohttp would give a body without a length chunks.
        transport = request.transport
        transport.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                        + (b"Transfer-Encoding: chunked\r\n" if chunked else b"") + b"\r\n")
        data = b"[" + b"0," * 32767
        piece = b"%x\r\n%s\r\n" % (len(data), data) if chunked else data
        while not transport.is_closing():
            if transport.get_write_buffer_size() > 1 << 20:
                await asyncio.sleep(0.001)
                continue
            transport.write(piece)
            self.endless_sent += len(data)
        raise asyncio.CancelledError()

    async def fake_sent(self, request):
        return web.json_response({"bytes": self.endless_sent})

    @web.middleware
    async def gate(self, request, handler):
        if request.path.startswith("/fake/"):
            return await handler(request)
        # An image upload is read as it comes, by its own handler.
        streamed = request.method == "POST" and request.path.endswith("/media/upload")
        body = b"" if streamed else await request.read()
        self.record(request, body)
        request["body"] = body
        plan = self.plan_for(request.path)
        if plan is not None and set(plan) - {"path", "times", "delay_ms"}:
            return await self.misbehave(request, plan)
        if plan is not None:
            await asyncio.sleep(plan["delay_ms"] / 1000)
        if request.headers.get("X-ZORV") != "1":
            return refusal(403, "not_zorv", "This is asked only by Zorv.")
        open_paths = ("/healthz", "/api/v1/session", "/api/v1/login", "/api/v1/display", "/api/v1/logout")
        # The live picture line speaks for itself: its ticket is its pass.
        line = request.method == "GET" and request.path.endswith("/live")
        if request.path not in open_paths and not line and self.user_of(request) is None:
            return refusal(401, "unauthorized", "Sign in first.")
        return await handler(request)

    def user_of(self, request):
        session = self.sessions.get(request.cookies.get("zorv_session", ""))
        if session and session["until"] > time.time():
            return session["user"]
        return None

    def open_session(self, user, remember):
        token = secrets.token_urlsafe(32)
        lasts = 30 * 86400 if remember else 12 * 3600
        self.sessions[token] = {"user": user, "until": time.time() + lasts}
        self.locked = False
        answer = web.json_response({"user": user})
        if remember:
            answer.set_cookie("zorv_session", token, max_age=lasts, httponly=True, samesite="Strict")
        else:
            answer.set_cookie("zorv_session", token, httponly=True, samesite="Strict")
        return answer

    # --- the API ---------------------------------------------------------------------------
    async def healthz(self, request):
        return web.json_response({"status": "ok", "version": "fake 1.0", "api": self.api, "locked": self.locked})

    async def session(self, request):
        user = self.user_of(request)
        answer = {"initialized": True, "authenticated": user is not None, "ask_name": len(self.users) > 1}
        if user is not None:
            answer["user"] = user
        return web.json_response(answer)

    async def login(self, request):
        try:
            asked = json.loads(request["body"])
        except ValueError:
            return refusal(400, "bad_request", "That is not a sign-in.")
        if self.wrong >= 5:
            return refusal(429, "rate_limited", "Too many attempts.", {"Retry-After": "30"})
        name = asked.get("name") or ("admin" if len(self.users) == 1 else "")
        if not name:
            return refusal(401, "name_required", "Say who you are.")
        user = self.users.get(name)
        if user is None or asked.get("password") != self.password:
            self.wrong += 1
            return refusal(401, "bad_password", "That name or password is not right.")
        if self.o.code:
            if not asked.get("code"):
                return refusal(401, "code_required", "Type the code from your authenticator app.")
            if asked.get("code") != self.o.code:
                return refusal(401, "bad_code", "That code is not right.")
        self.wrong = 0
        return self.open_session(user, asked.get("remember") is True)

    async def display(self, request):
        try:
            asked = json.loads(request["body"])
        except ValueError:
            asked = {}
        if asked.get("key") != KEY:
            return refusal(401, "bad_key", "That display link is not known.")
        return self.open_session({"id": "t1", "name": "Display", "role": "viewer", "token": True}, True)

    async def logout(self, request):
        self.sessions.pop(request.cookies.get("zorv_session", ""), None)
        return web.json_response({})

    def machine_ids(self):
        ids = ["m%d" % (i + 1) for i in range(self.machines)]
        kept = [i for i in getattr(self, "kept_order", []) if i in ids]
        return kept + [i for i in ids if i not in kept]

    async def wall(self, request):
        devices = [{"id": mid, "name": "Machine %s" % mid[1:], "host": "10.0.0.%d" % (i % 250 + 1), "kind": "kvmd",
                    "group": "Rack %d" % (i // 10), "picture": True}
                   for i, mid in enumerate(self.machine_ids())]
        return web.json_response({"devices": devices, "interval": 1, "live": self.live})

    async def status(self, request):
        return web.json_response({mid: {"state": "online", "screen": True,
                                        "video": {"signal": self.signal, "width": 1920, "height": 1080},
                                        "atx": {"enabled": True, "power": True}}
                                  for mid in self.machine_ids()})

    async def snapshot(self, request):
        mid = request.match_info["id"]
        if mid not in self.machine_ids():
            return refusal(404, "not_found", "There is no such machine.")
        picture = self.pictures[self.on_screen(mid)]
        headers = {"X-KVM-Signal": "1" if self.signal else "0", "Cache-Control": "no-store"}
        if self.still:
            headers["X-KVM-Still"] = "1"
            headers["X-KVM-Age"] = str(self.age)
        return web.Response(body=picture, content_type="image/jpeg", headers=headers)

    def on_screen(self, mid):
        """The picture a machine's screen shows now, the one its live picture line sends (at the line's
        pace); each machine starts at a picture of its own. A still picture ("still") stays as it is."""
        first = int(mid[1:]) % len(self.pictures)
        if self.still:
            return first
        shown = int((time.monotonic() - self.started) * self.live_line.plan.get("fps", 10))
        return (first + shown) % len(self.pictures)

    async def act(self, request):
        if request.match_info["id"] not in self.machine_ids():
            return refusal(404, "not_found", "There is no such machine.")
        asked = json.loads(request["body"] or b"{}")
        if not isinstance(asked.get("action"), str):
            return refusal(400, "bad_request", "That is no action.")
        return web.json_response({"ok": True, "note": "Done: %s." % asked["action"]})

    async def order(self, request):
        ids = json.loads(request["body"] or b"{}").get("ids", [])
        known = self.machine_ids()
        kept = [i for i in ids if i in known] + [i for i in known if i not in ids]
        self.kept_order = kept
        return web.json_response({"ok": True, "ids": kept})

    async def view(self, request):
        view = json.loads(request["body"] or b"{}").get("view")
        if view not in ("health", "stills", "live"):
            return refusal(400, "bad_view", "That is no view.")
        return web.json_response({"ok": True, "amt_view": view})

    async def console(self, request):
        return web.json_response({"url": "https://10.0.0.1/console/%s" % request.match_info["id"]})

    async def wol(self, request):
        return web.json_response({"targets": [{"name": "NAS", "mac": "00:11:22:33:44:55"},
                                              {"name": "Desk", "mac": "aa-bb-cc-dd-ee-ff"}]})

    async def saved_actions(self, request):
        return web.json_response({"actions": [
            {"id": "a1", "name": "Reboot keys", "kind": "keys", "keys": "ControlLeft,AltLeft,Delete", "danger": True,
             "changed": 3},
            {"id": "a2", "name": "Greeting", "kind": "text", "enter": True, "changed": 1}]})

    async def history(self, request):
        now = int(time.time())
        since = now - 86400
        if request.query.get("what") == "samples":
            every = int(request.query.get("every", "900"))
            points = [[since + i * every, 40 + i % 5, 39 + i % 5, 41 + i % 5] for i in range(86400 // every)]
            return web.json_response({"since": since, "until": now, "every": every, "more": False,
                                      "series": [{"sensor": "CPU", "unit": "C", "points": points}]})
        return web.json_response({"since": since, "until": now, "watched": 86000, "online": 80000, "share": 0.93,
                                  "first_seen": since - 1000, "last_seen": now, "state": "online", "changes": 4,
                                  "events": 2, "sensors": ["CPU"]})

    async def audit(self, request):
        mid = request.query.get("device", "")
        now = time.time()
        return web.json_response({"more": False, "missing": None, "entries": [
            {"time": now - 60, "user": "admin", "event": "action", "action": "power_on", "note": "Done  then."},
            {"time": now - 30, "event": "alert", "name": "Machine %s" % mid[1:], "watch": "no_signal",
             "minutes": 5, "back": False, "picture": "17", "picture_at": now - 30}]})

    async def alert_picture(self, request):
        if request.match_info["number"] != "17":
            return refusal(404, "not_found", "There is no such picture.")
        return web.Response(body=self.pictures[0], content_type="image/jpeg")

    # --- what the tests tell ---------------------------------------------------------------
    async def fake_seen(self, request):
        return web.json_response({"requests": self.requests})

    async def fake_clear(self, request):
        self.requests = []
        return web.json_response({})

    async def fake_plan(self, request):
        self.plans.append(await request.json())
        return web.json_response({})

    async def fake_cert(self, request):
        told = await request.json()
        self.context.load_cert_chain(told["cert"], told["key"])
        return web.json_response({})

    async def fake_restart(self, request):
        told = await request.json()
        self.sessions.clear()
        self.locked = bool(told.get("locked"))
        return web.json_response({})

    async def fake_state(self, request):
        told = await request.json()
        for name in ("machines", "signal", "still", "age", "api", "live"):
            if name in told:
                setattr(self, name, told[name])
        if "must_enroll" in told:
            self.users["admin"]["must_enroll"] = bool(told["must_enroll"])
        return web.json_response({})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--password-file")
    parser.add_argument("--code", default="")
    parser.add_argument("--users", type=int, default=1)
    parser.add_argument("--machines", type=int, default=3)
    parser.add_argument("--locked", action="store_true")
    options = parser.parse_args()

    server = Server(options)
    server.live_line = Live(server)
    app = web.Application(middlewares=[server.gate], client_max_size=64 * 1024 * 1024)
    get, post = web.get, web.post
    app.add_routes([
        get("/healthz", server.healthz), get("/api/v1/session", server.session),
        post("/api/v1/login", server.login), post("/api/v1/logout", server.logout),
        post("/api/v1/display", server.display),
        get("/api/v1/wall", server.wall), get("/api/v1/status", server.status),
        get("/api/v1/devices/{id}/snapshot", server.snapshot),
        post("/api/v1/devices/{id}/actions", server.act), web.put("/api/v1/wall/order", server.order),
        web.put("/api/v1/devices/{id}/view", server.view), post("/api/v1/devices/{id}/console", server.console),
        get("/api/v1/devices/{id}/wol", server.wol), get("/api/v1/devices/{id}/history", server.history),
        get("/api/v1/audit", server.audit), get("/api/v1/devices/{id}/alert-picture/{number}", server.alert_picture), get("/api/v1/actions", server.saved_actions),
        get("/fake/seen", server.fake_seen), get("/fake/sent", server.fake_sent), post("/fake/clear", server.fake_clear),
        post("/fake/plan", server.fake_plan), post("/fake/cert", server.fake_cert),
        post("/fake/restart", server.fake_restart), post("/fake/state", server.fake_state),
    ] + server.live_line.routes()
        + Files(server).routes() + Media(server).routes())

    if options.cert:
        server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.context.load_cert_chain(options.cert, options.key)

    return aio_serve.run(app, options.host, options.port, server.context)


if __name__ == "__main__":
    sys.exit(main())
