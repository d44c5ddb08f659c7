#!/usr/bin/env python3
"""A fake Redfish controller: its service root, its sessions, its systems and managers.

    redfish_peer.py [--host ADDRESS] [--port N] [--cert PEM --key KEY] [--user NAME]
                    [--password-file FILE] [--systems N] [--uuid UUID] [--no-sessions-link]
                    [--closes] [--sessions-answer 201|204] [--version-in-inventory]
                    [--one-at-a-time] [--later-cert PEM --later-key KEY [--later-after N]]

It stands for a Redfish service of DSP0266 1.15 (service root RedfishVersion 1.15.0, schemas of
the 2022 bundles), as OpenBMC's bmcweb answers by default: HTTP/1.1 with kept-alive connections,
sessions answered 201 Created, the manager naming its own FirmwareVersion, resources with an
"@odata.etag" beside the ETag header. Its modes stand for the controllers that answer
otherwise:
  --closes             a controller whose web server answers HTTP/1.0 and closes the connection
                       after every answer (no keep-alive), as the small web servers of older BMCs
                       do; /control/closes/on|off turns it on and off
  --sessions-answer 204   sessions answered 204 No Content, the token and the session's path in
                       the headers only; /control/sessions-answer/MODE ("201", "204", or
                       "long-token": 201 with a token of 513 characters, which a client may refuse)
  --one-at-a-time      a controller whose web server has no threads, as the DMTF Redfish simulator
                       as it ships: it takes one connection at a time (the next waits in the
                       listening queue, its TLS handshake unanswered), makes the TLS handshake of
                       the one it took and waits on it for a request as long as it takes, answers
                       HTTP/1.0 and closes it; only then it takes the next
  --later-cert PEM --later-key KEY   the first connection shows the certificate of --cert and
                       every later one this other certificate (another controller that took the
                       address between two connections, or a machine in the middle); with
                       --later-after N the first N connections whose handshake ends show --cert;
                       /control/later-certificate/on counts again from the next connection on,
                       /control/later-certificate/off shows --cert on every connection
  --version-in-inventory   the manager names no FirmwareVersion: its version is only found in
                       the UpdateService's FirmwareInventory, on the member whose RelatedItem
                       names the manager (as bmcweb lists the BMC's images: the running one
                       Enabled, the backup one StandbyOffline)

Listens on 127.0.0.1 (or --host) on a free port (or --port) and prints that port on its first
line; HTTPS with --cert and --key (controllers speak HTTPS only; plain HTTP is for tests of a
controller behind something that takes TLS off, and for a controller whose web server speaks
plain HTTP, as many that come without a certificate do). The password is the first line of
--password-file (default "test").

What it answers, as controllers do:
  GET  /redfish/v1/ (and /redfish/v1)   the service root, no sign-in needed: RedfishVersion,
        UUID (the controller's), Product, Vendor, Systems, Managers, SessionService and
        Links.Sessions (left out with --no-sessions-link: the client then takes the usual path)
  POST /redfish/v1/SessionService/Sessions   JSON {"UserName", "Password"}: 201 with the token
        in X-Auth-Token, the session's path in Location and the session as the body; a wrong
        name or password 401 with a Redfish error body; a body without both 400
  DELETE the session's path               204, the token ends
  GET  /redfish/v1/Systems, /redfish/v1/Systems/N, /redfish/v1/Managers, /redfish/v1/Managers/1,
       /redfish/v1/Chassis, /redfish/v1/Chassis/N and its sensors
        (X-Auth-Token, or Basic authentication, else 401); --systems N servers behind it
        (default 1), each with its own UUID, Model, Manufacturer, HostName, PowerState, health,
        processors, memory, IndicatorLED with its allowable values, boot override targets, and
        Links to its chassis and to the manager. --page N lists N systems a page, the rest
        behind "Members@odata.nextLink". The chassis gives its sensors in the older Thermal
        resource (temperatures and fans in one), or with --thermal-subsystem in a
        ThermalSubsystem: ThermalMetrics and a Fans collection of --fans N (default 3) fans, each
        a resource of its own
With --openbmc the manager says it runs OpenBMC and announces its KVM over IP; with
--vnc-port N its console is a WebSocket on "/kvm/0" that takes a live session's X-Auth-Token
(else 401) and carries RFB to and from the VNC server on 127.0.0.1:N (a real Xvnc).
With --web-console-port N the controller has the vendor web page of the others:
  GET  /api/kvm/token without a web session 401 (so that a client learns that there is a console)
  POST /api/session  the form "username" and "password": 200 with a session cookie
        ("QSESSIONID") and {"CSRFToken"}; a wrong name or password 401
  GET  /api/kvm/token with the cookie and the X-CSRFTOKEN header: the console's pass, its
        client and server addresses, its session word and the two monitor switches, off
  GET  /api/configuration/project  the project's features, KVM_SESSION_RECONNECT among them
  DELETE /api/session  the web session ends
  GET  /kvm (a WebSocket) with a live session's cookie: carried as it is to the fake web console
        on 127.0.0.1:N (tests/peers/bmc/bmc_console_peer.py without TLS); else 401
Without it every "/api/" path is 404.
Everything else 404. Every request is recorded and "/log" answers the list ("VERB target").

The headers the driver must send are checked and kept: X-Auth-Token under a session, If-Match
on a PATCH of a system whose ETag the driver was given, and OData-Version, which DSP0266 has
every client send (another version than 4.0 answers 412, as DSP0266 has it);
"/control/headers" lists them per request ("VERB path token=yes|no if-match=TAG|none
odata-version=V|none").

What a test changes while it runs (each a GET, recorded like the rest):
  /control/uuid/UUID        the controller gives this UUID from now on ("none": no UUID)
  /control/next-uuid/UUID   the same, from the service root's answer after the next one on (another
        controller that took the address between two connections)
  /control/expire           every session ends, as when the controller restarts
  /control/image/NAME/STATE/VERSION   the firmware inventory holds image NAME of the manager, in
        that state ("Enabled", "StandbyOffline", ...) and of that version
  /control/sessions         how many Redfish sessions are alive now
  /control/root-closes/on|off   the service root's answer closes its connection, so that
        nothing more can go on the connection that read it
  /control/refuse/PATH      PATH answers 401 under every session (an account without the right)
  /control/slow/PATH        PATH answers after 3 s
  /control/drop/PATH        PATH closes the connection without answering
  /control/system-uuid/N/UUID   system N gives this UUID ("none": none)
  /control/set/N/NAME/VALUE system N's member NAME becomes the JSON VALUE ("PowerState/\"Off\"")
  /control/fan-wait/SECONDS each fan of a ThermalSubsystem answers after that long
  /control/allow/TYPES      the Reset action allows these types (comma-separated; "none": an
        empty list)
  /control/action-info/on   the Reset action names an ActionInfo resource that lists them instead
  /control/stuck/on         resets are accepted, and the power state does not change
  /control/if-match/on      a PATCH without If-Match is refused with 428
  /control/etag-header/off  a system's entity tag is told only in its "@odata.etag", with no ETag
        header (as services that keep it in the body only)
  /control/sent             the list of commands received: "VERB path body"
  /control/times            when each request came, test paths left out: [monotonic seconds, "VERB path"]
  /control/web              the web sessions alive now, and the consoles carried so far
  /control/web-refuses      the web page refuses every sign-in with 401
  /control/tags             the If-Match values the PATCHes of a system came with ("none": without)
  /control/boot/MODE        how a PATCH of the boot override is taken: "now" (204, made at once),
        "task" (202 with a task monitor in Location and the Task as the body: under way for two
        asks, then made and completed), "task-fails" (the task ends in an exception, nothing
        made), "continuous" (made for every boot in place of the next one), "ignored" (200 with
        the system as it was: nothing made), "refused" (400 with the controller's words), "silent" (the line closes
        without an answer, nothing made)
  /control/refuse-tag/N     the next N PATCHes of a system with a tag other than "*" answer 412
  /control/boot-stays/on    a restart does not take the one-time override (no boot into setup)
  /control/after-reset/NAME/VALUE   the next restart sets the system's member NAME (as /set does)
        in place of taking the override: another tool's override, a server that stays off

A member NAME of /set may be dotted ("Boot.BootSourceOverrideEnabled"): it changes that member
of the object only.

Commands: POST of ComputerSystem.Reset (a ResetType it allows: 204, and the power state
follows: On, ForceOn, PowerCycle and ForceRestart leave it on, ForceOff and GracefulShutdown
off; another 400 with a Redfish error; a one-time boot override is taken by the boot: it reads
"Disabled" afterwards), POST of Manager.Reset (the controller drops the connection without an
answer, as one that restarts at once), PATCH of a system's IndicatorLED,
LocationIndicatorActive or Boot override with the system's ETag in If-Match ("*" matches any;
another tag 412). GET of /redfish/v1/TaskService/Tasks/N and of its Monitor.
"""
import argparse
import base64
import hashlib
import json
import pathlib
import secrets
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import urllib.parse
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
sys.dont_write_bytecode = True  # leaves no cache beside the peers
import device_http  # noqa: E402

