#!/usr/bin/env python3
"""A raw TCP fake of a misbehaving WebSocket device, for the device-line tests.

    raw_tcp_peer.py SCENARIO [CERT KEY]

Listens on 127.0.0.1 on a port it picks and prints first; serves every connection the same
SCENARIO (one thread each):
  answer-401, answer-403   answers the upgrade with that status
  wrong-accept             a 101 whose accept value is off by one character
  head-too-long            9000 bytes that never end the head
  rsv1, masked, bad-utf8, nul-text, opcode-3
                           a good upgrade, then one frame breaking that rule
  oversized                a good upgrade, then a binary frame announcing 1 MiB + 1 byte
  flood                    a good upgrade, then 3000 empty pongs at once
  device-close             a good upgrade, then a close frame
  hang-up                  a good upgrade, then the connection ends without a close frame
  ping                     a good upgrade, a ping of "12345"; the pong's payload comes back
                           in a text "pong:<payload>"
  answer-close             a good upgrade; our close frame is answered, then the connection ends
  ignore-close             a good upgrade; nothing we send is ever answered
  no-read                  a good upgrade, then it never reads again (a small receive buffer)
  blast                    a good upgrade, then 64 KiB binary messages until a send has been
                           stuck for 500 ms (or 256 MiB went), when it prints "stuck:BYTES" on
                           its output; then it ends the message under way and sends the text
                           "sent:MESSAGES"
  report-end               a good upgrade; prints "frame:OPCODE" for every frame it gets, then
                           "end:eof" or "end:reset" as the connection ends
  split-bad-utf8           a good upgrade, a text whose surrogate (not UTF-8) is split over a
                           continuation frame, then the text "after"; prints "close:STATUS"
                           for the close frame it gets, answers it and ends the connection
  silent                   takes the connection and says nothing
  plain-echo               no handshake: every byte comes back
  sink                     no handshake, a small receive buffer, and nothing read until told:
                           every line "read N" on its input reads N more bytes of the one
                           connection and prints "had:TOTAL" (bytes read so far); with CERT
                           and KEY the connection is TLS and the bytes counted are plain
"""
import base64
import hashlib
import socket
import ssl
import struct
import sys
import threading
import time

