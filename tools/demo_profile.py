#!/usr/bin/python3
"""Writes a throwaway profile for the demo: its settings.json holding the local peers, and in
the Secret Service of the session bus it runs on, an app password with automatic sign-in
(so the program opens unlocked), the passwords of the PiKVM, the JetKVM and the Redfish
controller (the same one) and the API token's secret of the Proxmox host, as the program keeps
them. The two HTTPS fakes serve one made certificate, which their cards are pinned to. The
machines are known by what each fake says of itself when asked, as the add box asks it (the
JetKVM's device id, the controller's and its server's UUIDs, the guest's SMBIOS UUID), so the
profile holds whatever the fakes are made to say.

    demo_profile.py SETTINGS_PATH APP_PASSWORD KVMD_URL KVMD_PASSWORD VNC_ADDRESS JETKVM_URL
                    REDFISH_URL PROXMOX_URL CERTIFICATE PROXMOX_SECRET_FILE
"""
import base64
import hashlib
import http.client
import json
import os
import pathlib
import secrets
import ssl
import struct
import sys
import urllib.parse

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PREFIX = "ZORV Devozid: "
SECRETS = "org.freedesktop.secrets"


class Keeper:
    """The Secret Service of the session bus, spoken to over D-Bus so that values stay bytes."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        _, self.session = self.call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                    GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))))
        (self.collection,) = self.call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                       GLib.Variant("(s)", ("default",)))
        if self.collection == "/":
            sys.exit("demo: the Secret Service has no default collection")

    def call(self, path, interface, method, arguments):
        return self.bus.call_sync(SECRETS, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE,
                                  20000, None).unpack()

    def keep(self, name, value):
        """Stores value (bytes) under the program's name for it."""
        target = PREFIX + name
        properties = {"org.freedesktop.Secret.Item.Label": GLib.Variant("s", target),
                      "org.freedesktop.Secret.Item.Attributes":
                          GLib.Variant("a{ss}", {"target": target, "xdg:schema": "zorv.Secret"})}
        secret = (self.session, b"", value, "application/octet-stream")
        self.call(self.collection, "org.freedesktop.Secret.Collection", "CreateItem",
                  GLib.Variant("(a{sv}(oayays)b)", (properties, secret, True)))


def framed(record):
    """The app lock's record as the program frames it."""
    body = json.dumps(record, separators=(",", ":")).encode()
    padding = 1 if len(body) % 2 == 0 else 2
    return b"\x00ZORV\x01" + struct.pack(">I", len(body)) + body + b"\x00" * padding


def uuid_number(uuid):
    """The number the program knows a machine by from its UUID."""
    return hashlib.sha256(uuid.lower().encode()).hexdigest()[:32]


class Asker:
    """Asks the demo's fakes for JSON over their HTTP(S), an HTTPS one only once it showed the
    pinned certificate."""

    def __init__(self, pin):
        self.pin = pin

    def ask(self, url, method="GET", path="", headers=None, body=None):
        """The answer's JSON and its headers; exits the demo on any other answer."""
        place = urllib.parse.urlsplit(url)
        if place.scheme == "https":
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            line = http.client.HTTPSConnection(place.hostname, place.port, timeout=20, context=context)
            line.connect()
            if hashlib.sha256(line.sock.getpeercert(binary_form=True)).hexdigest() != self.pin:
                sys.exit(f"demo: {url} shows another certificate than the one made for it")
        else:
            line = http.client.HTTPConnection(place.hostname, place.port, timeout=20)
        data = json.dumps(body).encode() if body is not None else None
        line.request(method, path, body=data, headers={"Content-Type": "application/json", **(headers or {})})
        answer = line.getresponse()
        text = answer.read()
        line.close()
        if answer.status != 200:
            sys.exit(f"demo: {method} {url}{path} answered {answer.status}: {text[:200]!r}")
        return json.loads(text), answer.headers


def jetkvm_device_id(asker, url, password):
    """The device id the JetKVM gives once signed in to."""
    _, headers = asker.ask(url, "POST", "/auth/login-local", body={"password": password})
    cookie = next(c.split(";")[0] for c in headers.get_all("Set-Cookie") if c.startswith("authToken="))
    device, _ = asker.ask(url, path="/device", headers={"Cookie": cookie})
    return device["deviceId"]


def redfish_uuids(asker, url, password, place):
    """The UUIDs of the controller and of its server at that place."""
    root, _ = asker.ask(url, path="/redfish/v1/")
    basic = base64.b64encode(f"admin:{password}".encode()).decode()
    system, _ = asker.ask(url, path=place, headers={"Authorization": "Basic " + basic})
    return root["UUID"], system["UUID"]


