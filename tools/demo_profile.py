#!/usr/bin/python3
"""Writes a throwaway profile for the demo: its settings.json holding the local peers, and in
the Secret Service of the session bus it runs on, an app password with automatic sign-in
(so the program opens unlocked) and the passwords of the PiKVM and the JetKVM (the same one),
as the program keeps them.

    demo_profile.py SETTINGS_PATH APP_PASSWORD KVMD_URL KVMD_PASSWORD VNC_ADDRESS JETKVM_URL
"""
import base64
import hashlib
import json
import os
import pathlib
import secrets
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


def main():
    settings_path, app_password, kvmd_url, kvmd_password, vnc_address, jetkvm_url = sys.argv[1:7]

    keeper = Keeper()
    keep = keeper.keep
    salt = secrets.token_bytes(16)
    verifier = hashlib.scrypt(app_password.encode(), salt=salt, n=2 ** 17, r=8, p=1, maxmem=2 ** 28, dklen=32)
    keep("app password", framed({"v": 1, "salt": base64.b64encode(salt).decode(),
                                 "verifier": base64.b64encode(verifier).decode(), "automatic": True,
                                 "locked": False, "screen": False, "failures": 0, "next": 0}))
    keep("app password established", b"1")

    kvmd_id, vnc_id, jetkvm_id = "0000d001", "0000d002", "0000d003"

    def keep_password(kvm_id, url):
        # Bound to the plain address, as a password of a device not known by its certificate is.
        binding = b"ZORV-KVM-2\n" + urllib.parse.quote(url, safe=":/[]").encode() + b"\nnone\n"
        keep("kvm:" + kvm_id, binding + kvmd_password.encode())

    keep_password(kvmd_id, kvmd_url)
    keep_password(jetkvm_id, jetkvm_url)

    def kvm(kvm_id, kind, name, address, user, number=""):
        return {"id": kvm_id, "kind": kind, "name": name, "address": address, "user": user, "group": "Demo",
                "known_by_certificate": False, "asked": True, "certificate": "", "number": number, "machine": "",
                "secret_kept": kind != "vnc"}

    # The fake JetKVM names itself with its default device id; the add box keeps it so.
    settings = {"kvms": [kvm(kvmd_id, "kvmd", "PiKVM (fake kvmd, H.264)", kvmd_url, "admin"),
                         kvm(jetkvm_id, "jetkvm", "JetKVM (fake, WebRTC H.264)", jetkvm_url, "admin",
                             "jetkvm:a1b2c3d4e5f60718"),
                         kvm(vnc_id, "vnc", "Xvnc (busy desktop)", vnc_address, "")]}
    path = pathlib.Path(settings_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(settings, indent=2))
    os.chmod(path, 0o600)


if __name__ == "__main__":
    main()
