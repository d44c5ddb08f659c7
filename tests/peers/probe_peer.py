#!/usr/bin/env python3
"""Answers the three questions of the address probe as one family of device would.

    probe_peer.py --family F [--cert PEM --key KEY] [--silent] [--location URL] [--drop PATH]

Listens on 127.0.0.1 on a free port and prints that port on its first line; HTTPS with
--cert and --key; --silent takes connections and never says a word.

Families (what "/api/auth/check", "/device/status" and "/redfish/v1/" answer; every other
path and question answers 404):
  kvmd      401 {"ok": false, "result": {}} on the kvmd question
  jetkvm    200 {"isSetup": true, ...} on the JetKVM question
  redfish   200 {"RedfishVersion": ...} on the Redfish question
  both      the JetKVM and the Redfish answers
  web       404 everywhere
  gateway   502 everywhere
  redirect  301 to --location everywhere
  packed    200 with Content-Encoding: gzip everywhere
  large     the JetKVM answer said to be 65537 bytes long
  trickle   a head, then a byte now and then, never the end
  rfb       no HTTP at all: a VNC server, which greets every connection with its version
            "RFB 003.008\n" at once (inside TLS with --cert, as a vncs server) and reads the
            client's version; anything else (an HTTP request, a TLS handshake) ends the
            connection. A client that speaks RFB 3.7 or 3.8 is offered VNC authentication
            alone and sent its challenge; an answer to it is printed as the line "answered"
            before the server refuses it ("Authentication failure")
  ssh       the same with an SSH server's greeting, "SSH-2.0-OpenSSH_9.2p1\r\n"
With --drop PATH, a question for PATH is read and its connection closed without a word, as a
web server in front of the device may do with a path it does not serve.
The kvmd, JetKVM and Redfish devices grow from these.
"""
import argparse
import gzip
import json
import os
import struct
import sys
import time

sys.dont_write_bytecode = True  # leaves no cache beside the peers
import https_peer  # noqa: E402
from https_peer import Handler  # noqa: E402

KVMD = "/api/auth/check"
JETKVM = "/device/status"
REDFISH = "/redfish/v1/"


def as_json(value):
    return json.dumps(value).encode(), [("Content-Type", "application/json")]


GREETINGS = {"rfb": b"RFB 003.008\n", "ssh": b"SSH-2.0-OpenSSH_9.2p1\r\n"}


class ProbeHandler(Handler):
    def handle(self):
        greeting = GREETINGS.get(self.family)
        if greeting is None:
            return super().handle()
        try:
            self.wfile.write(greeting)
            self.wfile.flush()
            version = self.rfile.read(12)
            if self.family == "rfb" and version in (b"RFB 003.007\n", b"RFB 003.008\n"):
                self.challenge()
        except (ConnectionError, OSError):
            pass
        self.close_connection = True

    def challenge(self):
        self.wfile.write(b"\x01\x02")  # one security type: VNC authentication
        self.wfile.flush()
        if self.rfile.read(1) != b"\x02":
            return
        self.wfile.write(os.urandom(16))
        self.wfile.flush()
        if len(self.rfile.read(16)) != 16:
            return
        print("answered", flush=True)
        reason = b"Authentication failure"
        self.wfile.write(struct.pack(">II", 1, len(reason)) + reason)
        self.wfile.flush()

    def serve(self):
        family = self.family
        path = self.path.split("?", 1)[0]
        if path == self.drop:
            self.close_connection = True
            return
        if family == "gateway":
            return self.answer(502, b"<html>Bad Gateway</html>")
        if family == "redirect":
            return self.answer(301, b"", [("Location", self.location)])
        if family == "packed":
            return self.answer(200, gzip.compress(b'{"isSetup": true}'), [("Content-Encoding", "gzip")])
        if family == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(600):
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(0.2)
            self.close_connection = True
            return
        if path == KVMD and family == "kvmd":
            body, headers = as_json({"ok": False, "result": {}})
            return self.answer(401, body, headers)
        if path == JETKVM and family in ("jetkvm", "both"):
            body, headers = as_json({"isSetup": True, "deviceId": "jk"})
            return self.answer(200, body, headers)
        if path == JETKVM and family == "large":
            self.send_response(200)
            self.send_header("Content-Length", "65537")
            self.end_headers()
            self.wfile.write(b"{" * 65537)
            return
        if path == REDFISH and family in ("redfish", "both"):
            body, headers = as_json({"RedfishVersion": "1.6.0", "Name": "Root Service"})
            return self.answer(200, body, headers)
        self.answer(404, b"<html>Not Found</html>")

    do_GET = do_POST = do_HEAD = serve


def main():
    # The family and the redirect are this peer's own; everything else (the port, TLS,
    # --silent) is the HTTP(S) peer's, which serves with this handler.
    parser = argparse.ArgumentParser()
    parser.add_argument("--family", required=True)
    parser.add_argument("--location", default="https://127.0.0.1/")
    parser.add_argument("--drop", default=None)
    options, rest = parser.parse_known_args()
    ProbeHandler.family = options.family
    ProbeHandler.location = options.location
    ProbeHandler.drop = options.drop
    https_peer.Handler = ProbeHandler
    sys.argv = [sys.argv[0]] + rest
    https_peer.main()


if __name__ == "__main__":
    main()
