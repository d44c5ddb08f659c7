#!/usr/bin/env python3
"""A small HTTP or HTTPS server that the tests talk to.

    https_peer.py [--cert PEM --key KEY [--tls 1.2|1.3] [--next-cert PEM --next-key KEY]] [--silent]

Listens on 127.0.0.1 on a free port and prints that port on its first line. With --cert
and --key it speaks HTTPS with that certificate chain (with --tls, only that version of
TLS; with --next-cert and --next-key, the certificate it changes to when told); with
--silent it takes connections and never says a word (a TLS handshake that never
ends, a request that never goes out). Every byte read from a client after the TLS handshake
is counted (see /received).

Paths (any verb):
  /echo            200, JSON: method, target, the client's port, headers ([name, value] in
                   order), body (latin-1), and "resumed": whether the connection resumed an
                   earlier TLS session (the server keeps a session cache and hands out tickets,
                   as OpenSSL's servers do by default)
  /digest          200, JSON: method, target, headers as /echo, and the body's length and
                   SHA-256 (hex) in place of the body
  /status/N        status N with the reason "Reason N" and the body "status N"
  /size/N          N bytes with a Content-Length
  /stream/N        N bytes in chunks, no Content-Length
  /endless         a chunked body that never ends, written until the client lets go
  /endless-plain   a body without a length and not chunked, written until the client lets go
  /packed          a gzip body marked Content-Encoding: gzip
  /redirect        302 to /echo
  /headers         cookies, a Content-Type with parameters, X-Mixed, Connection: close
  /hold            reads the request and never answers
  /hold-body       sends the head of a 10-byte answer and never the body
  /close...        reads the request and closes the connection without a word
  /close-after/N   reads the request and closes the connection without a word N ms later
  /slow/N          200 "slow" by its length, N ms after the request was read
  /refuse-early/N  status N at once, before reading any of the body; then it reads the
                   rest and ends the connection (a device that refuses a request by its head,
                   lingering so that the answer is not lost to a reset)
  /cut-body/N      reads N bytes of the body, then the connection ends without a word
  /garbage         reads the request and answers a line that is not HTTP
  /twice/N         200 "first" by its length, and N ms later (0: in the same write) a second
                   answer, 200 "late", that nobody asked for; then "LATE target" in /log, and
                   the connection serves on
  /log             JSON list of "VERB target" of every request so far, /log itself left out
  /sent            JSON: "bytes", every byte of body the endless answers wrote so far
  /received        JSON: "bytes", every byte of a request read so far, and "connections", the
                   connections that carried any; a connection that asks /log or /received is
                   the test's own and left out of both
  /next-certificate  loads the --next-cert chain into the server's one TLS context, as a TLS
                   front shared by the nodes of a cluster renews its certificate: connections
                   from then on show it, and sessions handed out before, whose ticket keys the
                   context keeps, are still resumed (showing no certificate); 200, left out of
                   /log and /received as /log is
"""
import argparse
import gzip
import hashlib
import io
import json
import socket
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOLD_SECONDS = 120
OWN_PATHS = ("/log", "/received", "/sent", "/next-certificate")
ENDLESS_PIECE = b"e" * 65536
endless_sent = 0
seen = []
seen_lock = threading.Lock()


class Tally:
    """The bytes read on one connection; the test's own connections are left out."""

    def __init__(self):
        self.bytes = 0
        self.own = False


tallies = []


class Counted(io.RawIOBase):
    """Reads from the connection, counting every byte as it comes."""

    def __init__(self, connection, tally):
        super().__init__()
        self.connection = connection
        self.tally = tally

    def readable(self):
        return True

    def readinto(self, buffer):
        read = self.connection.recv_into(buffer)
        with seen_lock:
            self.tally.bytes += read
        return read


