"""Wall files of the fake Zorv server, in the program's own wall file format ("zorv-export", version 1).

POST /api/v1/export {password, passphrase, parts}: the wall as a file; the password must be the accounts' password
(else 401 "bad_password"), a passphrase is empty or at least 10 characters. With a passphrase the file is sealed as
the program seals one: scrypt of the passphrase (at the fake's own cost, n 2048, r 8, p 1, to stay quick) seals a
fresh data key with AES-256-GCM, and the data key seals the compact content; the two seals' associated data are
read from the program's one place for them (core/wallfile/seal_labels.h), so a file moves between the program and
this fake either way. A plain file holds no passwords and no saved texts. "X-ZORV-Not-Opened" says how many
secrets were left out (POST /fake/files {"not_opened": N}).
POST /api/v1/import/read {file, passphrase}: what the file holds, part by part, each machine marked new unless the
wall has its host and each saved action new unless one of its name was taken in before; 400 "passphrase_needed"
for a sealed file without one, "wrong_passphrase" for a wrong one, "not_a_file" for anything else.
POST /api/v1/import {file, passphrase, take}: takes the parts named into the wall: new machines join it, new saved
actions are kept.
POST /fake/files {"answer": {...}} answers the next read with that body instead; {"plain_secrets": true} has plain
files carry passwords and saved texts as well, as a file someone chose to write so may.
"""
import base64
import hashlib
import json
import os
import pathlib
import re
import time
from urllib.parse import urlsplit

from aiohttp import web
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PARTS = ("devices", "actions", "alerts", "wall")
ALERT_KINDS = ("offline", "no_signal", "problem", "recovered")
COST = {"n": 2048, "r": 8, "p": 1}
LABELS = pathlib.Path(__file__).resolve().parents[3] / "core" / "wallfile" / "seal_labels.h"


def labels():
    """The associated data of the data key's seal and of the content's seal, as the program names them."""
    text = LABELS.read_text()
    found = {name: re.search(name + r'\("([^"]*)"\)', text) for name in ("dataKeyLabel", "contentLabel")}
    return found["dataKeyLabel"].group(1).encode(), found["contentLabel"].group(1).encode()


DATA_KEY_LABEL, CONTENT_LABEL = labels()


def refusal(status, code, message):
    return web.json_response({"code": code, "message": message}, status=status)


def b64(data):
    return base64.b64encode(data).decode()


def passphrase_key(passphrase, salt, n, r, p):
    return hashlib.scrypt(passphrase.encode(), salt=salt, n=n, r=r, p=p, maxmem=256 * n * r * p + (1 << 20),
                          dklen=32)


def seal(content, passphrase):
    """The sealed file of a content object."""
    salt, data_key = os.urandom(16), os.urandom(32)
    key_nonce, content_nonce = os.urandom(12), os.urandom(12)
    sealed_key = AESGCM(passphrase_key(passphrase, salt, **COST)).encrypt(key_nonce, data_key, DATA_KEY_LABEL)
    text = json.dumps(content, separators=(",", ":")).encode()
    sealed = AESGCM(data_key).encrypt(content_nonce, text, CONTENT_LABEL)
    return {"format": "zorv-export", "version": 1,
            "lock": {"kdf": dict(name="scrypt", salt=b64(salt), **COST),
                     "key": {"nonce": b64(key_nonce), "data": b64(sealed_key)}},
            "sealed": {"nonce": b64(content_nonce), "data": b64(sealed)}}


def unseal(whole, passphrase):
    """The content of a sealed file, or None when the passphrase does not open it (or the seal is damaged)."""
    try:
        lock, sealed = whole["lock"], whole["sealed"]
        kdf = lock["kdf"]
        if kdf.get("name") != "scrypt" or kdf["n"] * kdf["r"] * kdf["p"] > 2097152:
            return None
        key = passphrase_key(passphrase, base64.b64decode(kdf["salt"]), kdf["n"], kdf["r"], kdf["p"])
        data_key = AESGCM(key).decrypt(base64.b64decode(lock["key"]["nonce"]), base64.b64decode(lock["key"]["data"]),
                                       DATA_KEY_LABEL)
        text = AESGCM(data_key).decrypt(base64.b64decode(sealed["nonce"]), base64.b64decode(sealed["data"]),
                                        CONTENT_LABEL)
        content = json.loads(text)
    except (InvalidTag, KeyError, TypeError, ValueError):
        return None
    return content if isinstance(content, dict) else None


def host_of(url):
    """The machine's address without its scheme and path, as the file has it."""
    return urlsplit(url).netloc if isinstance(url, str) else ""


