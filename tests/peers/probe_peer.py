#!/usr/bin/env python3
"""Answers the three questions of the address probe as one family of device would.

    probe_peer.py --family F [--cert PEM --key KEY] [--silent] [--location URL]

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
            "RFB 003.008\n" at once (inside TLS with --cert, as a vncs server), reads the
            client's version (an HTTP request is not one) and closes
  ssh       the same with an SSH server's greeting, "SSH-2.0-OpenSSH_9.2p1\r\n"
The kvmd, JetKVM and Redfish devices grow from these.
"""
import argparse
import gzip
import json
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
            self.rfile.read(12)
        except (ConnectionError, OSError):
            pass
        self.close_connection = True

    def serve(self):
        family = self.family
        path = self.path.split("?", 1)[0]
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
    options, rest = parser.parse_known_args()
    ProbeHandler.family = options.family
    ProbeHandler.location = options.location
    https_peer.Handler = ProbeHandler
    sys.argv = [sys.argv[0]] + rest
    https_peer.main()


if __name__ == "__main__":
    main()
