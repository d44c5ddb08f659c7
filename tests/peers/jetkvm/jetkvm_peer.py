#!/usr/bin/env python3
"""A fake JetKVM: its HTTP side, its local sign-in and its signalling line.

It answers as the JetKVM firmware (github jetkvm/kvm) does: by default as 0.4.8, which answers
getLocalVersion and the "hidrpc" handshake; told "version": "0.4.7" (jetkvm_signalling.py) as
0.4.7, which knows no getLocalVersion, and "hid": "nohid" as a firmware that opens "hidrpc" and
never answers on it. One local session, as the firmware's LocalAuthToken: every sign-in ends
the one before, whether the program's or the JetKVM's own page's.

    jetkvm_peer.py [--host ADDRESS] [--port N] [--cert PEM --key KEY]
                   [--device-id ID] [--password-file FILE] [--no-password] [--not-set-up]
                   [--storage FOLDER]

Listens on 127.0.0.1 (or --host) on a free port (or --port) and prints that port on its first
line; HTTPS with --cert and --key, as a JetKVM whose TLS was turned on. The password is the
first line of --password-file (default "test"), so it never shows on a command line.

The device's paths, as it answers them:
  GET  /device/status      200 {"isSetup": true}, or false with --not-set-up (nobody chose how
                           the device is signed in to yet); no sign-in needed
  POST /auth/login-local   JSON {"password": ...}: 200 {"message": "Login successful"} with
                           the session in the HttpOnly cookie "authToken" (a UUID); the JetKVM
                           keeps ONE local session, so every sign-in (the program's or its own
                           page's) ends the one before, as the firmware's LocalAuthToken does; a wrong password (or
                           any password while not set up) 401 {"error": "Invalid password"}; a
                           body that is no such JSON 400 {"error": "Invalid request"}; with
                           --no-password 400 {"error": "Login is disabled in noPassword mode"}
  GET  /device             {"authMode": "password" | "noPassword", "deviceId": ...,
                           "loopbackOnly": false}; wants the cookie unless --no-password,
                           else 401 {"error": "Unauthorized"}
  POST /auth/logout        ends the session (cookie cleared)
  GET  /webrtc/signaling/client   the signalling WebSocket (jetkvm_signalling.py); wants the
                           cookie as /device does, else the upgrade is answered 401
  POST /storage/upload?uploadId=ID   the body of an upload that startStorageFileUpload opened on
                           the session's "rpc" (ID is its "dataChannel"): written from the bytes
                           the upload had already into the file's ".incomplete" part in the
                           storage folder (runs of zero bytes are skipped, so the file is sparse);
                           once the file has its whole size the part becomes the file. 200
                           {"message": "Upload completed"}; an ID that was not opened 404
                           {"error": "Upload not found"}; wants the cookie as /device does
POST /fake/upload {"filename", "size"} opens an upload as startStorageFileUpload would and
answers it with its "id" (for a client other than the session, such as curl).
GET /fake/storage: {"folder": the storage folder (--storage, else a folder of its own made on
first use and removed at the end), "uploads": one {"filename", "received", "sha256", "whole"} per upload body taken (whole: it
was not cut short), in order}.
Everything else: 404 {"error": "Not Found"}. Every request is recorded, "/log" answers the list
("VERB target" each), as the HTTP(S) peer's does.

Told at run time, POST /fake/set with a JSON object whose members are kept until set again:
  "login": "ok"            sign-ins answer as above (the default)
           "too_many"      every sign-in is answered 429, with "Retry-After" when
                           "retry_after" (a text) is set
           "two_cookies"   a right password is answered 200 with two "authToken" cookies
           "no_cookie"     a right password is answered 200 without a cookie
           "endless"       a body that never ends (chunked), as a hostile device would
           "huge"          a head saying 100 MB of body, then the body as it goes
           "silent"        the head of an answer and then nothing
           "redirect"      302 to "/"
  "device_id": ID          another JetKVM answers from now on
  "no_password": bool, "set_up": bool   as the options
  "status": N              "/device/status" answers HTTP N (200 as above); "silent": the head
                           of an answer and then nothing
  "device": N              "/device" answers HTTP N with an empty object (200 as above);
                           "endless" or "huge" as for "login"
  "line": N                the signalling upgrade is answered HTTP N (0: as above)
  "upload": N              "/storage/upload" answers HTTP N at once, reading none of the body
                           (0: as above)
  "expire": true           every session ends (once; not kept)
  "forget": true           the record of requests and of the signalling is emptied and the
                           WebRTC session ended (once)
"""
import argparse
import asyncio
import hashlib
import json
import pathlib
import ssl
import sys
import tempfile
import uuid

