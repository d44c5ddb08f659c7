#!/usr/bin/env python3
"""A fake Proxmox VE host (a cluster of two nodes) for the tests.

    proxmox_peer.py --cert PEM --key KEY [--port N] [--token-id ID] [--secret-file FILE] [--task-ms MS]
                    [--vnc-port N --vnc-password-file FILE] [--guests N]

Listens on 127.0.0.1 on a free port (or --port) over HTTPS and prints that port on its first
line. The API token is --token-id (default "wall@pve!zorv") with the secret on the first line
of --secret-file (default 5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a), so it never shows on a
command line. --guests N adds N more virtual machines (1000 and up, stopped, on either node),
for a host of many guests.

The API under /api2/json, as Proxmox VE answers it ({"data": ...}, failures with a reason
phrase and {"data": null} or a "message"):
  GET  /version                                 401 "No ticket" without a token; the version with it
  GET  /cluster/resources[?type=vm]             every guest of both nodes (templates and containers too)
  GET  /nodes/N/qemu/V/status/current           the guest's state; 500 "Configuration file
                                                'nodes/N/qemu-server/V.conf' does not exist" when
                                                the guest is not on node N
  GET  /nodes/N/qemu/V/config                   its settings with their "digest"
  PUT  /nodes/N/qemu/V/config                   form items set (an empty value deletes, "delete"
                                                lists keys); a "digest" other than the current one
                                                is refused with 500 and a "checksum mismatch" text
  POST /nodes/N/qemu/V/status/start|shutdown|stop|reset   a task id (UPID) of node N
  GET  /nodes/N/tasks/UPID/status               "running" for --task-ms, then "stopped" with its
                                                exit status ("OK" unless told otherwise)
  POST /nodes/N/qemu/V/vncproxy                 (websocket=1) a console ticket of the running guest:
                                                "port" (a string), "ticket" (with "+", "/" and "="
                                                in it), "password" (the VNC password of the
                                                console), "cert", "user" and "upid"; 500 "VM V not
                                                running" for a stopped guest
  GET  /nodes/N/qemu/V/vncwebsocket?port=P&vncticket=T   a WebSocket (subprotocol "binary") bridged
                                                to the Xvnc of --vnc-port, whose password is on the
                                                first line of --vnc-password-file; the ticket is
                                                one guest's and port's, good once and for 10 s,
                                                else 401 "permission denied - invalid PVEVNC ticket"
  GET  /nodes/N/storage[?content=iso&enabled=1] the node's storages (an inactive one among them)
  GET  /nodes/N/storage/S/content[?content=iso] the storage's volumes (ISO images, and a template
                                                and a backup that are no images)
Every API request wants the header Authorization: PVEAPIToken=ID=SECRET; without it, or with
another secret, 401 (reason "No ticket" or "authentication failure"). GET /version asked
without any Authorization is the one request a client may send without the token.

What the tests tell it (plain HTTPS POSTs of JSON, no token):
  /fake/migrate {"vmid": V, "node": N}     the guest moves to node N
  /fake/uuid    {"vmid": V, "uuid": U}     the guest's SMBIOS UUID changes
  /fake/vanish  {"vmid": V}                the guest is gone from the cluster
  /fake/task    {"exit": TEXT, "ha": B}    the exit status of the tasks started from now on
                                           ("OK", "WARNINGS: 2", or a failure's text); with "ha"
                                           true they are handed to high availability (types
                                           "hastart", "hastop", ...)
  /fake/status  {"vmid": V, "status": S}   the guest's state ("running", "stopped", "paused")
  /fake/slow    {"version_ms": MS}         /version asked with the token answers MS milliseconds late
  /fake/slow    {"content_ms": MS}         every storage's content answers MS milliseconds late
  /fake/storage {"node": N, "storage": S, ...}   adds or changes a storage of node N: "content"
                                           (default "iso"), "active" (1 or 0), "fail" (its content
                                           listing answers 500), "images" (file names with sizes:
                                           {"name": size, ...}, replacing the ones it had)
  /fake/console {"password": P}            vncproxy hands out P (a wrong password) instead; null: the right one
  /fake/config  {"vmid": V, "key": K, "value": X}  another user sets one of the guest's settings;
                {"vmid": V, "set": {...}, "delete": [...]} several at once, and removes some
  /fake/reset   {}                         every guest and storage as it was when the fake started, tasks "OK"
GET /fake/consoles: {"opened": N, "refused": N}, WebSocket consoles bridged and refused so far.
GET /fake/guest/V: {"node": N, "status": S, "config": {...}}, the guest as it is now (404 when gone).
GET /fake/seen: {"requests": [{"request": "VERB target", "token": "none"|"good"|"wrong"}, ...]}, every
API request in order (the secret itself is never written down).
"""
import argparse
import asyncio
import base64
import hashlib
import json
import secrets
import ssl
import time
import urllib.parse