ROOT = "/redfish/v1"
SESSIONS = ROOT + "/SessionService/Sessions"


def error_body(code, message):
    return {"error": {"code": "Base.1.8." + code, "message": message,
                      "@Message.ExtendedInfo": [{"MessageId": "Base.1.8." + code, "Message": message}]}}


class Redfish(device_http.DeviceHandler):
    sessions = {}  # token -> session number
    numbers = 0
    root_closes = False
    fan_wait = 0.0
    system_uuids = {}
    system_sets = {}
    allowed = ["On", "ForceOff", "GracefulShutdown", "ForceRestart", "PowerCycle"]
    action_info = False
    stuck = False
    if_match = False
    versions = {}
    sent = []
    refused = set()
    slow = set()
    dropped = set()
    web_sessions = {}  # cookie value -> CSRF token
    consoles = []      # "/kvm/0" or "/kvm", each console carried
    web_refuses = False
    tags = []
    boot_mode = "now"
    refuse_tags = 0
    boot_stays = False
    after_reset = None
    tasks = {}  # number -> {"system", "change", "asks", "fails"}
    images = {"bmc_active": ("2.14.1", "Enabled", ROOT + "/Managers/1"),
              "bmc_backup": ("2.13.0", "StandbyOffline", ROOT + "/Managers/1"),
              "bios_active": ("1.9.2", "Enabled", ROOT + "/Systems/1")}
    etag_header = True
    closes = False
    one_at_a_time = False
    certificates = None  # FirstThenLater with --later-cert
    next_uuid = None  # [UUID] given from the root's answer after the next one
    sessions_answer = "201"
    headers_seen = []
    read_at = []  # [monotonic seconds, "VERB path"] of every request but the test paths
    version_in_inventory = False

    def control(self, path):
        """A test's change; True when the path was one."""
        o = self.options
        parts = path.split("/", 3)  # "", "control", what, rest
        if len(parts) < 3 or parts[1] != "control":
            return False
        what, rest = parts[2], ("/" + parts[3] if len(parts) > 3 else "")
        if what == "uuid":
            o.uuid = None if rest == "/none" else rest[1:]
        elif what == "image":
            name, state, version = rest[1:].split("/", 2)
            Redfish.images[name] = (version, state, ROOT + "/Managers/1")
        elif what == "next-uuid":
            Redfish.next_uuid = [None if rest == "/none" else rest[1:]]
        elif what == "expire":
            Redfish.sessions.clear()
        elif what == "sessions":
            self.json_answer(200, {"sessions": len(Redfish.sessions)})
            return True
        elif what == "closes":
            Redfish.closes = rest == "/on"
        elif what == "later-certificate" and Redfish.certificates is not None:
            Redfish.certificates.switch(rest == "/on")
        elif what == "sessions-answer":
            Redfish.sessions_answer = rest[1:]
        elif what == "headers":
            self.json_answer(200, Redfish.headers_seen)
            return True
        elif what == "times":
            self.json_answer(200, list(Redfish.read_at))
            return True
        elif what == "root-closes":
            Redfish.root_closes = rest == "/on"
        elif what == "system-uuid":
            number, _, value = rest[1:].partition("/")
            Redfish.system_uuids[int(number)] = None if value == "none" else value
        elif what == "set":
            number, _, change = rest[1:].partition("/")
            name, _, value = change.partition("/")
            Redfish.change(int(number), name, json.loads(urllib.parse.unquote(value)))
        elif what == "allow":
            Redfish.allowed = [] if rest == "/none" else rest[1:].split(",")
        elif what == "action-info":
            Redfish.action_info = rest == "/on"
        elif what == "stuck":
            Redfish.stuck = rest == "/on"
        elif what == "if-match":
            Redfish.if_match = rest == "/on"
        elif what == "etag-header":
            Redfish.etag_header = rest == "/on"
        elif what == "sent":
            self.json_answer(200, Redfish.sent)
            return True
        elif what == "web-refuses":
            Redfish.web_refuses = True
        elif what == "web":
            self.json_answer(200, {"sessions": len(Redfish.web_sessions), "consoles": Redfish.consoles})
            return True
        elif what == "tags":
            self.json_answer(200, Redfish.tags)
            return True
        elif what == "boot":
            Redfish.boot_mode = rest[1:]
        elif what == "refuse-tag":
            Redfish.refuse_tags = int(rest[1:])
        elif what == "boot-stays":
            Redfish.boot_stays = rest == "/on"
        elif what == "after-reset":
            name, _, value = rest[1:].partition("/")
            Redfish.after_reset = (name, json.loads(urllib.parse.unquote(value)))
        elif what == "fan-wait":
            Redfish.fan_wait = float(rest[1:])
        elif what in ("refuse", "slow", "drop"):
            {"refuse": Redfish.refused, "slow": Redfish.slow, "drop": Redfish.dropped}[what].add(rest)
        else:
            return False
        self.json_answer(200, {"ok": True})
        return True

    @staticmethod
    def change(number, name, value):
        """System number's member name (dotted: a member of an object member) becomes value."""
        changes = Redfish.system_sets.setdefault(number, {})
        if "." in name:
            outer, inner = name.split(".", 1)
            changes.setdefault(outer + ".", {})[inner] = value
        else:
            changes[name] = value

    def json_answer(self, status, value, headers=()):
        self.answer(status, json.dumps(value).encode(), [("Content-Type", "application/json;charset=utf-8"),
                                                         ("OData-Version", "4.0")] + list(headers))

    def answer(self, status, body=b"", headers=(), reason=None):
        if Redfish.closes or Redfish.one_at_a_time:
            # HTTP/1.0 without keep-alive: the connection ends after this answer.
            self.protocol_version = "HTTP/1.0"
            self.close_connection = True
        if status == 204:
            # No body, and no Content-Length beside it.
            self.send_response(status, reason)
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            return
        super().answer(status, body, headers, reason)

    def keep_headers(self, verb, path):
        """Keeps what the driver sent of the headers Redfish asks of it; False when the
        OData-Version is one this service does not speak (answered 412 then)."""
        version = self.headers.get("OData-Version")
        Redfish.headers_seen.append(f"{verb} {path} token={'yes' if self.headers.get('X-Auth-Token') else 'no'} "
                                    f"if-match={self.headers.get('If-Match') or 'none'} "
                                    f"odata-version={version or 'none'}")
        if version is not None and version != "4.0":
            self.json_answer(412, error_body("PreconditionFailed", "The OData-Version is not supported."))
            return False
        return True
    def signed_in(self):
        o = self.options
        if self.headers.get("X-Auth-Token") in self.sessions:
            return True
        kind, _, given = (self.headers.get("Authorization") or "").partition(" ")
        if kind.lower() == "basic":
            try:
                user, _, password = base64.b64decode(given).decode().partition(":")
            except ValueError:
                return False
            return user == o.user and password == o.password
        return False

    def root(self):
        o = self.options
        body = {
            "@odata.id": ROOT + "/", "@odata.type": "#ServiceRoot.v1_5_0.ServiceRoot", "Id": "RootService",
            "Name": "Root Service", "RedfishVersion": "1.15.0", "UUID": o.uuid,
            "Product": "Fake Baseboard Controller", "Vendor": "Zorv Test",
            "Systems": {"@odata.id": ROOT + "/Systems"}, "Managers": {"@odata.id": ROOT + "/Managers"},
            "Chassis": {"@odata.id": ROOT + "/Chassis"},
            "SessionService": {"@odata.id": ROOT + "/SessionService"},
            "UpdateService": {"@odata.id": ROOT + "/UpdateService"},
            "Links": {"Sessions": {"@odata.id": SESSIONS}},
        }
        if o.no_sessions_link:
            del body["Links"]
        if o.uuid is None:
            del body["UUID"]
        return body

    def system(self, number):
        body = {
            "@odata.id": f"{ROOT}/Systems/{number}", "@odata.type": "#ComputerSystem.v1_13_0.ComputerSystem",
            "Id": str(number), "Name": "System", "UUID": f"4c4c4544-0042-3010-8000-00000000000{number}",
            "Manufacturer": "Zorv Test", "Model": "Rack Server R" + str(number),
            "HostName": f"server-{number}", "PowerState": "On", "SerialNumber": f"SN{number:04d}",
            "Status": {"State": "Enabled", "Health": "OK", "HealthRollup": "OK"},
            "ProcessorSummary": {"Count": 2, "Model": "Xeon Gold 6338, 2.0 GHz"},
            "MemorySummary": {"TotalSystemMemoryGiB": 256},
            "IndicatorLED": "Off", "IndicatorLED@Redfish.AllowableValues": ["Lit", "Blinking", "Off"],
            "Boot": {"BootSourceOverrideEnabled": "Disabled", "BootSourceOverrideTarget": "None",
                     "BootSourceOverrideTarget@Redfish.AllowableValues": ["None", "Pxe", "Hdd", "BiosSetup"],
                     "BootSourceOverrideEnabled@Redfish.AllowableValues": ["Disabled", "Once", "Continuous"]},
            "Links": {"Chassis": [{"@odata.id": f"{ROOT}/Chassis/{number}"}],
                      "ManagedBy": [{"@odata.id": ROOT + "/Managers/1"}]},
            "Actions": {"#ComputerSystem.Reset": {
                "target": f"{ROOT}/Systems/{number}/Actions/ComputerSystem.Reset"}},
        }
        reset = body["Actions"]["#ComputerSystem.Reset"]
        if Redfish.action_info:
            reset["@Redfish.ActionInfo"] = f"{ROOT}/Systems/{number}/ResetActionInfo"
        else:
            reset["ResetType@Redfish.AllowableValues"] = Redfish.allowed
        if number in Redfish.system_uuids:
            if Redfish.system_uuids[number] is None:
                del body["UUID"]
            else:
                body["UUID"] = Redfish.system_uuids[number]
        for name, value in Redfish.system_sets.get(number, {}).items():
            if name.endswith("."):
                body.setdefault(name[:-1], {}).update(value)
            else:
                body[name] = value
        body["@odata.etag"] = self.etag(number)
        return body

    def collection(self, path, members, page=0):
        """A collection of links; a page of it when page is given."""
        links = [{"@odata.id": m} for m in members]
        body = {"@odata.id": path, "Name": path.rsplit("/", 1)[1], "Members@odata.count": len(links)}
        if page and len(links) > page:
            body["Members"] = links[:page]
            body["Members@odata.nextLink"] = path + "?$skip=" + str(page)
        else:
            body["Members"] = links
        return body

    def resource(self, path):
        """The Redfish resource at the path (signed in), or None."""
        o = self.options
        systems = range(1, o.systems + 1)
        fans = [f"{ROOT}/Chassis/{n}/ThermalSubsystem/Fans/{f}" for n in systems for f in range(1, o.fans + 1)]
        if path == ROOT + "/Systems":
            return self.collection(path, [f"{ROOT}/Systems/{n}" for n in systems], o.page)
        if path in {f"{ROOT}/Systems/{n}" for n in systems}:
            return self.system(int(path.rsplit("/", 1)[1]))
        if path == ROOT + "/Managers":
            return self.collection(path, [ROOT + "/Managers/1"])
        if path.startswith(ROOT + "/TaskService/Tasks/"):
            return self.task(path)
        if path in {f"{ROOT}/Systems/{n}/ResetActionInfo" for n in systems} and Redfish.action_info:
            return {"@odata.id": path, "Parameters": [
                {"Name": "ResetType", "Required": True, "DataType": "String", "AllowableValues": Redfish.allowed}]}
        if path == ROOT + "/Managers/1":
            manager = {"@odata.id": path, "Id": "1", "ManagerType": "BMC", "Model": "Fake BMC 2",
                       "FirmwareVersion": "2.14.1",
                       "@odata.etag": 'W/"manager-1"',
                       "Actions": {"#Manager.Reset": {"target": ROOT + "/Managers/1/Actions/Manager.Reset",
                                                      "ResetType@Redfish.AllowableValues": ["ForceRestart",
                                                                                            "GracefulRestart"]}}}
            if o.openbmc:
                manager["Model"] = "OpenBmc"
                manager["GraphicalConsole"] = {"ServiceEnabled": True, "MaxConcurrentSessions": 4,
                                               "ConnectTypesSupported": ["KVMIP"]}
            if o.uuid is not None:
                manager["UUID"] = o.uuid
                manager["ServiceEntryPointUUID"] = o.uuid
            if Redfish.version_in_inventory:
                del manager["FirmwareVersion"]
            return manager
        inventory = ROOT + "/UpdateService/FirmwareInventory"
        if path == ROOT + "/UpdateService":
            return {"@odata.id": path, "@odata.type": "#UpdateService.v1_11_0.UpdateService", "Id": "UpdateService",
                    "Name": "Update Service", "ServiceEnabled": True,
                    "FirmwareInventory": {"@odata.id": inventory}}
        images = Redfish.images
        if path == inventory:
            return self.collection(path, [inventory + "/" + name for name in images])
        if path.startswith(inventory + "/") and path[len(inventory) + 1:] in images:
            name = path[len(inventory) + 1:]
            version, state, related = images[name]
            return {"@odata.id": path, "@odata.type": "#SoftwareInventory.v1_4_0.SoftwareInventory", "Id": name,
                    "Name": "Software Inventory", "Version": version, "Updateable": True,
                    "Status": {"State": state, "Health": "OK"}, "RelatedItem": [{"@odata.id": related}],
                    "RelatedItem@odata.count": 1}
        if path == ROOT + "/Chassis":
            return self.collection(path, [f"{ROOT}/Chassis/{n}" for n in systems])
        for n in systems:
            chassis = f"{ROOT}/Chassis/{n}"
            if path == chassis:
                body = {"@odata.id": path, "Id": str(n), "ChassisType": "RackMount"}
                if o.thermal_subsystem:
                    body["ThermalSubsystem"] = {"@odata.id": chassis + "/ThermalSubsystem"}
                else:
                    body["Thermal"] = {"@odata.id": chassis + "/Thermal"}
                return body
            if path == chassis + "/Thermal" and not o.thermal_subsystem:
                return {"@odata.id": path, "Temperatures": [
                    {"Name": "CPU1 Temp", "ReadingCelsius": 55, "Status": {"State": "Enabled", "Health": "OK"}},
                    {"Name": "Exhaust Temp", "ReadingCelsius": 61, "Status": {"State": "Enabled", "Health": "OK"}},
                    {"Name": "Inlet Temp", "ReadingCelsius": 24, "Status": {"State": "Enabled", "Health": "OK"}}],
                    "Fans": [
                    {"Name": "Fan1", "Reading": 5400, "ReadingUnits": "RPM", "Status": {"State": "Enabled", "Health": "OK"}},
                    {"Name": "Fan2", "Reading": 0, "ReadingUnits": "RPM", "Status": {"State": "Enabled", "Health": "Critical"}},
                    {"Name": "Fan3", "Reading": 40, "ReadingUnits": "Percent", "Status": {"State": "Absent"}}]}
            if o.thermal_subsystem and path == chassis + "/ThermalSubsystem":
                return {"@odata.id": path, "ThermalMetrics": {"@odata.id": path + "/ThermalMetrics"},
                        "Fans": {"@odata.id": path + "/Fans"}}
            if o.thermal_subsystem and path == chassis + "/ThermalSubsystem/ThermalMetrics":
                return {"@odata.id": path, "TemperatureReadingsCelsius": [
                    {"DeviceName": "CPU0", "Reading": 48, "DataSourceUri": chassis + "/Sensors/CPU0_Temp"},
                    {"DeviceName": "", "Reading": 30, "DataSourceUri": chassis + "/Sensors/Inlet/"}]}
            if o.thermal_subsystem and path == chassis + "/ThermalSubsystem/Fans":
                return self.collection(path, [f for f in fans if f.startswith(chassis + "/")])
        if o.thermal_subsystem and path in fans:
            time.sleep(Redfish.fan_wait)
            number = int(path.rsplit("/", 1)[1])
            return {"@odata.id": path, "Name": f"Fan {number}", "Status": {"State": "Enabled", "Health": "OK"},
                    "SpeedPercent": {"Reading": 30 + number, "SpeedRPM": 4000 + 100 * number}}
        return None

    def serve(self):
        path = self.path.split("?", 1)[0]
        body = self.body()
        if self.recorded():
            return
        o = self.options
        verb = self.command
        if self.control(path):
            return
        Redfish.read_at.append([time.monotonic(), f"{verb} {path}"])
        if path in Redfish.dropped:
            self.close_connection = True
            return
        if path in Redfish.slow:
            time.sleep(3)
        if path.startswith("/api/") or path in ("/kvm", "/kvm/0"):
            return self.web(verb, path, body)
        if path.startswith(ROOT) and not self.keep_headers(verb, path):
            return
        if path in (ROOT, ROOT + "/") and verb == "GET":
            body = self.root()
            if Redfish.next_uuid is not None:
                o.uuid, Redfish.next_uuid = Redfish.next_uuid[0], None
            if Redfish.root_closes:
                self.close_connection = True
                return self.json_answer(200, body, [("Connection", "close")])
            return self.json_answer(200, body)
        if path in Redfish.refused:
            return self.json_answer(401, error_body("InsufficientPrivilege", "This account may not read that."))
        if path == SESSIONS and verb == "POST":
            try:
                asked = json.loads(body.decode())
                user, password = asked["UserName"], asked["Password"]
            except (ValueError, KeyError, TypeError):
                return self.json_answer(400, error_body("PropertyMissing", "UserName and Password are needed."))
            if user != o.user or password != o.password:
                return self.json_answer(401, error_body("NoValidSession", "The user name or password is wrong."))
            token = secrets.token_hex(16) if Redfish.sessions_answer != "long-token" else "t" * 513
            Redfish.numbers += 1
            number = Redfish.numbers
            self.sessions[token] = number
            where = f"{SESSIONS}/{number}"
            made = [("X-Auth-Token", token), ("Location", where)]
            if Redfish.sessions_answer == "204":
                return self.answer(204, b"", [("OData-Version", "4.0")] + made)
            return self.json_answer(201, {"@odata.id": where, "@odata.type": "#Session.v1_5_0.Session",
                                          "Id": str(number), "Name": "User Session", "UserName": user}, made)
        if path.startswith(SESSIONS + "/") and verb == "DELETE":
            token = self.headers.get("X-Auth-Token")
            if token not in self.sessions or path != f"{SESSIONS}/{self.sessions[token]}":
                return self.json_answer(401, error_body("NoValidSession", "There is no such session."))
            del self.sessions[token]
            return self.answer(204)
        found = self.resource(path.rstrip("/") if path != ROOT + "/" else path) if verb == "GET" else None
        if found is not None:
            if not self.signed_in():
                return self.json_answer(401, error_body("NoValidSession", "A session is needed."))
            if isinstance(found, tuple):
                status, value = found
                return self.answer(204) if value is None else self.json_answer(status, value)
            headers = []
            parts = path.rstrip("/").split("/")
            if len(parts) == 5 and parts[3] == "Systems" and Redfish.etag_header:
                headers = [("ETag", self.etag(int(parts[4])))]
            return self.json_answer(200, found, headers)
        if verb in ("POST", "PATCH") and path.startswith((ROOT + "/Systems/", ROOT + "/Managers/")):
            if not self.signed_in():
                return self.json_answer(401, error_body("NoValidSession", "A session is needed."))
            Redfish.sent.append(f"{verb} {path} {body.decode(errors='replace')}")
            return self.command_answer(verb, path, body)
        self.json_answer(404, error_body("ResourceMissingAtURI", "No such resource."))

    def web_session(self):
        """The CSRF token of the web session the request's cookie names, or None."""
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == "QSESSIONID" and value in Redfish.web_sessions:
                return Redfish.web_sessions[value]
        return None

    def web(self, verb, path, body):
        """The vendor web page, and the consoles behind "/kvm" and "/kvm/0"."""
        o = self.options
        if path == "/kvm/0" and o.vnc_port and verb == "GET":
            if self.headers.get("X-Auth-Token") not in self.sessions:
                return self.json_answer(401, error_body("NoValidSession", "A session is needed."))
            return self.carry("/kvm/0", o.vnc_port, True)
        if not o.web_console_port:
            return self.json_answer(404, error_body("ResourceMissingAtURI", "No such resource."))
        csrf = self.web_session()
        signed_in = csrf is not None and self.headers.get("X-CSRFTOKEN") == csrf
        if path == "/kvm" and verb == "GET":
            if csrf is None:
                return self.answer(401, b"no session")
            return self.carry("/kvm", o.web_console_port, False)
        if path == "/api/session" and verb == "POST":
            form = urllib.parse.parse_qs(body.decode(errors="replace"))
            if form.get("username") != [o.user] or form.get("password") != [o.password] or Redfish.web_refuses:
                return self.json_answer(401, {"error": "wrong user name or password"})
            cookie, token = secrets.token_hex(16), secrets.token_hex(12)
            Redfish.web_sessions[cookie] = token
            return self.json_answer(200, {"ok": 0, "privilege": 4, "extendedpriv": 259, "CSRFToken": token},
                                    [("Set-Cookie", f"QSESSIONID={cookie}; path=/; secure;HttpOnly")])
        if not signed_in:
            return self.json_answer(401, {"error": "no session"})
        if path == "/api/session" and verb == "DELETE":
            for part in (self.headers.get("Cookie") or "").split(";"):
                Redfish.web_sessions.pop(part.strip().partition("=")[2], None)
            return self.json_answer(200, {"ok": 0})
        if path == "/api/kvm/token" and verb == "GET":
            return self.json_answer(200, {"client_ip": "127.0.0.1", "server_ip": "", "token": secrets.token_hex(8),
                                          "session": secrets.token_hex(8), "automatic_off": 0,
                                          "local_monitor_off": "Disabled "})
        if path == "/api/configuration/project" and verb == "GET":
            return self.json_answer(200, [{"project_name": "KVM_SESSION_RECONNECT", "project_value": 1}])
        return self.json_answer(404, {"error": "no such page"})

    def carry(self, path, port, framed):
        """Carries a console line to the server behind it: framed, the WebSocket is taken here and
        its messages go on as bytes; else the request and every byte go on as they are."""
        far = socket.create_connection(("127.0.0.1", port))
        far.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        Redfish.consoles.append(path)
        client = self.connection
        if framed:
            key = self.headers.get("Sec-WebSocket-Key", "")
            accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
            client.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        else:
            head = f"{self.command} {self.path} HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in self.headers.items())
            far.sendall(head.encode("latin-1") + b"\r\n")
        self.close_connection = True
        pending = b""
        try:
            while True:
                ready = [client] if isinstance(client, ssl.SSLSocket) and client.pending() else \
                    select.select([client, far], [], [], 120)[0]
                if not ready:
                    return
                if client in ready:
                    data = client.recv(65536)
                    if not data:
                        return
                    if not framed:
                        far.sendall(data)
                        continue
                    pending += data
                    while True:
                        frame = take_frame(pending)
                        if frame is None:
                            break
                        opcode, payload, pending = frame
                        if opcode == 8:
                            client.sendall(b"\x88\x00")
                            return
                        if opcode == 9:
                            client.sendall(frame_of(10, payload))
                        elif opcode in (0, 2):
                            far.sendall(payload)
                if far in ready:
                    data = far.recv(65536)
                    if not data:
                        return
                    client.sendall(frame_of(2, data) if framed else data)
        except (OSError, ssl.SSLError):
            return
        finally:
            far.close()
    def task(self, path):
        """A Task, or its monitor's answer as (status, body); None when there is no such task."""
        rest = path[len(ROOT + "/TaskService/Tasks/"):].split("/")
        if not rest[0].isdigit() or int(rest[0]) not in Redfish.tasks or rest[1:] not in ([], ["Monitor"]):
            return None
        number = int(rest[0])
        task = Redfish.tasks[number]
        task["asks"] += 1
        where = f"{ROOT}/TaskService/Tasks/{number}"
        state, status = "Running", "OK"
        if task["asks"] > 2:
            if task["fails"]:
                state, status = "Exception", "Critical"
            else:
                state = "Completed"
                if not task["made"]:
                    task["made"] = True
                    self.take_boot(task["system"], task["change"])
        body = {"@odata.id": where, "@odata.type": "#Task.v1_4_3.Task", "Id": str(number), "TaskState": state,
                "TaskStatus": status, "TaskMonitor": where + "/Monitor",
                "Payload": {"HttpOperation": "PATCH", "TargetUri": f"{ROOT}/Systems/{task['system']}",
                            "JsonBody": json.dumps({"Boot": task["change"]})}}
        if task["fails"] and task["asks"] > 2:
            body["Messages"] = [{"MessageId": "Base.1.8.GeneralError", "Message": "The boot order is locked."}]
        if rest[1:] == ["Monitor"]:
            if state == "Running":
                return (202, body)
            return (204, None) if state == "Completed" else (500, error_body("GeneralError", "The boot order is locked."))
        return body

    def take_boot(self, number, change, every=False):
        for name in ("BootSourceOverrideEnabled", "BootSourceOverrideTarget"):
            if name in change:
                value = change[name]
                if every and name == "BootSourceOverrideEnabled" and value == "Once":
                    value = "Continuous"
                Redfish.change(number, "Boot." + name, value)

    def boot_answer(self, number, change):
        mode = Redfish.boot_mode
        if change.get("BootSourceOverrideEnabled") == "Disabled":  # a clearing is taken at once
            self.take_boot(number, change)
            return self.answer(204)
        if mode == "refused":
            return self.json_answer(400, {"error": {"code": "Base.1.8.PropertyValueNotInList", "message": "x",
                "@Message.ExtendedInfo": [{"Message": "The boot source override cannot be changed now."}]}})
        if mode == "silent":
            self.close_connection = True
            return None
        if mode in ("task", "task-fails"):
            number_of_task = len(Redfish.tasks) + 1
            Redfish.tasks[number_of_task] = {"system": number, "change": change, "asks": 0,
                                             "fails": mode == "task-fails", "made": False}
            where = f"{ROOT}/TaskService/Tasks/{number_of_task}"
            return self.json_answer(202, {"@odata.id": where, "@odata.type": "#Task.v1_4_3.Task",
                                          "Id": str(number_of_task), "TaskState": "New", "TaskMonitor": where + "/Monitor"},
                                    [("Location", where + "/Monitor")])
        if mode == "ignored":
            return self.json_answer(200, self.system(number))
        self.take_boot(number, change, every=mode == "continuous")
        return self.answer(204)

    def etag(self, number):
        return f'W/"{Redfish.versions.get(number, 1)}"'

    def command_answer(self, verb, path, body):
        o = self.options
        try:
            asked = json.loads(body.decode())
        except ValueError:
            return self.json_answer(400, error_body("MalformedJSON", "The body is not JSON."))
        parts = path.rstrip("/").split("/")  # "", redfish, v1, Systems, N, ...
        if verb == "POST" and path == ROOT + "/Managers/1/Actions/Manager.Reset":
            self.close_connection = True
            return
        if len(parts) < 5 or not parts[4].isdigit() or not 1 <= int(parts[4]) <= o.systems:
            return self.json_answer(404, error_body("ResourceMissingAtURI", "No such resource."))
        number = int(parts[4])
        changes = Redfish.system_sets.setdefault(number, {})
        if verb == "POST" and parts[5:] == ["Actions", "ComputerSystem.Reset"]:
            kind = asked.get("ResetType")
            if kind not in (Redfish.allowed or ["On", "ForceOff", "GracefulShutdown", "ForceRestart", "PowerCycle"]):
                return self.json_answer(400, {"error": {"code": "Base.1.8.ActionParameterValueNotInList",
                    "message": "See @Message.ExtendedInfo.", "@Message.ExtendedInfo": [
                        {"MessageId": "Base.1.8.ActionParameterValueNotInList",
                         "Message": f"The value {kind} for ResetType is not in the list of acceptable values."}]}})
            if not Redfish.stuck:
                changes["PowerState"] = "Off" if kind in ("ForceOff", "GracefulShutdown") else "On"
            if Redfish.after_reset:
                Redfish.change(number, *Redfish.after_reset)
                Redfish.after_reset = None
            elif self.system(number)["PowerState"] == "On" and not Redfish.boot_stays \
                    and self.system(number)["Boot"].get("BootSourceOverrideEnabled") == "Once":
                Redfish.change(number, "Boot.BootSourceOverrideEnabled", "Disabled")
            return self.answer(204)
        if verb == "PATCH" and len(parts) == 5:
            tag = self.headers.get("If-Match")
            Redfish.tags.append(tag or "none")
            if tag is not None and tag != "*" and Redfish.refuse_tags > 0:
                Redfish.refuse_tags -= 1
                Redfish.versions[number] = Redfish.versions.get(number, 1) + 1
                return self.json_answer(412, error_body("PreconditionFailed", "The ETag does not match."))
            if tag is None and Redfish.if_match:
                return self.json_answer(428, error_body("PreconditionRequired", "An If-Match is needed."))
            if tag is not None and tag != "*" and tag != self.etag(number):
                return self.json_answer(412, error_body("PreconditionFailed", "The ETag does not match."))
            for name in ("IndicatorLED", "LocationIndicatorActive"):
                if name in asked:
                    changes[name] = asked[name]
            Redfish.versions[number] = Redfish.versions.get(number, 1) + 1
            if isinstance(asked.get("Boot"), dict):
                return self.boot_answer(number, asked["Boot"])
            return self.answer(204)
        return self.json_answer(405, error_body("ActionNotSupported", "Not here."))

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = serve