MAGIC = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def frame(opcode, payload=b"", fin=True, rsv=0, masked=False, length=None):
    n = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    mask_bit = 0x80 if masked else 0
    if n < 126:
        head += bytes([mask_bit | n])
    elif n < 65536:
        head += bytes([mask_bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([mask_bit | 127]) + struct.pack(">Q", n)
    if masked:
        head += b"\0\0\0\0"
    return head + payload


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        got = conn.recv(4096)
        if not got:
            return None, b""
        data += got
    head, rest = data.split(b"\r\n\r\n", 1)
    return head, rest


def accept_for(head):
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"sec-websocket-key":
            digest = hashlib.sha1(value.strip() + MAGIC).digest()
            return base64.b64encode(digest)
    return b""


def upgrade(conn, head, accept=None):
    accept = accept or accept_for(head)
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                 b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")


def read_exact(conn, buffer, n):
    while len(buffer) < n:
        got = conn.recv(65536)
        if not got:
            raise ConnectionError
        buffer += got
    return buffer[:n], buffer[n:]


def read_frame(conn, buffer):
    """One client frame: (opcode, payload, rest of buffer)."""
    head, buffer = read_exact(conn, buffer, 2)
    opcode = head[0] & 0x0F
    n = head[1] & 0x7F
    if n == 126:
        ext, buffer = read_exact(conn, buffer, 2)
        n = struct.unpack(">H", ext)[0]
    elif n == 127:
        ext, buffer = read_exact(conn, buffer, 8)
        n = struct.unpack(">Q", ext)[0]
    mask, buffer = read_exact(conn, buffer, 4)
    body, buffer = read_exact(conn, buffer, n)
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(body))
    return opcode, payload, buffer


def hold(conn):
    """Keeps the connection open and unread until the far end goes."""
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def blast(conn):
    conn.setblocking(False)
    message = frame(2, b"\xab" * 65536)
    sent = 0
    pending = b""
    stuck_since = None
    while sent < 256 * 1024 * 1024:
        if not pending:
            pending = message
        try:
            n = conn.send(pending)
            pending = pending[n:]
            sent += n
            stuck_since = None
        except BlockingIOError:
            now = time.monotonic()
            stuck_since = stuck_since or now
            if now - stuck_since > 0.5:
                print("stuck:%d" % sent, flush=True)
                break
            time.sleep(0.005)
    conn.setblocking(True)
    conn.sendall(pending)
    whole = (sent + len(pending)) // len(message)
    conn.sendall(frame(1, b"sent:%d" % whole))
    hold(conn)


def serve(conn, scenario):
    if scenario == "silent":
        time.sleep(3600)
        return
    if scenario == "plain-send-close":
        # Sends a numbered stream of 2 MiB as plain bytes and goes at once.
        conn.sendall(bytes(range(256)) * 8192)
        print("closed", flush=True)
        return
    if scenario == "plain-echo":
        while True:
            got = conn.recv(65536)
            if not got:
                return
            conn.sendall(got)
    head, buffer = read_head(conn)
    if head is None:
        return
    if scenario in ("answer-401", "answer-403"):
        status = b"401 Unauthorized" if scenario == "answer-401" else b"403 Forbidden"
        conn.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Length: 0\r\n\r\n")
        hold(conn)
        return
    if scenario == "wrong-accept":
        good = accept_for(head)
        upgrade(conn, head, good[:-2] + (b"A" if good[-2:-1] != b"A" else b"B") + good[-1:])
        hold(conn)
        return
    if scenario == "head-too-long":
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nX-Long: " + b"y" * 9000)
        hold(conn)
        return
    if scenario == "no-read":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    upgrade(conn, head)
    bad = {
        "rsv1": frame(1, b"hi", rsv=0x40),
        "masked": frame(1, b"hi", masked=True),
        "bad-utf8": frame(1, b"\xc0\xaf"),
        "nul-text": frame(1, b"a\0b"),
        "opcode-3": frame(3, b"hi"),
        "oversized": frame(2, b"", length=1024 * 1024 + 1),
        "flood": frame(10) * 3000,
        "device-close": frame(8, b"\x03\xe8"),
    }
    if scenario == "hang-up":
        return
    if scenario in bad:
        conn.sendall(bad[scenario])
        hold(conn)
    elif scenario == "ping":
        conn.sendall(frame(9, b"12345"))
        while True:
            opcode, payload, buffer = read_frame(conn, buffer)
            if opcode == 10:
                conn.sendall(frame(1, b"pong:" + payload))
                hold(conn)
                return
    elif scenario == "answer-close":
        while True:
            opcode, payload, buffer = read_frame(conn, buffer)
            if opcode == 8:
                conn.sendall(frame(8, payload))
                conn.shutdown(socket.SHUT_WR)
                hold(conn)
                return
    elif scenario == "split-bad-utf8":
        # Each frame in a write of its own, some time apart, as a loaded sender's frames come.
        for piece in (frame(1, b"ok \xed", fin=False), frame(0, b"\xa0\x80"), frame(1, b"after")):
            conn.sendall(piece)
            time.sleep(0.05)
        while True:
            opcode, payload, buffer = read_frame(conn, buffer)
            if opcode == 8:
                status = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 0
                print("close:%d" % status, flush=True)
                conn.sendall(frame(8, payload[:2]))
                conn.shutdown(socket.SHUT_WR)
                hold(conn)
                return
    elif scenario == "blast":
        blast(conn)
    elif scenario == "report-end":
        try:
            while True:
                opcode, _, buffer = read_frame(conn, buffer)
                print("frame:%d" % opcode, flush=True)
        except ConnectionResetError:
            print("end:reset", flush=True)
        except ConnectionError:
            print("end:eof", flush=True)
    else:  # ignore-close, no-read
        time.sleep(3600)


def run(conn, scenario):
    try:
        serve(conn, scenario)
    except (OSError, ConnectionError):
        pass
    finally:
        conn.close()


def sink(listener, tls_files):
    """Reads the one connection only as far as the lines on its input tell."""
    conn, _ = listener.accept()
    if tls_files:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls_files)
        conn = context.wrap_socket(conn, server_side=True)
    had = 0
    for line in sys.stdin:
        words = line.split()
        if len(words) != 2 or words[0] != "read":
            continue
        want = had + int(words[1])
        while had < want:
            got = conn.recv(min(65536, want - had))
            if not got:
                print("end:%d" % had, flush=True)
                return
            had += len(got)
        print("had:%d" % had, flush=True)


def main():
    scenario = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if scenario in ("no-read", "sink"):
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    if scenario == "sink":
        sink(listener, sys.argv[2:4])
        return
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=run, args=(conn, scenario), daemon=True).start()


if __name__ == "__main__":
    main()