class Files:
    def __init__(self, server):
        self.server = server
        self.not_opened = 0
        self.plain_secrets = False
        self.answer = None
        self.added = []  # machines taken in from files: {"name", "url", "group", "tls"}
        self.actions = set()  # names of the saved actions taken in from files

    def routes(self):
        return [web.post("/api/v1/export", self.export), web.post("/api/v1/import/read", self.read),
                web.post("/api/v1/import", self.take), web.post("/fake/files", self.fake_files)]

    def asked(self, request):
        try:
            asked = json.loads(request["body"])
        except ValueError:
            return None
        return asked if isinstance(asked, dict) else None

    def known_hosts(self):
        return {"10.0.0.%d" % (i % 250 + 1) for i in range(self.server.machines)} | {
            host_of(a["url"]) for a in self.added}

    def contents(self, parts, secrets):
        hosts = ["10.0.0.%d" % (i % 250 + 1) for i in range(self.server.machines)]
        whole = {"format": "zorv-export", "version": 1, "made": int(time.time()), "program": "0.9.0"}
        if "devices" in parts:
            whole["devices"] = [{"name": "Machine %d" % (i + 1), "url": "https://" + host, "username": "admin",
                                 "kind": "kvmd", "group": "Rack 0", "tls": "insecure"} for i, host in enumerate(hosts)]
            if secrets:
                for one in whole["devices"]:
                    one["password"] = "s3cret"
            whole["devices"] += [dict(one, kind="kvmd") for one in self.added]
        if "actions" in parts:
            whole["actions"] = [{"name": "Greeting", "kind": "text", "text": "hello", "enter": True}] if secrets else []
        if "alerts" in parts:
            whole["alerts"] = {"enabled": True, "format": "auto", "offline": True, "no_signal": True, "problem": False,
                               "recovered": True}
            if secrets:
                whole["alerts"]["webhook"] = "https://hooks.example/alert"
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
            return None, refusal(400, "not_a_file", "That is no wall file.")
        if "sealed" not in whole:
            return whole, None
        passphrase = asked.get("passphrase") or ""
        if not passphrase:
            return None, refusal(400, "passphrase_needed", "This file is sealed: give its passphrase.")
        content = unseal(whole, passphrase)
        if content is None:
            return None, refusal(400, "wrong_passphrase", "That passphrase does not open this file.")
        return content, None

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
        whole = self.contents(parts, bool(passphrase) or self.plain_secrets)
        if passphrase:
            whole = seal(whole, passphrase)
        headers = {"X-ZORV-Not-Opened": str(self.not_opened)} if self.not_opened else {}
        return web.Response(body=json.dumps(whole, indent=2).encode() + b"\n", content_type="application/json",
                            headers=headers)

    async def read(self, request):
        asked = self.asked(request) or {}
        if self.answer is not None:
            answer, self.answer = self.answer, None
            return web.json_response(answer)
        whole, refused = self.opened(asked)
        if refused is not None:
            return refused
        known = self.known_hosts()
        devices = whole.get("devices")
        if isinstance(devices, list):
            seen = {}
            listed = []
            for d in devices:
                host = host_of(d.get("url"))
                listed.append({"name": d.get("name") or host, "host": host, "group": d.get("group", ""),
                               "password": bool(d.get("password")), "tls": d.get("tls", "pinned"),
                               "open_url": d.get("open_url", ""), "new": host not in known and host not in seen,
                               "same_as": seen.get(host, "")})
                seen.setdefault(host, listed[-1]["name"])
            devices = listed
        actions = whole.get("actions")
        if isinstance(actions, list):
            actions = [{"name": a.get("name", ""), "kind": a.get("kind", ""), "keys": a.get("keys", ""),
                        "text": a.get("text", ""), "enter": bool(a.get("enter")), "danger": bool(a.get("danger")),
                        "new": a.get("name") not in self.actions} for a in actions]
        alerts = whole.get("alerts")
        if isinstance(alerts, dict):
            webhook = alerts.get("webhook") or ""
            alerts = {"enabled": bool(alerts.get("enabled")), "address": bool(webhook),
                      "host": urlsplit(webhook).hostname or "",
                      "kinds": [k for k in ALERT_KINDS if alerts.get(k, True)]}
        secrets = any(d.get("password") for d in whole.get("devices") or []) or any(
            a.get("text") for a in whole.get("actions") or [])
        return web.json_response({"encrypted": "sealed" in json.loads(asked["file"]), "secrets": secrets,
                                  "made": whole.get("made", 0), "program": whole.get("program", ""),
                                  "devices": devices, "actions": actions, "alerts": alerts,
                                  "wall": whole.get("wall"), "left_out": []})

    async def take(self, request):
        asked = self.asked(request) or {}
        whole, refused = self.opened(asked)
        if refused is not None:
            return refused
        take = asked.get("take")
        if not isinstance(take, list):
            return refusal(400, "bad_parts", "Name the parts to take.")
        known = self.known_hosts()
        devices = 0
        if "devices" in take:
            for one in whole.get("devices") or []:
                host = host_of(one.get("url"))
                if host and host not in known:
                    self.added.append({"name": one.get("name") or host, "url": one.get("url"),
                                       "group": one.get("group", ""), "tls": one.get("tls", "pinned")})
                    known.add(host)
                    devices += 1
        actions = 0
        if "actions" in take:
            for one in whole.get("actions") or []:
                if one.get("name") and one.get("name") not in self.actions:
                    self.actions.add(one.get("name"))
                    actions += 1
        return web.json_response({"devices": devices, "actions": actions,
                                  "alerts": "alerts" in take and "alerts" in whole,
                                  "wall": "wall" in take and "wall" in whole})

    async def fake_files(self, request):
        told = await request.json()
        if "not_opened" in told:
            self.not_opened = told["not_opened"]
        if "plain_secrets" in told:
            self.plain_secrets = bool(told["plain_secrets"])
        if "answer" in told:
            self.answer = told["answer"]
        return web.json_response({})
