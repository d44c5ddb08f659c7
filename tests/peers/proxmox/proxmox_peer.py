#!/usr/bin/env python3
"""A fake Proxmox VE host (a cluster of two nodes) for the tests.

    proxmox_peer.py --cert PEM --key KEY [--port N] [--token-id ID] [--secret-file FILE] [--task-ms MS]
                    [--vnc-port N --vnc-password-file FILE] [--guests N] [--version V] [--users N]

Listens on 127.0.0.1 on a free port (or --port) over HTTPS and prints that port on its first
line. The API token is --token-id (default "wall@pve!zorv") with the secret on the first line
of --secret-file (default 5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a), so it never shows on a
command line. --guests N adds N more virtual machines (1000 and up, stopped, on either node),
for a host of many guests. --users N takes the tokens of N users: ID's and those of the token IDs
"ID-2" to "ID-N", each with the same secret.

--version names the Proxmox VE release it answers as (pve-manager's version in GET /version), and
with it how its "vncproxy" (qemu-server's) hands out a console:
  8.2.4  (default; pve-manager 8.2.4, qemu-server 8.2; every Proxmox VE 7 and 8, and 9 before
         qemu-server 9.1.7, answers alike): a "password" only when asked with generate-password=1;
         otherwise the ticket is the console's VNC password.
  9.1.9  (pve-manager 9.1.9, qemu-server 9.1.7 and later): a "password" always, and the ticket is that
         password, a colon and the ticket as before.
  6.2-4  (pve-manager 6.2-4, qemu-server before 6.2-4): generate-password is unknown, so a request with
         it is refused with 400 "Parameter verification failed." naming it in "errors"; the ticket is
         the console's VNC password.
The console is the guest's QEMU VNC server as vncproxy left it: it offers VNC authentication alone
and takes the first 8 bytes of that console's password, as QEMU does; behind it the fake speaks to
the Xvnc of --vnc-port with that server's own password.

A running guest, as on a real host: a change of its settings that cannot be applied live (all but
the name, description, tags, protection, start-up options and a CD-ROM drive's medium) stays
pending until its next cold start (a "start" from stopped); a "reset" or the guest's own reboot
keeps what it booted with. GET config shows the pending values (its default, current=0), with
current=1 the ones in effect. A paused guest's shutdown is refused (500 "VM is paused - cannot
shutdown"). "vncproxy" answers a ticket whatever the guest's state, and for a guest that is not
running the WebSocket opens and ends at once, since nothing serves its console.

The API under /api2/json, as Proxmox VE answers it ({"data": ...}, failures with a reason
phrase and {"data": null} or a "message"):
  GET  /version                                 401 "No ticket" without a token; the version with it
  GET  /cluster/resources[?type=vm]             every guest of both nodes (templates and containers too)
  GET  /nodes/N/qemu/V/status/current           the guest's state; 500 "Configuration file
                                                'nodes/N/qemu-server/V.conf' does not exist" when
                                                the guest is not on node N
  GET  /nodes/N/qemu/V/config[?current=1]       its settings with their "digest"
  PUT  /nodes/N/qemu/V/config                   form items set (an empty value deletes, "delete"
                                                lists keys); a "digest" other than the current one
                                                is refused with 500 and a "checksum mismatch" text
  POST /nodes/N/qemu/V/status/start|shutdown|stop|reset   a task id (UPID) of node N
  GET  /nodes/N/tasks/UPID/status               "running" for --task-ms, then "stopped" with its
                                                exit status ("OK" unless told otherwise)
  POST /nodes/N/qemu/V/vncproxy                 (websocket=1, generate-password=1) a console ticket:
                                                "port" (a string), "ticket" (with "+", "/" and "="
                                                in it), "password" (the VNC password of the
                                                console, as --version says), "cert", "user", "upid"
  GET  /nodes/N/qemu/V/vncwebsocket?port=P&vncticket=T   a WebSocket (subprotocol "binary") bridged
                                                to the Xvnc of --vnc-port (see --version), whose password is on the
                                                first line of --vnc-password-file; the ticket is
                                                one guest's and port's, good once and for 10 s,
                                                else 401 "permission denied - invalid PVEVNC ticket"
  GET  /nodes/N/storage[?content=iso&enabled=1] the node's storages (an inactive one among them)
  GET  /nodes/N/storage/S/content[?content=iso] the storage's volumes (ISO images, and a template
                                                and a backup that are no images)
Connections as pveproxy keeps them: at most 100 requests on one, closed after an answer of 400 or
more ("Connection: close"), and closed once idle for 5 s. TLS sessions as pveproxy's TLS (AnyEvent::TLS
over OpenSSL, one context for all its connections) offers them: a session cache and session tickets, so a
client may resume an earlier session with a short handshake.
Every API request wants the header Authorization: PVEAPIToken=ID=SECRET; without it, or with
another secret, 401 (reason "No ticket" or "authentication failure"). GET /version asked
without any Authorization is the one request a client may send without the token.

What the tests tell it (plain HTTPS POSTs of JSON, no token):
  /fake/migrate {"vmid": V, "node": N}     the guest moves to node N
  /fake/uuid    {"vmid": V, "uuid": U}     the guest's SMBIOS UUID changes
  /fake/vanish  {"vmid": V}                the guest is gone from the cluster
  /fake/task    {"exit": TEXT, "ha": B, "ms": MS}   the exit status of the tasks started from now on
                                           ("OK", "WARNINGS: 2", or a failure's text); with "ha"
                                           true they are handed to high availability (types
                                           "hastart", "hastop", ...); "ms" how long they run
                                           (-1: they never end); a task handed to high
                                           availability ends at once, and the guest changes
                                           "ms" later (-1: never); with "halts" true a guest
                                           started stops again at once (its system powers off
                                           as it boots), its task ending well; with "forgets"
                                           true the node no longer knows the tasks (their
                                           status answers 500)
  /fake/task    {"end": true}              every task still running ends now, as it would have ended
                                           (the guest changes unless its reads lag, below)
  /fake/status  {"vmid": V, "status": S}   the guest's state ("running", "stopped", "paused")
  /fake/reads   {"vmid": V, "after_command": R}   how the guest's status reads answer once its next
                                           power command is taken: "fail" (595 "Connection timed
                                           out", as pveproxy answers when the guest's node does
                                           not answer it), "lag" (the guest as it was when the
                                           command was taken, as a node whose status lags); null:
                                           as it is
  /fake/reboot  {"vmid": V}                the guest reboots itself (nothing pending is applied)
  /fake/crossed {"vmid": V, "with": W}     the guest's status reads answer guest W's status, as a host
                                           that hands one request's answer to another; W null: its own
  /fake/slow    {"version_ms": MS}         /version asked with the token answers MS milliseconds late
  /fake/slow    {"content_ms": MS}         every storage's content answers MS milliseconds late
  /fake/slow    {"config_ms": MS}          every GET of a guest's settings answers MS milliseconds late
  /fake/slow    {"command_ms": MS}         a power command is taken at once and answered MS milliseconds late
  /fake/slow    {"guests_ms": {"V": MS}}   every request about guest V is answered MS milliseconds after it
                                           was read, as a node busy with that guest answers when its
                                           worker is done (others at once); {}: none
  /fake/refuse  {"prefix": P}              requests whose path begins with P are refused 401 "authentication
                                           failure" although the token is good (a node whose copy of the
                                           token lags); null: none
  /fake/impostor {"on": B}                 something other than Proxmox answers GET /version without a
                                           token: 401 with a WWW-Authenticate of its own
  /fake/storage {"node": N, "storage": S, ...}   adds or changes a storage of node N: "content"
                                           (default "iso"), "active" (1 or 0), "fail" (its content
                                           listing answers 500), "images" (file names with sizes:
                                           {"name": size, ...}, replacing the ones it had)
  /fake/console {"password": P}            vncproxy hands out P (a wrong password) instead; null: the right one
  /fake/config  {"vmid": V, "key": K, "value": X}  another user sets one of the guest's settings;
                {"vmid": V, "set": {...}, "delete": [...]} several at once, and removes some
  /fake/hold    {"vmids": [V, ...]}        every request about those guests is held for ever: read, never
                                           answered (a node that hangs on them); []: none
  /fake/token   {"id": ID, "secret": S}    the host takes that API token too (another user's)
  /fake/twice   {"writes": B, "status": B} every answer to a write (POST, PUT) / to a guest's status read is
                                           sent twice on its connection: the copy comes late, as the
                                           connection's next request does, before that one's answer (a
                                           front that repeats an answer)
  /fake/upid    {"vmid": V, "upid": U}     the guest's next power command is carried out and answered with the
                                           task id U instead of its own (another request's answer)
  /fake/reset   {}                         every guest and storage as it was when the fake started, tasks "OK",
                                           nothing held or sent twice, the one token
GET /fake/consoles: {"opened": N, "refused": N}, WebSocket consoles bridged and refused so far.
GET /fake/guest/V: {"node": N, "status": S, "config": {...}, "pending": [keys], "booted": B, "last_task": U}, the
guest as it is now (404 when gone): "config" as GET config shows it, "booted" the boot order it last started
with cold (null before any start seen), "last_task" the task id of its last power command (null before any).
GET /fake/connections: {"made": N, "resumed": N, "most_open": N}, the connections that carried an API
request so far, those of them that resumed an earlier TLS session, and the most of them open at once
since the last time this was asked.
GET /fake/seen: {"requests": [{"request": "VERB target", "token": "none"|"good"|"wrong"}, ...]}, every
API request in order (the secret itself is never written down); "read_first" is the data of the answer
the client read as a request's where that was another request's (a late copy, /fake/twice, puts its
connection's answers out of step with its requests).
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
import weakref

from aiohttp import web
import pathlib
import sys

sys.dont_write_bytecode = True  # leaves no cache beside the peers
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import aio_serve  # noqa: E402

DEFAULT_SECRET = "5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"

# What GET /version answers for each release the fake stands for, and how its vncproxy hands out
# the console's password.
VERSIONS = {
    "6.2-4": {"answer": {"version": "6.2-4", "release": "6.2", "repoid": "82601c6d"},
              "knows_generate": False, "always_password": False},
    "8.2.4": {"answer": {"version": "8.2.4", "release": "8.2", "repoid": "faa83925c9641325"},
              "knows_generate": True, "always_password": False},
    "9.1.9": {"answer": {"version": "9.1.9", "release": "9.1", "repoid": "ee7bad0a3d1546c9"},
              "knows_generate": True, "always_password": True},
}
# Settings a running guest takes at once; every other change waits for its next cold start.
FAST_PLUG = {"name", "description", "tags", "protection", "onboot", "startup", "lock", "hookscript", "shares"}
GiB = 1073741824


def vnc_answer(password, challenge):
    """VNC authentication's answer: the challenge under DES with the password's first 8 bytes,
    each byte's bits reversed, as the key."""
    key = bytes(int(f"{b:08b}"[::-1], 2) for b in password.encode("latin-1", "replace")[:8].ljust(8, b"\0"))
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    encryptor = Cipher(TripleDES(key * 3), modes.ECB()).encryptor()
    return encryptor.update(challenge) + encryptor.finalize()


