"""Wall files of the fake Zorv server.

POST /api/v1/export {password, passphrase, parts}: the wall as a file of the format "zorv-export"; the password must
be the accounts' password (else 401 "bad_password"), a passphrase is empty or at least 10 characters; a sealed
file carries its contents under "sealed" (a stand-in for real sealing: the contents in base64 beside a check of the
passphrase). "X-ZORV-Not-Opened" says how many secrets were left out (POST /fake/files {"not_opened": N}).
POST /api/v1/import/read {file, passphrase}: what the file holds, part by part, each machine marked new unless the
wall has its host; 400 "passphrase_needed" for a sealed file without one, "bad_passphrase" for a wrong one.
POST /api/v1/import {file, passphrase, take}: takes the parts named into the wall: new machines join it.
POST /fake/files {"answer": {...}} answers the next read with that body instead.
"""
import base64
import hashlib
import json
import time

from aiohttp import web

PARTS = ("devices", "actions", "alerts", "wall")


def refusal(status, code, message):
    return web.json_response({"code": code, "message": message}, status=status)


def check_of(passphrase, salt):
    return hashlib.sha256((salt + passphrase).encode()).hexdigest()


class Files:
    def __init__(self, server):
        self.server = server
        self.not_opened = 0
        self.answer = None
        self.added = []  # machines taken in from files: {"name", "host"}

    def routes(self):
        return [web.post("/api/v1/export", self.export), web.post("/api/v1/import/read", self.read),
                web.post("/api/v1/import", self.take), web.post("/fake/files", self.fake_files)]

    def asked(self, request):
        try:
            asked = json.loads(request["body"])
        except ValueError:
            return None
        return asked if isinstance(asked, dict) else None

    def contents(self, parts):
        hosts = ["10.0.0.%d" % (i % 250 + 1) for i in range(self.server.machines)]
        whole = {"format": "zorv-export", "version": 1, "made": int(time.time()), "program": "Zorv fake 1.0"}
        if "devices" in parts:
            whole["devices"] = [{"name": "Machine %d" % (i + 1), "host": host, "group": "Rack 0",
                                 "password": "s3cret", "tls": "insecure"} for i, host in enumerate(hosts)]
            whole["devices"] += [dict(one, password="") for one in self.added]
        if "actions" in parts:
            whole["actions"] = [{"name": "Greeting", "kind": "text", "text": "hello", "enter": True}]
        if "alerts" in parts:
            whole["alerts"] = {"enabled": True, "url": "https://hooks.example/alert", "kinds": ["no_signal"]}
        if "wall" in parts:
            whole["wall"] = {"interval": 2, "update_check": True}
        return whole

    def opened(self, asked):
        """The file's contents, or a refusal."""
        try:
            whole = json.loads(asked.get("file", ""))
        except ValueError:
            whole = None
        if not isinstance(whole, dict) or whole.get("format") != "zorv-export":
            return None, refusal(400, "bad_file", "That is no wall file.")
        if "sealed" not in whole:
            return whole, None
        sealed = whole["sealed"]
        passphrase = asked.get("passphrase") or ""
        if not passphrase:
            return None, refusal(400, "passphrase_needed", "This file is sealed: give its passphrase.")
        if check_of(passphrase, sealed.get("salt", "")) != sealed.get("check"):
            return None, refusal(400, "bad_passphrase", "That passphrase does not open this file.")
        return json.loads(base64.b64decode(sealed["data"])), None

    async def export(self, request):
        asked = self.asked(request) or {}
        if asked.get("password") != self.server.password:
            return refusal(401, "bad_password", "That password is not right.")
        parts = asked.get("parts")
        if not isinstance(parts, list) or not parts or any(p not in PARTS for p in parts):
            return refusal(400, "bad_parts", "Name the parts to write.")
        passphrase = asked.get("passphrase") or ""
        if passphrase and len(passphrase) < 10:
            return refusal(400, "short_passphrase", "A passphrase has at least 10 characters.")
        whole = self.contents(parts)
        if passphrase:
            salt = "fake-salt"
            data = base64.b64encode(json.dumps(whole).encode()).decode()
            whole = {"format": "zorv-export", "version": 1,
                     "sealed": {"salt": salt, "check": check_of(passphrase, salt), "data": data}}
        headers = {"X-ZORV-Not-Opened": str(self.not_opened)} if self.not_opened else {}
        return web.Response(body=json.dumps(whole).encode(), content_type="application/json", headers=headers)

    async def read(self, request):
        asked = self.asked(request) or {}
        if self.answer is not None:
            answer, self.answer = self.answer, None
            return web.json_response(answer)
        whole, refused = self.opened(asked)
        if refused is not None:
            return refused
        known = {"10.0.0.%d" % (i % 250 + 1) for i in range(self.server.machines)} | {a["host"] for a in self.added}
        devices = whole.get("devices")
        if isinstance(devices, list):
            devices = [{"name": d.get("name", ""), "host": d.get("host", ""), "group": d.get("group", ""),
                        "password": bool(d.get("password")), "tls": d.get("tls", ""),
                        "new": d.get("host") not in known} for d in devices]
        alerts = whole.get("alerts")
        if isinstance(alerts, dict):
            alerts = {"enabled": bool(alerts.get("enabled")), "address": bool(alerts.get("url")),
                      "host": "hooks.example", "kinds": alerts.get("kinds", [])}
        secrets = any(d.get("password") for d in whole.get("devices") or [])
        return web.json_response({"encrypted": "sealed" in json.loads(asked["file"]), "secrets": secrets,
                                  "made": whole.get("made", 0), "program": whole.get("program", ""),
                                  "devices": devices, "actions": whole.get("actions"), "alerts": alerts,
                                  "wall": whole.get("wall"), "left_out": []})

    async def take(self, request):
        asked = self.asked(request) or {}
        whole, refused = self.opened(asked)
        if refused is not None:
            return refused
        take = asked.get("take")
        if not isinstance(take, list):
            return refusal(400, "bad_parts", "Name the parts to take.")
        known = {"10.0.0.%d" % (i % 250 + 1) for i in range(self.server.machines)} | {a["host"] for a in self.added}
        devices = 0
        if "devices" in take:
            for one in whole.get("devices") or []:
                if one.get("host") not in known:
                    self.added.append({"name": one.get("name", ""), "host": one.get("host", "")})
                    known.add(one.get("host"))
                    devices += 1
        actions = len(whole.get("actions") or []) if "actions" in take else 0
        return web.json_response({"devices": devices, "actions": actions,
                                  "alerts": "alerts" in take and "alerts" in whole,
                                  "wall": "wall" in take and "wall" in whole})

    async def fake_files(self, request):
        told = await request.json()
        if "not_opened" in told:
            self.not_opened = told["not_opened"]
        if "answer" in told:
            self.answer = told["answer"]
        return web.json_response({})
