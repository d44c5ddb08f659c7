#!/usr/bin/env python3
"""A hostile HTTP device in front of a fake: it passes every request on to the fake behind it
and the fake's answer back, but answers one planned request itself with an answer that has no
end, or one far too large, and counts every byte of it that went out.

    hostile_http_peer.py --to PORT [--cap BYTES]

Listens on 127.0.0.1 on a port it picks and prints first; the fake listens on 127.0.0.1:PORT
(plain HTTP). Its own paths, never passed on:
  POST /hostile/plan    JSON {"verb": V, "path": REGEX, "kind": K, "type": T}: the next request
                        of verb V whose path (without its query) matches REGEX whole is answered
                        200 with Content-Type T (default "application/json") and a body of kind
                        "chunked" (chunks without end), "plain" (no length, not chunked, without
                        end) or "sized" (a length of 100 MiB, and those bytes). The counts start
                        again.
  GET  /hostile/state   JSON {"began": bool, "sent": N, "ended": bool}: whether the planned answer
                        began, the bytes of its body (chunk framing included) that went out, and
                        whether it ended (the client let go, or the cap was reached).
Every body ends once it sent more than --cap bytes (default 1 GiB). On its output it prints, for
the planned answer, "began" once its head went out, "stuck N" whenever one of its writes waited a
fiftieth of a second more for the client to take more (N bytes had gone out), and "ended N" at its
end.

Its socket's send buffer is small, so the bytes counted are those the client's side took: what
the client's network stack read and what its kernel's receive buffer holds.
"""
import argparse
import json
import re
import select
import socket
import sys
import threading

PIECE = b"e" * 65536
SIZED = 104857600
STUCK_SECONDS = 0.02
SEND_BUFFER = 65536

lock = threading.Lock()
plan = None
state = {"began": False, "sent": 0, "ended": False}


def say(line):
    print(line, flush=True)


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


def send_counted(sock, data):
    """Sends all of data, counting what went out; False once the client let go."""
    view = memoryview(data)
    while view:
        _, writable, _ = select.select([], [sock], [], STUCK_SECONDS)
        if not writable:
            with lock:
                sent = state["sent"]
            say(f"stuck {sent}")
            continue
        try:
            n = sock.send(view)
        except BlockingIOError:
            continue
        except OSError:
            return False
        with lock:
            state["sent"] += n
        view = view[n:]
    return True


def hostile(sock, kind, content_type, cap):
    head = b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type.encode() + b"\r\n"
    if kind == "chunked":
        head += b"Transfer-Encoding: chunked\r\n"
        piece = b"%x\r\n%s\r\n" % (len(PIECE), PIECE)
    elif kind == "sized":
        head += b"Content-Length: %d\r\n" % SIZED
        piece = PIECE
    else:
        head += b"Connection: close\r\n"
        piece = PIECE
    sock.sendall(head + b"\r\n")
    with lock:
        state["began"] = True
    say("began")
    sock.setblocking(False)
    try:
        while True:
            with lock:
                sent = state["sent"]
            if sent > cap or (kind == "sized" and sent >= SIZED):
                break
            if not send_counted(sock, piece):
                break
    finally:
        with lock:
            state["ended"] = True
            sent = state["sent"]
        say(f"ended {sent}")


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
                    state.update({"began": False, "sent": 0, "ended": False})
                answer_json(client, {"planned": True})
                continue
            if path == "/hostile/state":
                with lock:
                    told = dict(state)
                answer_json(client, told)
                continue
            with lock:
                chosen = plan
                if chosen and chosen["verb"].encode() == verb and re.fullmatch(chosen["path"], path):
                    plan = None
                else:
                    chosen = None
            if chosen:
                hostile(client, chosen["kind"], chosen.get("type", "application/json"), options.cap)
                return
            if fake is None:
                fake = socket.create_connection(("127.0.0.1", options.to))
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
    parser.add_argument("--cap", type=int, default=1 << 30)
    options = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    say(listener.getsockname()[1])
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, options), daemon=True).start()


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