def proxmox_guest_uuid(asker, url, token, node, vmid):
    """The SMBIOS UUID the guest's settings hold on its host."""
    config, _ = asker.ask(url, path=f"/api2/json/nodes/{node}/qemu/{vmid}/config",
                          headers={"Authorization": f"PVEAPIToken={token}"})
    options = dict(o.partition("=")[::2] for o in config["data"]["smbios1"].split(","))
    return options["uuid"]


def main():
    (settings_path, app_password, kvmd_url, kvmd_password, vnc_address, jetkvm_url, redfish_url, proxmox_url,
     certificate_path, proxmox_secret_file) = sys.argv[1:11]
    pin = hashlib.sha256(ssl.PEM_cert_to_DER_cert(pathlib.Path(certificate_path).read_text())).hexdigest()
    proxmox_secret = pathlib.Path(proxmox_secret_file).read_text().splitlines()[0]
    token_id = "wall@pve!zorv"
    asker = Asker(pin)
    jetkvm_id = jetkvm_device_id(asker, jetkvm_url, kvmd_password)
    server_place = "/redfish/v1/Systems/1"
    controller_uuid, server_uuid = redfish_uuids(asker, redfish_url, kvmd_password, server_place)
    guest_uuid = proxmox_guest_uuid(asker, proxmox_url, f"{token_id}={proxmox_secret}", "pve1", 100)

    keeper = Keeper()
    keep = keeper.keep
    salt = secrets.token_bytes(16)
    verifier = hashlib.scrypt(app_password.encode(), salt=salt, n=2 ** 17, r=8, p=1, maxmem=2 ** 28, dklen=32)
    keep("app password", framed({"v": 1, "salt": base64.b64encode(salt).decode(),
                                 "verifier": base64.b64encode(verifier).decode(), "automatic": True,
                                 "locked": False, "screen": False, "failures": 0, "next": 0}))
    keep("app password established", b"1")

    kvmd_id, vnc_id, jet_id, redfish_id, proxmox_id = "0000d001", "0000d002", "0000d003", "0000d004", "0000d005"

    def keep_password(kvm_id, url, password, pinned=False):
        # Bound to the address, and to the certificate where the card is known by it.
        binding = b"ZORV-KVM-2\n" + urllib.parse.quote(url, safe=":/[]").encode() + b"\n"
        binding += (b"sha256:" + pin.encode() if pinned else b"none") + b"\n"
        keep("kvm:" + kvm_id, binding + password.encode())

    keep_password(kvmd_id, kvmd_url, kvmd_password)
    keep_password(jet_id, jetkvm_url, kvmd_password)
    keep_password(redfish_id, redfish_url, kvmd_password, pinned=True)
    keep_password(proxmox_id, proxmox_url, proxmox_secret, pinned=True)

    def kvm(kvm_id, kind, name, address, user, number="", machine="", pinned=False):
        return {"id": kvm_id, "kind": kind, "name": name, "address": address, "user": user, "group": "Demo",
                "known_by_certificate": pinned, "asked": True, "certificate": pin if pinned else "",
                "number": number, "machine": machine, "secret_kept": kind != "vnc"}

    # The controller's first server, known by its own number and its controller's, as the add
    # box keeps it.
    server = kvm(redfish_id, "redfish", "Redfish server (fake OpenBMC)", redfish_url, "admin",
                 machine="server:" + uuid_number(server_uuid) + uuid_number(controller_uuid), pinned=True)
    server["server_place"] = {"place": server_place, "among_several": False}
    # The running guest 100 on node pve1, reached with the host's API token and known by its SMBIOS
    # UUID, as the add box keeps it.
    guest = kvm(proxmox_id, "proxmox", "Proxmox guest (fake, web)", proxmox_url, token_id,
                machine="proxmox:" + uuid_number(guest_uuid), pinned=True)
    guest.update({"node": "pve1", "vmid": 100})

    # The JetKVM known by the number made from its device id, as the add box keeps it.
    settings = {"kvms": [kvm(kvmd_id, "kvmd", "PiKVM (fake kvmd, H.264)", kvmd_url, "admin"),
                         kvm(jet_id, "jetkvm", "JetKVM (fake, WebRTC H.264)", jetkvm_url, "admin",
                             "jetkvm:" + hashlib.sha256(jetkvm_id.encode()).hexdigest()[:32]),
                         kvm(vnc_id, "vnc", "Xvnc (busy desktop)", vnc_address, ""), server, guest]}
    path = pathlib.Path(settings_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(settings, indent=2))
    os.chmod(path, 0o600)


if __name__ == "__main__":
    main()