class WebSocketBytes:
    """The bytes a WebSocket's binary messages carry, taken in counts."""

    def __init__(self, ws):
        self.ws = ws
        self.kept = bytearray()

    async def take(self, count):
        while len(self.kept) < count:
            message = await self.ws.receive()
            if message.type == web.WSMsgType.BINARY:
                self.kept += message.data
            elif message.type == web.WSMsgType.TEXT:
                self.kept += message.data.encode()
            else:
                raise EOFError("the console's viewer went")
        taken = bytes(self.kept[:count])
        del self.kept[:count]
        return taken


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
            "template": template, "config": config, "pending": {}, "started": None,
            "reads_after_command": None, "reads": None, "lagged": None, "crossed": None, "next_upid": None, "last_task": None,
            "booted": config["boot"] if status != "stopped" else None}


def takes_live(key, value):
    return key in FAST_PLUG or "media=cdrom" in (value or "")


class Host:
    def __init__(self, options):
        self.token_id = options.token_id
        self.users = options.users
        self.secret = options.secret
        self.task_ms_given = options.task_ms
        self.release = VERSIONS[options.version]
        self.exit = "OK"
        self.version_seconds = 0.0
        self.seen = []
        self.served = weakref.WeakKeyDictionary()  # requests each connection carried
        self.copies = weakref.WeakKeyDictionary()  # the copy of its last answer each connection still owes
        self.carried = weakref.WeakKeyDictionary()  # per connection: its requests and its answers, in order
        self.counted = weakref.WeakSet()  # connections that carried an API request
        self.connections_made = 0
        self.connections_resumed = 0
        self.most_open = 0
        self.tasks = {}
        self.vnc_port = options.vnc_port
        self.vnc_password = options.vnc_password
        self.tickets = {}
        self.consoles = {"opened": 0, "refused": 0, "ended": 0}
        self.more = options.guests
        self.reset()

    def reset(self):
        self.exit = "OK"
        self.ha = False
        self.halts = False
        self.forgets = False
        self.task_seconds = self.task_ms_given / 1000.0
        self.content_seconds = 0.0
        self.config_seconds = 0.0
        self.version_seconds = 0.0
        self.command_seconds = 0.0
        self.refused_prefix = None
        self.impostor = False
        self.handed_password = None
        self.held = set()
        self.late = {}
        self.more_tokens = {}
        self.twice_writes = False
        self.twice_status = False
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
        # No guest's SMBIOS UUID shares a piece with the default token secret: a search of a
        # program's memory for the secret finds only copies of the secret, never a guest's UUID.
        self.guests = {g["vmid"]: g for g in [
            guest(100, "pve1", "web", status="running", uuid="3d71e0a4-96c2-4f58-b1e7-02c4d6a8e9b5"),
            guest(101, "pve1", "build", uuid="0e7f1c2d-3a4b-4c5d-8e6f-7a8b9c0d1e2f"),
            guest(102, "pve2", "db", status="running", uuid="9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"),
            guest(103, "pve2", "", uuid="00000000-0000-0000-0000-000000000000"),
            guest(900, "pve1", "debian-template", template=1, uuid="11111111-2222-4333-8444-555566667777"),
            guest(200, "pve2", "proxy", kind="lxc", status="running"),
        ]}
        for n in range(self.more):
            vmid = 1000 + n
            uuid = "%08x-7c93-4e15-a6d8-e2b40f6c8a17" % vmid
            self.guests[vmid] = guest(vmid, "pve1" if n % 2 == 0 else "pve2", "guest-%d" % vmid, uuid=uuid)
        for g in self.guests.values():
            if g["status"] == "running":
                g["started"] = time.monotonic()

    # --- the token ---

    def token_of(self, request):
        header = request.headers.get("Authorization")
        if header is None:
            return "none"
        tokens = {self.token_id: self.secret, **self.more_tokens}
        tokens.update({f"{self.token_id}-{n}": self.secret for n in range(2, self.users + 1)})
        taken = False
        for token_id, secret in tokens.items():
            good = f"PVEAPIToken={token_id}={secret}"
            taken = secrets.compare_digest(header.encode(), good.encode()) or taken
        return "good" if taken else "wrong"

    @web.middleware
    async def api(self, request, handler):
        response = await self.api_answer(request, handler)
        # pveproxy's way with connections: one carries at most 100 requests ("keep_alive =>
        # 100"), one whose answer is a failure (400 and up) is closed after it, and one idle for
        # 5 s is closed (its handle's timeout; see main).
        connection = request.transport
        served = self.served.get(connection, 0) + 1 if connection is not None else 1
        if connection is not None:
            self.served[connection] = served
            if request.path.startswith("/api2/json/") and connection not in self.counted:
                self.counted.add(connection)
                self.connections_made += 1
                tls = connection.get_extra_info("ssl_object")
                if tls is not None and tls.session_reused:
                    self.connections_resumed += 1
                open_now = sum(1 for counted in self.counted if not counted.is_closing())
                self.most_open = max(self.most_open, open_now)
        if not isinstance(response, web.WebSocketResponse) and (response.status >= 400 or served >= 100):
            response.force_close()
        elif connection is not None and self.sends_twice(request, response):
            # The copy comes late: just as the connection's next request does, before its answer.
            head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
                response.status, response.reason, response.headers.get("Content-Type", "application/json"),
                len(response.body))
            self.copies[connection] = (request["seen_at"], head.encode("latin-1") + response.body,
                                       self.data_of(response))
        if connection is not None and "seen_at" in request and connection in self.carried:
            self.carried[connection]["answers"].append((request["seen_at"], self.data_of(response)))
            self.match_answers(self.carried[connection])
        return response

    @staticmethod
    def data_of(response):
        try:
            return json.loads(response.body)["data"]
        except (AttributeError, TypeError, ValueError, KeyError):
            return None

    def match_answers(self, carried):
        """A connection's answers go to its requests in order: the n-th answer it carried is
        what the client read as its n-th request's; one not that request's own is noted."""
        while carried["matched"] < min(len(carried["requests"]), len(carried["answers"])):
            index = carried["requests"][carried["matched"]]
            owner, data = carried["answers"][carried["matched"]]
            if owner != index:
                self.seen[index]["read_first"] = data
            carried["matched"] += 1

    def sends_twice(self, request, response):
        if isinstance(response, web.WebSocketResponse) or response.status != 200 or not request.path.startswith(
                "/api2/json/nodes/") or not isinstance(response.body, bytes):
            return False
        if request.method in ("POST", "PUT"):
            return self.twice_writes and "/vncproxy" not in request.path
        return self.twice_status and request.method == "GET" and request.path.endswith("/status/current")

    async def api_answer(self, request, handler):
        if not request.path.startswith("/api2/json/"):
            return await handler(request)
        token = self.token_of(request)
        self.seen.append({"request": f"{request.method} {request.path_qs}", "token": token})
        request["seen_at"] = len(self.seen) - 1
        carried = self.carried.setdefault(request.transport, {"requests": [], "answers": [], "matched": 0}) \
            if request.transport is not None else None
        if carried is not None:
            carried["requests"].append(request["seen_at"])
            copy = self.copies.pop(request.transport, None)
            if copy is not None:
                request.transport.write(copy[1])
                carried["answers"].append((copy[0], copy[2]))
            self.match_answers(carried)
        self.apply_due()
        if token == "none":
            if self.impostor:
                return web.Response(status=401, reason="Unauthorized", headers={"WWW-Authenticate": 'Basic realm="nas"'})
            return self.failed(401, "No ticket")
        if token == "wrong" or (self.refused_prefix and request.path.startswith(self.refused_prefix)):
            return self.failed(401, "authentication failure")
        vmid = request.match_info.get("vmid")
        if vmid is not None and int(vmid) in self.held:
            await asyncio.Future()  # never answered; ends when the client goes
        if vmid is not None and int(vmid) in self.late:
            await asyncio.sleep(self.late[int(vmid)])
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
        return hashlib.sha1(json.dumps([g["config"], g["pending"]], sort_keys=True).encode()).hexdigest()

    @staticmethod
    def shown(g):
        """The settings as GET config shows them by default: with what is pending."""
        settings = dict(g["config"])
        for key, value in g["pending"].items():
            if value is None:
                settings.pop(key, None)
            else:
                settings[key] = value
        return settings

    @staticmethod
    def cold_start(g):
        g["config"] = Host.shown(g)
        g["pending"] = {}
        g["booted"] = g["config"].get("boot")

    @staticmethod
    def set_setting(g, key, value):
        """value None deletes; a running guest takes it at once only when it can."""
        if g["status"] != "stopped" and not takes_live(key, value if value is not None else g["config"].get(key)):
            g["pending"][key] = value
        elif value is None:
            g["config"].pop(key, None)
            g["pending"].pop(key, None)
        else:
            g["config"][key] = value
            g["pending"].pop(key, None)

    # --- the API ---

    async def version(self, request):
        if self.version_seconds:
            await asyncio.sleep(self.version_seconds)
        return self.data(dict(self.release["answer"]))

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
        if g["reads"] == "fail":
            return web.Response(status=595, reason="Connection timed out")
        if g["crossed"] in self.guests:
            g = self.guests[g["crossed"]]
        status = g["lagged"] if g["reads"] == "lag" else g["status"]
        return self.data({
            "vmid": g["vmid"], "name": g["name"], "status": "running" if status == "paused" else status,
            "qmpstatus": status, "uptime": self.uptime(g) if status == g["status"] else 0, "cpus": 2, "maxmem": 2 * GiB,
            "mem": GiB // 2, "ha": {"managed": 0},
        })

    async def config(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        if self.config_seconds:
            await asyncio.sleep(self.config_seconds)
        settings = dict(g["config"]) if request.query.get("current") == "1" else self.shown(g)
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
            self.set_setting(g, key, None)
        for key, value in form.items():
            self.set_setting(g, key, value if value != "" else None)
        return self.data(None)

    async def command(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        word = request.match_info["command"]
        if word == "shutdown" and g["status"] == "paused":
            words = "VM is paused - cannot shutdown"
            return self.failed(500, words, words + "\n")
        kind = ("ha" if self.ha else "qm") + word
        now = time.time()
        upid = "UPID:%s:%08X:%08X:%08X:%s:%d:%s:" % (g["node"], secrets.randbelow(1 << 20), int(now * 100) & 0xFFFFFFFF,
                                                    int(now), kind, g["vmid"], self.token_id)
        applies = None if self.task_seconds < 0 else time.monotonic() + self.task_seconds
        # A task handed to high availability ends at once: the HA manager carries it out later.
        ends = time.monotonic() if self.ha else applies
        self.tasks[upid] = {"ends": ends, "applies": applies, "exit": self.exit, "guest": g, "word": word,
                            "done": False, "halts": self.halts, "forgets": self.forgets}
        if g["reads_after_command"] is not None:
            g["reads"] = g["reads_after_command"]
            g["lagged"] = g["status"]
        if self.command_seconds:
            await asyncio.sleep(self.command_seconds)
        g["last_task"] = upid
        if g["next_upid"] is not None:
            upid, g["next_upid"] = g["next_upid"], None
        return self.data(upid)

    def apply_due(self):
        now = time.monotonic()
        for task in self.tasks.values():
            if not task["done"] and task["applies"] is not None and now >= task["applies"]:
                self.finish(task)

    def finish(self, task):
        if task["done"]:
            return
        task["done"] = True
        if not (task["exit"] == "OK" or task["exit"].startswith("WARNINGS")):
            return
        g = task["guest"]
        if task["word"] == "start" and g["status"] == "stopped":
            self.cold_start(g)
            if task["halts"]:
                return
        if task["word"] in ("start", "reset"):
            g["status"] = "running"
            g["started"] = time.monotonic()
        else:
            g["status"] = "stopped"
            g["started"] = None

    async def task_status(self, request):
        upid = urllib.parse.unquote(request.match_info["upid"])
        task = self.tasks.get(upid)
        if task is None or task["forgets"] or upid.split(":")[1] != request.match_info["node"]:
            return self.failed(500, "unable to parse worker upid", f"unable to parse worker upid '{upid}'\n")
        if task["ends"] is None or time.monotonic() < task["ends"]:
            return self.data({"upid": upid, "status": "running", "node": request.match_info["node"]})
        return self.data({"upid": upid, "status": "stopped", "exitstatus": task["exit"],
                          "node": request.match_info["node"]})


    # --- the console ---

    async def vncproxy(self, request):
        g, refusal = self.guest_at(request)
        if refusal is not None:
            return refusal
        form = dict(urllib.parse.parse_qsl(await request.text(), keep_blank_values=True))
        if "generate-password" in form and not self.release["knows_generate"]:
            body = {"data": None, "errors": {"generate-password": "property is not defined in schema and the schema "
                                                                  "does not allow additional properties"}}
            return web.Response(status=400, reason="Parameter verification failed.", body=json.dumps(body).encode(),
                                content_type="application/json")
        port = str(5900 + len(self.tickets) % 100)
        raw = secrets.token_bytes(96)
        ticket = "PVEVNC:%08X::" % int(time.time()) + base64.b64encode(b"\xfb\xff" + raw).decode()
        password = None
        if self.release["always_password"] or form.get("generate-password") == "1":
            password = "".join(chr(0x21 + secrets.randbelow(94)) for _ in range(8))
        if self.release["always_password"]:
            ticket = password + ":" + ticket
        self.tickets[ticket] = {"node": g["node"], "vmid": g["vmid"], "port": port,
                                "until": time.monotonic() + 10, "used": False,
                                "password": password if password is not None else ticket}
        now = time.time()
        upid = "UPID:%s:%08X:%08X:%08X:vncproxy:%d:%s:" % (g["node"], secrets.randbelow(1 << 20),
                                                           int(now * 100) & 0xFFFFFFFF, int(now), g["vmid"],
                                                           self.token_id)
        answer = {"port": port, "ticket": ticket, "cert": "-----BEGIN CERTIFICATE-----\n...\n-----END CERTIFICATE-----\n",
                  "user": self.token_id, "upid": upid}
        if password is not None:
            answer["password"] = self.handed_password or password
        return self.data(answer)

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
        if g["status"] == "stopped":
            # vncproxy's worker finds nothing to serve: the connection ends.
            self.consoles["ended"] += 1
            await ws.close()
            return ws
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", self.vnc_port)
        except OSError:
            await ws.close()
            return ws
        client = WebSocketBytes(ws)
        try:
            if not await self.handshake(client, ws, reader, writer, ticket["password"]):
                self.consoles["refused"] += 1
                writer.close()
                await ws.close()
                return ws
        except (asyncio.IncompleteReadError, ConnectionError, EOFError):
            writer.close()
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
            if client.kept:
                writer.write(bytes(client.kept))
                client.kept.clear()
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

    async def handshake(self, client, ws, reader, writer, password):
        """The console's side as QEMU's VNC server with a password: the protocol version, VNC
        authentication alone, the answer checked against the first 8 bytes of the password; the
        Xvnc behind it is signed in to with its own password."""
        version = await reader.readexactly(12)
        await ws.send_bytes(version)
        chosen = await client.take(12)
        writer.write(chosen)
        count = (await reader.readexactly(1))[0]
        if count == 0:
            return False
        offered = await reader.readexactly(count)
        await ws.send_bytes(bytes([1, 2]))
        if (await client.take(1))[0] != 2:
            return False
        challenge = secrets.token_bytes(16)
        await ws.send_bytes(challenge)
        response = await client.take(16)
        if not secrets.compare_digest(response, vnc_answer(password, challenge)):
            reason = b"Authentication failed"
            await ws.send_bytes(b"\x00\x00\x00\x01" + len(reason).to_bytes(4, "big") + reason)
            return False
        if 1 in offered:
            writer.write(b"\x01")
        else:
            writer.write(b"\x02")
            writer.write(vnc_answer(self.vnc_password, await reader.readexactly(16)))
        if await reader.readexactly(4) != b"\x00\x00\x00\x00":
            return False
        await ws.send_bytes(b"\x00\x00\x00\x00")
        return True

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
            self.exit = body.get("exit", self.exit)
            self.ha = bool(body.get("ha", False))
            if body.get("end"):
                now = time.monotonic()
                for task in self.tasks.values():
                    if not task["done"]:
                        task["ends"] = task["applies"] = now
                        self.finish(task)
                return self.data(None)
            if "ms" in body:
                self.task_seconds = body["ms"] / 1000.0
            self.halts = bool(body.get("halts", False))
            self.forgets = bool(body.get("forgets", False))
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
            if "config_ms" in body:
                self.config_seconds = body["config_ms"] / 1000.0
            if "command_ms" in body:
                self.command_seconds = body["command_ms"] / 1000.0
            if "guests_ms" in body:
                self.late = {int(v): ms / 1000.0 for v, ms in body["guests_ms"].items()}
            return self.data(None)
        if what == "hold":
            self.held = {int(v) for v in body.get("vmids", [])}
            return self.data(None)
        if what == "token":
            self.more_tokens[body["id"]] = body["secret"]
            return self.data(None)
        if what == "twice":
            self.twice_writes = bool(body.get("writes", False))
            self.twice_status = bool(body.get("status", False))
            return self.data(None)
        if what == "refuse":
            self.refused_prefix = body.get("prefix")
            return self.data(None)
        if what == "impostor":
            self.impostor = bool(body.get("on"))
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
            # Another user's change, taken as Proxmox takes any.
            if "key" in body:
                self.set_setting(g, body["key"], body["value"])
            for key in body.get("delete", []):
                self.set_setting(g, key, None)
            for key, value in body.get("set", {}).items():
                self.set_setting(g, key, value)
        elif what == "vanish":
            del self.guests[g["vmid"]]
        elif what == "reads":
            g["reads_after_command"] = body.get("after_command")
            g["reads"] = None
        elif what == "reboot":
            g["started"] = time.monotonic()
        elif what == "upid":
            g["next_upid"] = body.get("upid")
        elif what == "crossed":
            g["crossed"] = body.get("with")
        elif what == "status":
            if g["status"] == "stopped" and body["status"] != "stopped":
                self.cold_start(g)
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
        return web.json_response({"node": g["node"], "status": g["status"], "config": self.shown(g),
                                  "pending": sorted(g["pending"]), "booted": g["booted"], "last_task": g["last_task"]})

    async def connections_so_far(self, request):
        told = {"made": self.connections_made, "resumed": self.connections_resumed, "most_open": self.most_open}
        self.most_open = sum(1 for counted in self.counted if not counted.is_closing())
        return web.json_response(told)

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
    parser.add_argument("--users", type=int, default=1)
    parser.add_argument("--version", choices=sorted(VERSIONS), default="8.2.4")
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
        web.get("/fake/connections", host.connections_so_far),
        web.get("/fake/guest/{vmid:[0-9]+}", host.guest_now),
    ])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)

    return aio_serve.run(app, "127.0.0.1", options.port, context, keepalive=5)


if __name__ == "__main__":
    raise SystemExit(main())
