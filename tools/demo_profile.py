#!/usr/bin/python3
"""Writes a throwaway profile for the demo: its settings.json holding the local peers, and in
the Secret Service of the session bus it runs on, an app password with automatic sign-in
(so the program opens unlocked), the passwords of the PiKVM, the JetKVM and the Redfish
controller (the same one) and the API token's secret of the Proxmox host, as the program keeps
them. The two HTTPS fakes serve one made certificate, which their cards are pinned to.

    demo_profile.py SETTINGS_PATH APP_PASSWORD KVMD_URL KVMD_PASSWORD VNC_ADDRESS JETKVM_URL
                    REDFISH_URL REDFISH_UUID PROXMOX_URL CERTIFICATE PROXMOX_SECRET_FILE
"""
import base64
import hashlib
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


def main():
    (settings_path, app_password, kvmd_url, kvmd_password, vnc_address, jetkvm_url, redfish_url, redfish_uuid,
     proxmox_url, certificate_path, proxmox_secret_file) = sys.argv[1:12]
    pin = hashlib.sha256(ssl.PEM_cert_to_DER_cert(pathlib.Path(certificate_path).read_text())).hexdigest()
    proxmox_secret = pathlib.Path(proxmox_secret_file).read_text().splitlines()[0]

    keeper = Keeper()
    keep = keeper.keep
    salt = secrets.token_bytes(16)
    verifier = hashlib.scrypt(app_password.encode(), salt=salt, n=2 ** 17, r=8, p=1, maxmem=2 ** 28, dklen=32)
    keep("app password", framed({"v": 1, "salt": base64.b64encode(salt).decode(),
                                 "verifier": base64.b64encode(verifier).decode(), "automatic": True,
                                 "locked": False, "screen": False, "failures": 0, "next": 0}))
    keep("app password established", b"1")

    kvmd_id, vnc_id, jetkvm_id, redfish_id, proxmox_id = "0000d001", "0000d002", "0000d003", "0000d004", "0000d005"

    def keep_password(kvm_id, url, password, pinned=False):
        # Bound to the address, and to the certificate where the card is known by it.
        binding = b"ZORV-KVM-2\n" + urllib.parse.quote(url, safe=":/[]").encode() + b"\n"
        binding += (b"sha256:" + pin.encode() if pinned else b"none") + b"\n"
        keep("kvm:" + kvm_id, binding + password.encode())

    keep_password(kvmd_id, kvmd_url, kvmd_password)
    keep_password(jetkvm_id, jetkvm_url, kvmd_password)
    keep_password(redfish_id, redfish_url, kvmd_password, pinned=True)
    keep_password(proxmox_id, proxmox_url, proxmox_secret, pinned=True)

    def kvm(kvm_id, kind, name, address, user, number="", machine="", pinned=False):
        return {"id": kvm_id, "kind": kind, "name": name, "address": address, "user": user, "group": "Demo",
                "known_by_certificate": pinned, "asked": True, "certificate": pin if pinned else "",
                "number": number, "machine": machine, "secret_kept": kind != "vnc"}

    # The controller's first server, known by its own number and its controller's, as the add
    # box keeps it.
    server = kvm(redfish_id, "redfish", "Redfish server (fake OpenBMC)", redfish_url, "admin",
                 machine="server:" + uuid_number("4c4c4544-0042-3010-8000-000000000001") + uuid_number(redfish_uuid),
                 pinned=True)
    server["server_place"] = {"place": "/redfish/v1/Systems/1", "among_several": False}
    # The running guest 100 on node pve1, reached with the host's API token and known by its SMBIOS
    # UUID, as the add box keeps it.
    guest = kvm(proxmox_id, "proxmox", "Proxmox guest (fake, web)", proxmox_url, "wall@pve!zorv",
                machine="proxmox:" + uuid_number("5b0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"), pinned=True)
    guest.update({"node": "pve1", "vmid": 100})

    # The fake JetKVM names itself with its default device id; the add box keeps it so.
    settings = {"kvms": [kvm(kvmd_id, "kvmd", "PiKVM (fake kvmd, H.264)", kvmd_url, "admin"),
                         kvm(jetkvm_id, "jetkvm", "JetKVM (fake, WebRTC H.264)", jetkvm_url, "admin",
                             "jetkvm:7866f4329e879f3c182bb4395a5aca4e"),
                         kvm(vnc_id, "vnc", "Xvnc (busy desktop)", vnc_address, ""), server, guest]}
    path = pathlib.Path(settings_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(settings, indent=2))
    os.chmod(path, 0o600)


if __name__ == "__main__":
    main()