def take_frame(data):
    """The first whole WebSocket frame of a client (opcode, unmasked payload, the bytes after it)."""
    if len(data) < 2:
        return None
    length, at = data[1] & 0x7F, 2
    if length == 126:
        if len(data) < 4:
            return None
        length, at = struct.unpack(">H", data[2:4])[0], 4
    elif length == 127:
        if len(data) < 10:
            return None
        length, at = struct.unpack(">Q", data[2:10])[0], 10
    masked = data[1] & 0x80
    mask = data[at:at + 4] if masked else b"\0\0\0\0"
    at += 4 if masked else 0
    if len(data) < at + length:
        return None
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(data[at:at + length]))
    return data[0] & 0x0F, payload, data[at + length:]


def frame_of(opcode, payload):
    """One unmasked frame of the server."""
    size = len(payload)
    if size < 126:
        head = bytes([0x80 | opcode, size])
    elif size < 65536:
        head = bytes([0x80 | opcode, 126]) + struct.pack(">H", size)
    else:
        head = bytes([0x80 | opcode, 127]) + struct.pack(">Q", size)
    return head + payload


class OneAtATime(device_http.Server):
    """Serves each connection whole on the listening thread before it takes the next."""

    def process_request(self, request, client_address):
        socketserver.TCPServer.process_request(self, request, client_address)