from aiohttp import web
import pathlib
import sys

sys.dont_write_bytecode = True  # leaves no cache beside the peers
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import aio_serve  # noqa: E402

DEFAULT_SECRET = "5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"
GiB = 1073741824


def guest(vmid, node, name, kind="qemu", status="stopped", template=0, uuid=None):
    config = {
        "name": name,
        "cores": 2,
        "memory": "2048",
        "boot": "order=scsi0;ide2;net0",
        "scsi0": f"local-lvm:vm-{vmid}-disk-0,size=32G",
        "ide2": "none,media=cdrom",
        "net0": "virtio=BC:24:11:00:00:01,bridge=vmbr0",
        "ostype": "l26",
    }
    if uuid:
        config["smbios1"] = f"uuid={uuid}"
    return {"vmid": vmid, "node": node, "name": name, "type": kind, "status": status,
            "template": template, "config": config, "started": None}


class Host:
    def __init__(self, options):
        self.token_id = options.token_id
        self.secret = options.secret
        self.task_seconds = options.task_ms / 1000.0
        self.exit = "OK"
        self.version_seconds = 0.0
        self.seen = []
        self.tasks = {}
        self.vnc_port = options.vnc_port
        self.vnc_password = options.vnc_password
        self.tickets = {}
        self.consoles = {"opened": 0, "refused": 0}
        self.more = options.guests
        self.reset()

    def reset(self):
        self.exit = "OK"
        self.ha = False
        self.content_seconds = 0.0
        self.handed_password = None
        self.storages = {
            "pve1": [
                {"storage": "local", "type": "dir", "content": "iso,vztmpl,backup", "active": 1, "fail": False,
                 "images": {"debian-12.7.0-amd64-netinst.iso": 661651456, "ubuntu-24.04-live-server.iso": 2754981888}},
                {"storage": "nfs-iso", "type": "nfs", "content": "iso", "active": 1, "fail": False,
                 "images": {"Alpine-3.20.iso": 63963136}},
                {"storage": "cephfs", "type": "cephfs", "content": "iso,backup", "active": 0, "fail": False,
                 "images": {}},
                {"storage": "local-lvm", "type": "lvmthin", "content": "images,rootdir", "active": 1, "fail": False,
                 "images": {}},
            ],
            "pve2": [
                {"storage": "local", "type": "dir", "content": "iso,vztmpl", "active": 1, "fail": False,
                 "images": {"debian-12.7.0-amd64-netinst.iso": 661651456}},
            ],
        }
        self.guests = {g["vmid"]: g for g in [
            guest(100, "pve1", "web", status="running", uuid="5b0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"),
            guest(101, "pve1", "build", uuid="0e7f1c2d-3a4b-4c5d-8e6f-7a8b9c0d1e2f"),
            guest(102, "pve2", "db", status="running", uuid="9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"),
            guest(103, "pve2", "", uuid="00000000-0000-0000-0000-000000000000"),
            guest(900, "pve1", "debian-template", template=1, uuid="11111111-2222-4333-8444-555566667777"),
            guest(200, "pve2", "proxy", kind="lxc", status="running"),
        ]}
        for n in range(self.more):
            vmid = 1000 + n
            uuid = "%08x-1b2d-4c6e-8f7a-9b0c1d2e3f4a" % vmid
            self.guests[vmid] = guest(vmid, "pve1" if n % 2 == 0 else "pve2", "guest-%d" % vmid, uuid=uuid)
        for g in self.guests.values():
            if g["status"] == "running":
                g["started"] = time.monotonic()

    # --- the token ---

    def token_of(self, request):
        header = request.headers.get("Authorization")
        if header is None:
            return "none"
        good = f"PVEAPIToken={self.token_id}={self.secret}"
        return "good" if secrets.compare_digest(header.encode(), good.encode()) else "wrong"

    @web.middleware
    async def api(self, request, handler):
        if not request.path.startswith("/api2/json/"):
            return await handler(request)
        token = self.token_of(request)
        self.seen.append({"request": f"{request.method} {request.path_qs}", "token": token})
        if token == "none":
            return self.failed(401, "No ticket")
        if token == "wrong":
            return self.failed(401, "authentication failure")
        return await handler(request)

    # --- answers ---

    @staticmethod
    def data(value):
        return web.json_response({"data": value})

    @staticmethod
    def failed(status, reason, message=None):
        body = {"data": None}
        if message is not None:
            body["message"] = message
        return web.Response(status=status, reason=reason, body=json.dumps(body).encode(),
                            content_type="application/json")

    def guest_at(self, request):
        node = request.match_info["node"]
        vmid = int(request.match_info["vmid"])
        g = self.guests.get(vmid)
        if g is None or g["node"] != node or g["type"] != "qemu":
            words = f"Configuration file 'nodes/{node}/qemu-server/{vmid}.conf' does not exist\n"
            return None, self.failed(500, words.strip(), words)
        return g, None

    @staticmethod
    def digest_of(g):
        return hashlib.sha1(json.dumps(g["config"], sort_keys=True).encode()).hexdigest()

    # --- the API ---

    async def version(self, request):
        if self.version_seconds:
            await asyncio.sleep(self.version_seconds)
        return self.data({"version": "8.2.4", "release": "8.2", "repoid": "faa83925c9641325"})

    async def resources(self, request):
        kind = request.query.get("type")
        listed = []
        for g in self.guests.values():
            if kind not in (None, "vm"):
                continue
            listed.append({
                "id": f"{g['type']}/{g['vmid']}", "type": g["type"], "vmid": g["vmid"], "node": g["node"],
                "name": g["name"], "status": g["status"], "template": g["template"],
                "maxmem": 2 * GiB, "maxcpu": 2, "uptime": self.uptime(g),
            })
        listed.append({"id": "storage/pve1/local", "type": "storage", "node": "pve1", "storage": "local"})
        return self.data(listed)

    @staticmethod
    def uptime(g):
        return int(time.monotonic() - g["started"]) if g["status"] == "running" and g["started"] else 0

    async def status_current(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        return self.data({
            "vmid": g["vmid"], "name": g["name"], "status": "running" if g["status"] == "paused" else g["status"],
            "qmpstatus": g["status"], "uptime": self.uptime(g), "cpus": 2, "maxmem": 2 * GiB,
            "mem": GiB // 2, "ha": {"managed": 0},
        })

    async def config(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        settings = dict(g["config"])
        settings["digest"] = self.digest_of(g)
        return self.data(settings)

    async def change_config(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        form = dict(urllib.parse.parse_qsl(await request.text(), keep_blank_values=True))
        digest = form.pop("digest", None)
        if digest is not None and digest != self.digest_of(g):
            words = "can't lock file '/var/lock/qemu-server/lock-%d.conf' - checksum mismatch: detected modified " \
                    "configuration - file changed by other user? Try again." % g["vmid"]
            return self.failed(500, words, words)
        for key in filter(None, form.pop("delete", "").split(",")):
            g["config"].pop(key, None)
        for key, value in form.items():
            if value == "":
                g["config"].pop(key, None)
            else:
                g["config"][key] = value
        return self.data(None)

    async def command(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        word = request.match_info["command"]
        kind = ("ha" if self.ha else "qm") + word
        now = time.time()
        upid = "UPID:%s:%08X:%08X:%08X:%s:%d:%s:" % (g["node"], secrets.randbelow(1 << 20), int(now * 100) & 0xFFFFFFFF,
                                                    int(now), kind, g["vmid"], self.token_id)
        self.tasks[upid] = {"ends": time.monotonic() + self.task_seconds, "exit": self.exit, "guest": g, "word": word,
                            "done": False}
        return self.data(upid)

    def finish(self, task):
        if task["done"]:
            return
        task["done"] = True
        if not (task["exit"] == "OK" or task["exit"].startswith("WARNINGS")):
            return
        g = task["guest"]
        if task["word"] in ("start", "reset"):
            g["status"] = "running"
            g["started"] = time.monotonic()
        else:
            g["status"] = "stopped"
            g["started"] = None

    async def task_status(self, request):
        upid = urllib.parse.unquote(request.match_info["upid"])
        task = self.tasks.get(upid)
        if task is None or upid.split(":")[1] != request.match_info["node"]:
            return self.failed(500, "unable to parse worker upid", f"unable to parse worker upid '{upid}'\n")
        if time.monotonic() < task["ends"]:
            return self.data({"upid": upid, "status": "running", "node": request.match_info["node"]})
        self.finish(task)
        return self.data({"upid": upid, "status": "stopped", "exitstatus": task["exit"],
                          "node": request.match_info["node"]})


    # --- the console ---

    async def vncproxy(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        if g["status"] == "stopped":
            words = f"VM {g['vmid']} not running"
            return self.failed(500, words, words + "\n")
        port = str(5900 + len(self.tickets) % 100)
        raw = secrets.token_bytes(96)
        ticket = "PVEVNC:%08X::" % int(time.time()) + base64.b64encode(b"\xfb\xff" + raw).decode()
        self.tickets[ticket] = {"node": g["node"], "vmid": g["vmid"], "port": port,
                                "until": time.monotonic() + 10, "used": False}
        now = time.time()
        upid = "UPID:%s:%08X:%08X:%08X:vncproxy:%d:%s:" % (g["node"], secrets.randbelow(1 << 20),
                                                           int(now * 100) & 0xFFFFFFFF, int(now), g["vmid"],
                                                           self.token_id)
        return self.data({"port": port, "ticket": ticket, "password": self.handed_password or self.vnc_password,
                          "cert": "-----BEGIN CERTIFICATE-----\n...\n-----END CERTIFICATE-----\n",
                          "user": self.token_id, "upid": upid})

    async def vncwebsocket(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        ticket = self.tickets.get(request.query.get("vncticket", ""))
        if (ticket is None or ticket["used"] or time.monotonic() > ticket["until"] or ticket["vmid"] != g["vmid"]
                or ticket["node"] != g["node"] or ticket["port"] != request.query.get("port")
                or self.vnc_port is None):
            self.consoles["refused"] += 1
            return self.failed(401, "permission denied - invalid PVEVNC ticket")
        ticket["used"] = True
        ws = web.WebSocketResponse(protocols=("binary",))
        await ws.prepare(request)
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", self.vnc_port)
        except OSError:
            await ws.close()
            return ws
        self.consoles["opened"] += 1

        async def to_console():
            try:
                while True:
                    data = await reader.read(65536)
                    if not data:
                        break
                    await ws.send_bytes(data)
            finally:
                await ws.close()

        pump = asyncio.ensure_future(to_console())
        try:
            async for message in ws:
                if message.type == web.WSMsgType.BINARY:
                    writer.write(message.data)
                    await writer.drain()
                elif message.type == web.WSMsgType.TEXT:
                    writer.write(message.data.encode())
                    await writer.drain()
        finally:
            pump.cancel()
            writer.close()
        return ws

    # --- storages ---

    def storage_of(self, request):
        for s in self.storages.get(request.match_info["node"], []):
            if s["storage"] == request.match_info["storage"]:
                return s
        return None

    async def storage_list(self, request):
        node = request.match_info["node"]
        if node not in self.storages:
            words = f"no such node '{node}'"
            return self.failed(500, words, words + "\n")
        content = request.query.get("content")
        listed = []
        for s in self.storages[node]:
            if content and content not in s["content"].split(","):
                continue
            listed.append({"storage": s["storage"], "type": s["type"], "content": s["content"], "active": s["active"],
                           "enabled": 1, "shared": 0, "total": 100 * GiB, "used": 20 * GiB, "avail": 80 * GiB})
        return self.data(listed)

    async def storage_content(self, request):
        s = self.storage_of(request)
        if s is None:
            return self.failed(500, "storage does not exist")
        if self.content_seconds:
            await asyncio.sleep(self.content_seconds)
        if s["fail"]:
            words = f"storage '{s['storage']}' is not online"
            return self.failed(500, words, words + "\n")
        listed = [{"volid": f"{s['storage']}:iso/{name}", "format": "iso", "content": "iso", "size": size,
                   "ctime": 1718000000} for name, size in s["images"].items()]
        if "vztmpl" in s["content"].split(",") and request.query.get("content") != "iso":
            listed.append({"volid": f"{s['storage']}:vztmpl/debian-12-standard.tar.zst", "format": "tzst",
                           "content": "vztmpl", "size": 125000000})
        return self.data(listed)

    # --- what the tests tell ---

    async def told(self, request):
        what = request.match_info["what"]
        body = await request.json()
        if what == "task":
            self.exit = body["exit"]
            self.ha = bool(body.get("ha", False))
            return self.data(None)
        if what == "reset":
            self.reset()
            return self.data(None)
        if what == "console":
            self.handed_password = body.get("password")
            return self.data(None)
        if what == "slow":
            if "version_ms" in body:
                self.version_seconds = body["version_ms"] / 1000.0
            if "content_ms" in body:
                self.content_seconds = body["content_ms"] / 1000.0
            return self.data(None)
        if what == "storage":
            storages = self.storages.setdefault(body["node"], [])
            s = next((s for s in storages if s["storage"] == body["storage"]), None)
            if s is None:
                s = {"storage": body["storage"], "type": "dir", "content": "iso", "active": 1, "fail": False,
                     "images": {}}
                storages.append(s)
            for key in ("content", "active", "fail", "images"):
                if key in body:
                    s[key] = body[key]
            return self.data(None)
        g = self.guests.get(int(body["vmid"]))
        if g is None:
            return self.failed(404, "no such guest")
        if what == "migrate":
            g["node"] = body["node"]
        elif what == "uuid":
            g["config"]["smbios1"] = f"uuid={body['uuid']}"
        elif what == "config":
            if "key" in body:
                g["config"][body["key"]] = body["value"]
            for key in body.get("delete", []):
                g["config"].pop(key, None)
            g["config"].update(body.get("set", {}))
        elif what == "vanish":
            del self.guests[g["vmid"]]
        elif what == "status":
            g["status"] = body["status"]
            g["started"] = time.monotonic() if body["status"] == "running" else None
        else:
            return self.failed(404, "not told")
        return self.data(None)

    async def consoles_so_far(self, request):
        return web.json_response(self.consoles)

    async def guest_now(self, request):
        g = self.guests.get(int(request.match_info["vmid"]))
        if g is None:
            return self.failed(404, "no such guest")
        return web.json_response({"node": g["node"], "status": g["status"], "config": g["config"]})

    async def seen_so_far(self, request):
        return web.json_response({"requests": self.seen})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--token-id", default="wall@pve!zorv")
    parser.add_argument("--secret-file")
    parser.add_argument("--task-ms", type=int, default=300)
    parser.add_argument("--vnc-port", type=int)
    parser.add_argument("--vnc-password-file")
    parser.add_argument("--guests", type=int, default=0)
    options = parser.parse_args()
    options.secret = DEFAULT_SECRET
    if options.secret_file:
        with open(options.secret_file, encoding="utf-8") as file:
            options.secret = file.readline().strip()
    options.vnc_password = "".join(secrets.choice("abcdefghkmnpqrstuvwxyz23456789") for _ in range(8))
    if options.vnc_password_file:
        with open(options.vnc_password_file, encoding="utf-8") as file:
            options.vnc_password = file.readline().strip()

    host = Host(options)
    app = web.Application(middlewares=[host.api])
    base = "/api2/json/nodes/{node}/qemu/{vmid:[0-9]+}/"
    app.add_routes([
        web.get("/api2/json/version", host.version),
        web.get("/api2/json/cluster/resources", host.resources),
        web.get(base + "status/current", host.status_current),
        web.get(base + "config", host.config),
        web.put(base + "config", host.change_config),
        web.post(base + "status/{command:start|shutdown|stop|reset}", host.command),
        web.get("/api2/json/nodes/{node}/tasks/{upid}/status", host.task_status),
        web.post(base + "vncproxy", host.vncproxy),
        web.get(base + "vncwebsocket", host.vncwebsocket),
        web.get("/api2/json/nodes/{node}/storage", host.storage_list),
        web.get("/api2/json/nodes/{node}/storage/{storage}/content", host.storage_content),
        web.post("/fake/{what}", host.told),
        web.get("/fake/seen", host.seen_so_far),
        web.get("/fake/consoles", host.consoles_so_far),
        web.get("/fake/guest/{vmid:[0-9]+}", host.guest_now),
    ])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)

    return aio_serve.run(app, "127.0.0.1", options.port, context)


if __name__ == "__main__":
    raise SystemExit(main())
