#!/usr/bin/env python3
"""A fake JetKVM's HTTP side: its status path and its local sign-in.

    jetkvm_peer.py [--host ADDRESS] [--port N] [--cert PEM --key KEY]
                   [--device-id ID] [--password-file FILE] [--no-password] [--not-set-up]

Listens on 127.0.0.1 (or --host) on a free port (or --port) and prints that port on its first
line; HTTPS with --cert and --key, as a JetKVM whose TLS was turned on. The password is the
first line of --password-file (default "test"), so it never shows on a command line.

The device's paths, as it answers them:
  GET  /device/status      200 {"isSetup": true}, or false with --not-set-up (nobody chose how
                           the device is signed in to yet); no sign-in needed
  POST /auth/login-local   JSON {"password": ...}: 200 {"message": "Login successful"} with
                           the session in the HttpOnly cookie "authToken"; a wrong password
                           401 {"error": "Invalid password"}; a body that is no such JSON
                           400 {"error": "Invalid request"}; with --no-password 400 {"error":
                           "Login is disabled in noPassword mode"}
  GET  /device             {"authMode": "password" | "noPassword", "deviceId": ...,
                           "loopbackOnly": false}; wants the cookie unless --no-password,
                           else 401 {"error": "Unauthorized"}
  POST /auth/logout        ends the session (cookie cleared)
Everything else: 404 {"error": "Not Found"}. Every request is recorded, "/log" answers the list
("VERB target" each), as the HTTP(S) peer's does.
"""
import argparse
import json
import pathlib
import secrets
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
sys.dont_write_bytecode = True  # leaves no cache beside the peers
import device_http  # noqa: E402


class JetKvm(device_http.DeviceHandler):
    sessions = set()

    def session(self):
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == "authToken" and value in self.sessions:
                return value
        return None

    def serve(self):
        path = self.path.split("?", 1)[0]
        body = self.body()
        if self.recorded():
            return
        o = self.options
        mode = "noPassword" if o.no_password else "password"
        if path == "/device/status" and self.command == "GET":
            return self.json_answer(200, {"isSetup": not o.not_set_up})
        if path == "/auth/login-local" and self.command == "POST":
            if o.no_password:
                return self.json_answer(400, {"error": "Login is disabled in noPassword mode"})
            try:
                password = json.loads(body.decode())["password"]
            except (ValueError, KeyError, TypeError):
                return self.json_answer(400, {"error": "Invalid request"})
            if not isinstance(password, str) or password != o.password:
                return self.json_answer(401, {"error": "Invalid password"})
            token = secrets.token_hex(16)
            self.sessions.add(token)
            return self.json_answer(200, {"message": "Login successful"},
                                    [("Set-Cookie", f"authToken={token}; Path=/; Max-Age=604800; HttpOnly")])
        if path == "/device" and self.command == "GET":
            if not o.no_password and self.session() is None:
                return self.json_answer(401, {"error": "Unauthorized"})
            return self.json_answer(200, {"authMode": mode, "deviceId": o.device_id, "loopbackOnly": False})
        if path == "/auth/logout" and self.command == "POST":
            token = self.session()
            if not o.no_password and token is None:
                return self.json_answer(401, {"error": "Unauthorized"})
            self.sessions.discard(token)
            return self.json_answer(200, {"message": "Logout successful"},
                                    [("Set-Cookie", "authToken=; Path=/; Max-Age=0; HttpOnly")])
        self.json_answer(404, {"error": "Not Found"})

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = serve


def main():
    parser = argparse.ArgumentParser()
    device_http.add_options(parser)
    parser.add_argument("--device-id", default="a1b2c3d4e5f60718")
    parser.add_argument("--no-password", action="store_true")
    parser.add_argument("--not-set-up", action="store_true")
    options = parser.parse_args()
    device_http.serve(JetKvm, options)


if __name__ == "__main__":
    main()
