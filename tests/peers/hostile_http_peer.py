#!/usr/bin/env python3
"""A hostile HTTP device in front of a fake: it passes every request on to the fake behind it
and the fake's answer back, but answers one planned request itself with an answer that has no
end, or one far too large, and counts every byte of it that went out.

    hostile_http_peer.py --to PORT [--to-tls] [--cert PEM --key KEY] [--cap BYTES]

Listens on 127.0.0.1 on a port it picks and prints first, over HTTPS with that certificate
chain when given; the fake listens on 127.0.0.1:PORT, over HTTPS with --to-tls (its certificate
taken as it comes). Its own paths, never passed on:
  POST /hostile/plan    JSON {"verb": V, "path": REGEX, "kind": K, "type": T}: the next request
                        of verb V whose path (without its query) matches REGEX whole is answered
                        200 with Content-Type T (default "application/json") and a body of kind
                        "chunked" (chunks without end), "plain" (no length, not chunked, without
                        end) or "sized" (a length of 100 MiB, and those bytes); of kind "head",
                        the status line and then short header lines without end, the head never
                        ended (its bytes after the status line are counted). The counts start
                        again. With "every": true every such request is answered so, not only
                        the next, until the next plan.
  GET  /hostile/state   JSON {"began": bool, "sent": N, "ended": bool, "answers": N}: whether the
                        planned answer began, the bytes of its body (chunk framing included) that
                        went out, whether it ended (the client let go, or the cap was reached),
                        and how many planned answers began since the plan.
Every body ends once it sent more than --cap bytes (default 1 GiB). On its output it tells of the
planned answer as hostile_sending.py says.
"""
import argparse
import json
import re
import socket
import ssl
import sys
import threading

sys.dont_write_bytecode = True  # leaves no cache beside the peers
from hostile_sending import PIECE, SEND_BUFFER, Tally, say, serve_each  # noqa: E402

SIZED = 104857600

lock = threading.Lock()
plan = None
tally = Tally()


class Reader:
    """Buffered reading of one socket: heads, bodies, chunks."""

    def __init__(self, sock):
        self.sock = sock
        self.held = b""

    def fill(self):
        got = self.sock.recv(65536)
        if not got:
            raise EOFError
        self.held += got

    def head(self):
        while b"\r\n\r\n" not in self.held:
            if len(self.held) > 65536:
                raise EOFError
            self.fill()
        head, self.held = self.held.split(b"\r\n\r\n", 1)
        return head + b"\r\n\r\n"

    def exactly(self, n):
        while len(self.held) < n:
            self.fill()
        taken, self.held = self.held[:n], self.held[n:]
        return taken

    def line(self):
        while b"\r\n" not in self.held:
            self.fill()
        line, self.held = self.held.split(b"\r\n", 1)
        return line + b"\r\n"

    def chunked(self):
        """The raw bytes of a chunked body, its last chunk and trailer included."""
        out = b""
        while True:
            size_line = self.line()
            out += size_line
            size = int(size_line.split(b";")[0].strip(), 16)
            if size == 0:
                while True:
                    trailer = self.line()
                    out += trailer
                    if trailer == b"\r\n":
                        return out
            out += self.exactly(size + 2)

    def rest(self):
        out, self.held = self.held, b""
        while True:
            got = self.sock.recv(65536)
            if not got:
                return out
            out += got


def fields(head):
    lines = head.split(b"\r\n")
    named = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name:
            named[name.strip().lower()] = value.strip()
    return lines[0], named


def body_of(reader, named, has_body=True):
    """The raw body after a head, and whether it ran to the connection's end."""
    if not has_body:
        return b"", False
    if b"chunked" in named.get(b"transfer-encoding", b"").lower():
        return reader.chunked(), False
    if b"content-length" in named:
        return reader.exactly(int(named[b"content-length"])), False
    return None, True


# Header lines of a head without end, a piece's worth at a time.
HEADER_LINES = b"".join(b"X-Filler-%04d: %s\r\n" % (n, b"e" * 48) for n in range(1024))


def hostile(sock, kind, content_type, cap):
    if kind == "head":
        sock.sendall(b"HTTP/1.1 200 OK\r\n")
        tally.endless(sock, b"Content-Type: " + content_type.encode() + b"\r\n", HEADER_LINES, cap)
        return
    head = b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type.encode() + b"\r\n"
    piece = PIECE
    if kind == "chunked":
        head += b"Transfer-Encoding: chunked\r\n"
        piece = b"%x\r\n%s\r\n" % (len(PIECE), PIECE)
    elif kind == "sized":
        head += b"Content-Length: %d\r\n" % SIZED
    else:
        head += b"Connection: close\r\n"
    sock.sendall(head + b"\r\n")
    tally.endless(sock, b"", piece, cap, SIZED if kind == "sized" else None)


def answer_json(sock, value):
    body = json.dumps(value).encode()
    sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                 % (len(body), body))


def pipe(source, sink):
    try:
        while True:
            got = source.recv(65536)
            if not got:
                break
            sink.sendall(got)
    except OSError:
        pass
    for end in (source, sink):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, options):
    global plan
    client.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER)
    reader = Reader(client)
    fake = None
    fake_reader = None
    try:
        while True:
            head = reader.head()
            request_line, named = fields(head)
            verb, target = request_line.split(b" ")[:2]
            body, _ = body_of(reader, named)
            body = body or b""  # a request without a length has no body
            path = target.split(b"?")[0].decode("latin-1")
            if path == "/hostile/plan":
                with lock:
                    plan = json.loads(body)
                tally.restart()
                answer_json(client, {"planned": True})
                continue
            if path == "/hostile/state":
                answer_json(client, tally.state())
                continue
            with lock:
                chosen = plan
                if chosen and chosen["verb"].encode() == verb and re.fullmatch(chosen["path"], path):
                    if not chosen.get("every"):
                        plan = None
                else:
                    chosen = None
            if chosen:
                hostile(client, chosen["kind"], chosen.get("type", "application/json"), options.cap)
                return
            if fake is None:
                fake = socket.create_connection(("127.0.0.1", options.to))
                if options.to_tls:
                    taking = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                    taking.check_hostname = False
                    taking.verify_mode = ssl.CERT_NONE
                    fake = taking.wrap_socket(fake)
                fake_reader = Reader(fake)
            fake.sendall(head + body)
            answer_head = fake_reader.head()
            status_line, answer_named = fields(answer_head)
            status = int(status_line.split(b" ")[1])
            if status == 101:
                client.sendall(answer_head + fake_reader.held)
                fake_reader.held = b""
                if reader.held:
                    fake.sendall(reader.held)
                threading.Thread(target=pipe, args=(fake, client), daemon=True).start()
                pipe(client, fake)
                return
            has_body = verb != b"HEAD" and status not in (204, 304) and status >= 200
            answer_body, to_the_end = body_of(fake_reader, answer_named, has_body)
            if to_the_end:
                client.sendall(answer_head + fake_reader.rest())
                return
            client.sendall(answer_head + answer_body)
            if b"close" in answer_named.get(b"connection", b"").lower():
                return
    except (EOFError, OSError, ValueError, IndexError):
        pass
    finally:
        for end in (client, fake):
            if end is not None:
                try:
                    end.close()
                except OSError:
                    pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--to-tls", action="store_true")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--cap", type=int, default=1 << 30)
    options = parser.parse_args()
    tls = None
    if options.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(options.cert, options.key)
    serve_each(serve, options, tls=tls)


if __name__ == "__main__":
    main()