sys.dont_write_bytecode = True  # leaves no cache beside the peers
from aiohttp import web  # noqa: E402

import jetkvm_signalling  # noqa: E402

sys.dont_write_bytecode = True  # leaves no cache beside the peers
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import aio_serve  # noqa: E402


class Device:
    def __init__(self, options):
        self.o = options
        self.token = ""  # the one local session, replaced at every sign-in (as its authToken)
        self.seen = []
        self.told = {"login": "ok", "retry_after": None, "device_id": options.device_id,
                     "no_password": options.no_password, "set_up": not options.not_set_up,
                     "status": 200, "device": 200, "line": 0, "upload": 0}
        self.given_folder = options.storage
        self.own_folder = None  # made on first use when no folder was given, removed at the end
        self.uploads = {}   # upload id: {"filename", "size", "at"}, as the session opened them
        self.received = []  # what each upload body brought
        self.signalling = jetkvm_signalling.Signalling(self)

    def session(self, request):
        token = request.cookies.get("authToken")
        return token if token and token == self.token else None

    def signed_in(self, request):
        return self.told["no_password"] or self.session(request) is not None

    @web.middleware
    async def gate(self, request, handler):
        if request.path == "/log":
            return web.json_response(list(self.seen))
        if not request.path.startswith("/fake/"):
            self.seen.append(f"{request.method} {request.path_qs}")
        return await handler(request)

    async def hostile(self, request, how):
        """An answer that never ends ("endless", "huge") or whose body never comes ("silent")."""
        answer = web.StreamResponse(status=200, headers={"Content-Type": "application/json"})
        if how == "endless":
            answer.enable_chunked_encoding()
        else:
            answer.content_length = 100 << 20 if how == "huge" else 100
        await answer.prepare(request)
        if how == "silent":
            await asyncio.sleep(3600)
        piece = b" " * 65536
        try:
            while True:
                await answer.write(piece)
        except (ConnectionError, RuntimeError):
            pass
        return answer

    async def status(self, request):
        if isinstance(self.told["status"], str):
            return await self.hostile(request, self.told["status"])
        if self.told["status"] != 200:
            return web.json_response({"error": "Broken"}, status=self.told["status"])
        return web.json_response({"isSetup": self.told["set_up"]})

    async def login(self, request):
        if self.told["no_password"]:
            return web.json_response({"error": "Login is disabled in noPassword mode"}, status=400)
        if self.told["login"] in ("endless", "huge", "silent"):
            return await self.hostile(request, self.told["login"])
        if self.told["login"] == "redirect":
            raise web.HTTPFound("/")
        if self.told["login"] == "too_many":
            headers = {}
            if self.told["retry_after"] is not None:
                headers["Retry-After"] = self.told["retry_after"]
            return web.json_response({"error": "Too many attempts"}, status=429, headers=headers)
        try:
            password = json.loads(await request.text())["password"]
        except (ValueError, KeyError, TypeError):
            return web.json_response({"error": "Invalid request"}, status=400)
        if not self.told["set_up"] or not isinstance(password, str) or password != self.o.password:
            return web.json_response({"error": "Invalid password"}, status=401)
        answer = web.json_response({"message": "Login successful"})
        if self.told["login"] == "no_cookie":
            return answer
        # A JetKVM keeps one session: this sign-in signs out whoever signed in before.
        token = str(uuid.uuid4())
        self.token = token
        answer.headers.add("Set-Cookie", f"authToken={token}; Path=/; Max-Age=604800; HttpOnly")
        if self.told["login"] == "two_cookies":
            answer.headers.add("Set-Cookie", f"authToken={uuid.uuid4()}; Path=/; HttpOnly")
        return answer

    async def device(self, request):
        if not self.signed_in(request):
            return web.json_response({"error": "Unauthorized"}, status=401)
        if isinstance(self.told["device"], str):
            return await self.hostile(request, self.told["device"])
        if self.told["device"] != 200:
            return web.json_response({}, status=self.told["device"])
        mode = "noPassword" if self.told["no_password"] else "password"
        return web.json_response({"authMode": mode, "deviceId": self.told["device_id"], "loopbackOnly": False})

    @property
    def folder(self):
        if self.given_folder:
            return pathlib.Path(self.given_folder)
        if self.own_folder is None:
            self.own_folder = tempfile.TemporaryDirectory(prefix="fake-jetkvm-")
        return pathlib.Path(self.own_folder.name)

    def opened(self, upload):
        """An upload the session's startStorageFileUpload opened."""
        self.uploads[upload["id"]] = upload

    async def upload(self, request):
        if not self.signed_in(request):
            return web.json_response({"error": "Unauthorized"}, status=401)
        if self.told["upload"]:
            return web.json_response({"error": "Refused"}, status=self.told["upload"])
        upload = self.uploads.pop(request.query.get("uploadId", ""), None)
        if upload is None:
            return web.json_response({"error": "Upload not found"}, status=404)
        part = self.folder / (upload["filename"] + ".incomplete")
        digest = hashlib.sha256()
        received = 0
        whole = False
        with open(part, "r+b" if upload["at"] else "w+b") as file:
            file.seek(upload["at"])
            try:
                async for chunk in request.content.iter_any():
                    digest.update(chunk)
                    received += len(chunk)
                    if chunk == bytes(len(chunk)):
                        file.seek(len(chunk), 1)
                    else:
                        file.write(chunk)
                whole = True
            finally:
                # A body cut short leaves its part, as on a JetKVM.
                file.truncate(max(file.tell(), upload["at"]))
                size = file.tell()
                self.received.append({"filename": upload["filename"], "received": received,
                                      "sha256": digest.hexdigest(), "whole": whole})
        if size == upload["size"]:
            part.rename(self.folder / upload["filename"])
            await self.signalling.stored(upload["filename"], size)
        else:
            await self.signalling.stored(upload["filename"] + ".incomplete", size)
        return web.json_response({"message": "Upload completed"})

    async def open_upload(self, request):
        """Opens an upload as the session's startStorageFileUpload does, for a client of its own."""
        told = await request.json()
        upload = {"id": f"upload_{uuid.uuid4()}", "filename": told["filename"], "size": told["size"], "at": 0}
        self.opened(upload)
        return web.json_response(upload)

    async def storage(self, request):
        return web.json_response({"folder": str(self.folder), "uploads": self.received})

    async def logout(self, request):
        token = self.session(request)
        if not self.told["no_password"] and token is None:
            return web.json_response({"error": "Unauthorized"}, status=401)
        self.token = ""
        answer = web.json_response({"message": "Logout successful"})
        answer.headers.add("Set-Cookie", "authToken=; Path=/; Max-Age=0; HttpOnly")
        return answer

    async def set(self, request):
        told = await request.json()
        if told.pop("expire", False):
            self.token = ""
        if told.pop("forget", False):
            self.seen.clear()
            self.uploads.clear()
            self.received.clear()
            if self.given_folder or self.own_folder is not None:
                for stored in self.folder.iterdir():
                    stored.unlink()
            await self.signalling.forget()
        for name, value in told.items():
            if name not in self.told:
                return web.json_response({"error": f"unknown {name}"}, status=400)
            self.told[name] = value
        return web.json_response(self.told)

    async def not_found(self, request):
        return web.json_response({"error": "Not Found"}, status=404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--password-file")
    parser.add_argument("--device-id", default="jetkvm-a1b2c3d4e5f60718")
    parser.add_argument("--no-password", action="store_true")
    parser.add_argument("--not-set-up", action="store_true")
    parser.add_argument("--storage")
    jetkvm_signalling.add_options(parser)
    options = parser.parse_args()
    options.password = "test"
    if options.password_file:
        options.password = pathlib.Path(options.password_file).read_text().splitlines()[0]

    device = Device(options)
    app = web.Application(middlewares=[device.gate])
    app.add_routes([
        web.get("/device/status", device.status), web.post("/auth/login-local", device.login),
        web.get("/device", device.device), web.post("/auth/logout", device.logout),
        web.post("/storage/upload", device.upload), web.get("/fake/storage", device.storage),
        web.post("/fake/upload", device.open_upload),
        web.post("/fake/set", device.set),
    ] + device.signalling.routes() + [web.route("*", "/{tail:.*}", device.not_found)])

    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)

    try:
        return aio_serve.run(app, options.host, options.port, context)
    finally:
        if device.own_folder is not None:
            device.own_folder.cleanup()


if __name__ == "__main__":
    sys.exit(main())