class FirstThenLater:
    """The TLS of each connection as it is taken: the first shows one certificate, every later
    one the other, until switched off."""

    def __init__(self, first, later, after):
        self.first = first
        self.later = later
        self.after = after
        self.taken = 0
        self.on = True
        self.lock = threading.Lock()

    def switch(self, on):
        with self.lock:
            self.on = on
            self.taken = 0

    def wrap_socket(self, connection, server_side):
        with self.lock:
            context = self.later if self.on and self.taken >= self.after else self.first
        wrapped = context.wrap_socket(connection, server_side=server_side)
        with self.lock:
            self.taken += 1  # a connection that was no TLS is not counted
        return wrapped


def main():
    parser = argparse.ArgumentParser()
    device_http.add_options(parser)
    parser.add_argument("--user", default="admin")
    parser.add_argument("--systems", type=int, default=1)
    parser.add_argument("--uuid", default="8f2a4b1c-0000-4000-8000-0000000b0c01")
    parser.add_argument("--no-sessions-link", action="store_true")
    parser.add_argument("--page", type=int, default=0)
    parser.add_argument("--thermal-subsystem", action="store_true")
    parser.add_argument("--fans", type=int, default=3)
    parser.add_argument("--openbmc", action="store_true")
    parser.add_argument("--vnc-port", type=int, default=0)
    parser.add_argument("--web-console-port", type=int, default=0)
    parser.add_argument("--closes", action="store_true")
    parser.add_argument("--sessions-answer", default="201", choices=["201", "204", "long-token"])
    parser.add_argument("--version-in-inventory", action="store_true")
    parser.add_argument("--one-at-a-time", action="store_true")
    parser.add_argument("--later-cert")
    parser.add_argument("--later-key")
    parser.add_argument("--later-after", type=int, default=1)
    options = parser.parse_args()
    Redfish.closes = options.closes
    Redfish.sessions_answer = options.sessions_answer
    Redfish.version_in_inventory = options.version_in_inventory
    Redfish.one_at_a_time = options.one_at_a_time
    if options.cert and options.later_cert:
        first = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        first.load_cert_chain(options.cert, options.key)
        later = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        later.load_cert_chain(options.later_cert, options.later_key)
        Redfish.certificates = FirstThenLater(first, later, options.later_after)
    device_http.serve(Redfish, options, tls=Redfish.certificates,
                      server_class=OneAtATime if options.one_at_a_time else device_http.Server)


if __name__ == "__main__":
    main()
