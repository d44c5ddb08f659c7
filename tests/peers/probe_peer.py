#!/usr/bin/env python3
"""Answers the three questions of the address probe as one family of device would.

    probe_peer.py --family F [--cert PEM --key KEY [--later-cert PEM --later-key KEY [--later-after N]]]
                  [--silent]
                  [--location URL] [--drop PATH] [--greet-after MS] [--answer-after MS]
                  [--say-connections]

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
  hangup    no HTTP and no TLS: reads what the client sends first (an HTTP request, or a TLS
            ClientHello) and closes the connection without a byte, as some ports do
With --drop PATH, a question for PATH is read and its connection closed without a word, as a
web server in front of the device may do with a path it does not serve.
With --greet-after MS, the greeting of rfb and ssh comes MS ms after the connection was taken
(inside TLS: after the handshake), as over a slow link or from a server that looks up its
client's name first; what the client sent meanwhile is read as its version all the same.
With --answer-after MS, every HTTP answer comes MS ms after its question was read, as from a
busy controller.
With --later-cert and --later-key, the first TLS connection (the first N with --later-after N)
shows the --cert certificate and every later one this one, as something standing between this
PC and the device may.
With --say-connections, the line "connection" is printed for every connection taken, before
anything is read from it or written to it (a real VNC server counts each one that never signs in
against the host and shuts the host out after five), and "question" for every HTTP request read.
The kvmd, JetKVM and Redfish devices grow from these.
"""
import argparse
import gzip
import json
import os
import struct
import ssl
import sys
import threading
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


class FirstThenLater:
    """The TLS of each connection as it is taken: the first shows one certificate, every later
    one the other."""

    def __init__(self, first, later, after):
        self.first = first
        self.later = later
        self.after = after
        self.taken = 0
        self.lock = threading.Lock()

    def wrap_socket(self, connection, server_side):
        with self.lock:
            context = self.later if self.taken >= self.after else self.first
        wrapped = context.wrap_socket(connection, server_side=server_side)
        with self.lock:
            self.taken += 1  # a connection that was no TLS is not counted
        return wrapped


class ProbeHandler(Handler):
    later = None  # (PEM, KEY) with --later-cert
    later_after = 1
    greet_after = 0
    answer_after = 0
    say_connections = False
    lock = threading.Lock()

    def setup(self):
        if self.say_connections:
            with ProbeHandler.lock:
                print("connection", flush=True)
        if self.later is not None and isinstance(self.server.tls, ssl.SSLContext):
            with ProbeHandler.lock:
                if isinstance(self.server.tls, ssl.SSLContext):
                    later = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                    later.load_cert_chain(*self.later)
                    self.server.tls = FirstThenLater(self.server.tls, later, self.later_after)
        super().setup()

    def handle(self):
        if self.family == "hangup":
            try:
                self.connection.recv(65536)
            except OSError:
                pass
            self.close_connection = True
            return
        greeting = GREETINGS.get(self.family)
        if greeting is None:
            return super().handle()
        try:
            if self.greet_after:
                time.sleep(self.greet_after / 1000)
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
        with ProbeHandler.lock:
            print("answered", flush=True)
        reason = b"Authentication failure"
        self.wfile.write(struct.pack(">II", 1, len(reason)) + reason)
        self.wfile.flush()

    def serve(self):
        if self.say_connections:
            with ProbeHandler.lock:
                print("question", flush=True)
        if self.answer_after:
            time.sleep(self.answer_after / 1000)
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
    # The family, the redirect, the greeting's delay, the later certificate and the spoken
    # connections are this peer's own; everything else (the port, TLS, --silent) is the HTTP(S)
    # peer's, which serves with this handler.
    parser = argparse.ArgumentParser()
    parser.add_argument("--family", required=True)
    parser.add_argument("--location", default="https://127.0.0.1/")
    parser.add_argument("--drop", default=None)
    parser.add_argument("--greet-after", type=int, default=0)
    parser.add_argument("--answer-after", type=int, default=0)
    parser.add_argument("--say-connections", action="store_true")
    parser.add_argument("--later-cert")
    parser.add_argument("--later-key")
    parser.add_argument("--later-after", type=int, default=1)
    options, rest = parser.parse_known_args()
    ProbeHandler.family = options.family
    ProbeHandler.greet_after = options.greet_after
    ProbeHandler.answer_after = options.answer_after
    ProbeHandler.say_connections = options.say_connections
    if options.later_cert:
        ProbeHandler.later = (options.later_cert, options.later_key)
        ProbeHandler.later_after = options.later_after
    ProbeHandler.location = options.location
    ProbeHandler.drop = options.drop
    https_peer.Handler = ProbeHandler
    sys.argv = [sys.argv[0]] + rest
    https_peer.main()


if __name__ == "__main__":
    main()