def received():
    with seen_lock:
        heard = [tally for tally in tallies if not tally.own and tally.bytes > 0]
        return {"bytes": sum(tally.bytes for tally in heard), "connections": len(heard)}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if self.server.silent:
            time.sleep(HOLD_SECONDS)
            raise ConnectionAbortedError
        # Head and body go out in separate writes: without this, each answer would wait for
        # the client's delayed acknowledgement.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.server.tls is not None:
            self.request.settimeout(30)
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
            self.request.settimeout(None)
        super().setup()
        self.tally = Tally()
        with seen_lock:
            tallies.append(self.tally)
        self.rfile.close()
        self.rfile = io.BufferedReader(Counted(self.connection, self.tally))

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True

    def answer(self, status, body=b"", headers=(), reason=None):
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def serve(self):
        target = self.path
        path = target.split("?", 1)[0]
        if path in OWN_PATHS:
            with seen_lock:
                self.tally.own = True
        # "/size/10/anything" is "/size/10": a test may tag its requests to find them in /log.
        number = path.split("/")[2] if path.count("/") >= 2 else ""
        number = int(number) if number.isdigit() else 0
        if path.startswith("/refuse-early/"):
            with seen_lock:
                seen.append(f"{self.command} {target}")
            self.close_connection = True
            self.answer(number, f"refused {number}".encode(), [("Connection", "close")], reason="Refused")
            self.wfile.flush()
            self.body()
            return
        if path.startswith("/cut-body/"):
            with seen_lock:
                seen.append(f"{self.command} {target}")
            self.rfile.read(number)
            self.close_connection = True
            return
        body = self.body()
        if path not in OWN_PATHS:
            with seen_lock:
                seen.append(f"{self.command} {target}")
        if path == "/echo" or path.startswith("/echo/"):
            echo = {"method": self.command, "target": target, "port": self.client_address[1],
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": body.decode("latin-1"),
                    "resumed": bool(getattr(self.connection, "session_reused", False))}
            self.answer(200, json.dumps(echo).encode(), [("Content-Type", "application/json")])
        elif path == "/digest":
            told = {"method": self.command, "target": target,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "length": len(body), "sha256": hashlib.sha256(body).hexdigest()}
            self.answer(200, json.dumps(told).encode(), [("Content-Type", "application/json")])
        elif path.startswith("/status/"):
            status = number
            self.answer(status, f"status {status}".encode(), reason=f"Reason {status}")
        elif path.startswith("/size/"):
            self.answer(200, b"a" * number)
        elif path.startswith("/stream/"):
            size = number
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            while size > 0:
                part = min(size, 4096)
                self.wfile.write(b"%x\r\n%s\r\n" % (part, b"b" * part))
                size -= part
            self.wfile.write(b"0\r\n\r\n")
        elif path in ("/endless", "/endless-plain"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if path == "/endless":
                self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.close_connection = True
            piece = ENDLESS_PIECE if path == "/endless-plain" else b"%x\r\n%s\r\n" % (len(ENDLESS_PIECE), ENDLESS_PIECE)
            global endless_sent
            try:
                while True:
                    self.wfile.write(piece)
                    with seen_lock:
                        endless_sent += len(ENDLESS_PIECE)
            except (ConnectionError, ssl.SSLError, OSError):
                pass
        elif path == "/sent":
            with seen_lock:
                told = json.dumps({"bytes": endless_sent}).encode()
            self.answer(200, told, [("Content-Type", "application/json")])
        elif path == "/packed":
            self.answer(200, gzip.compress(b"packed answer"), [("Content-Encoding", "gzip")])
        elif path == "/redirect":
            self.answer(302, b"", [("Location", "/echo")])
        elif path == "/headers":
            self.close_connection = True
            self.answer(200, b"<p>hi</p>", [
                ("Set-Cookie", "session=abc; Path=/; HttpOnly"),
                ("Set-Cookie", "theme=dark"),
                ("Content-Type", " Text/HTML ; charset=UTF-8"),
                ("X-Mixed", "  MiXed Value  "),
                ("Connection", "Keep-Alive, CLOSE"),
            ], reason="Fine Here")
        elif path == "/hold":
            time.sleep(HOLD_SECONDS)
            self.close_connection = True
        elif path == "/hold-body":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.flush()
            time.sleep(HOLD_SECONDS)
            self.close_connection = True
        elif path.startswith("/twice/"):
            first = b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"
            late = b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate"
            if number == 0:
                self.wfile.write(first + late)
            else:
                self.wfile.write(first)
                time.sleep(number / 1000)
                self.wfile.write(late)
            with seen_lock:
                seen.append(f"LATE {target}")
        elif path.startswith("/close-after/"):
            time.sleep(number / 1000)
            self.close_connection = True
        elif path.startswith("/close"):
            self.close_connection = True
        elif path.startswith("/slow/"):
            time.sleep(number / 1000)
            self.answer(200, b"slow")
        elif path == "/garbage":
            self.close_connection = True
            self.wfile.write(b"SSH-2.0-NotHttp\r\n")
        elif path == "/log":
            with seen_lock:
                listed = json.dumps(seen).encode()
            self.answer(200, listed, [("Content-Type", "application/json")])
        elif path == "/received":
            self.answer(200, json.dumps(received()).encode(), [("Content-Type", "application/json")])
        elif path == "/next-certificate" and self.server.next_chain:
            self.server.tls.load_cert_chain(*self.server.next_chain)
            self.answer(200, b"changed")
        else:
            self.answer(404, b"no such path")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = serve


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def server_bind(self):
        # No name look-up of the address (it can hang where no resolver answers).
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls", choices=("1.2", "1.3"))
    parser.add_argument("--next-cert")
    parser.add_argument("--next-key")
    parser.add_argument("--silent", action="store_true")
    options = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.silent = options.silent
    server.tls = None
    server.next_chain = (options.next_cert, options.next_key) if options.next_cert else None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        if options.tls:
            version = ssl.TLSVersion.TLSv1_3 if options.tls == "1.3" else ssl.TLSVersion.TLSv1_2
            context.minimum_version = context.maximum_version = version
        server.tls = context
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
