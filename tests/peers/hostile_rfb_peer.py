#!/usr/bin/env python3
"""A hostile VNC server: every connection meets the same misdeed, and every byte it wrote is
counted.

    hostile_rfb_peer.py SCENE [--cap BYTES]

Listens on 127.0.0.1 on a port it picks and prints first. Scenes:
  greeting   a greeting that never ends with its newline: "RFB 003.008" and letters on and on
  reason     an RFB 3.8 greeting, then (once the client's version came) no security types and a
             reason said to be 2^32-1 bytes long, and letters on and on
  name       an RFB 3.8 greeting, security "None" and its good result, then (once the client's
             init came) a screen of 320 by 200 whose name is said to be 2^32-1 bytes long, and
             letters on and on
Each answer ends once more than --cap bytes (default 1 GiB) went out, counted from the greeting
on; on its output it tells of each as hostile_sending.py says, and says "stuck 0" whenever it waited
as long again for the client's next message before its misdeed.
"""
import argparse
import select
import struct
import sys

sys.dont_write_bytecode = True  # leaves no cache beside the peers
from hostile_sending import PIECE, STUCK_SECONDS, Tally, say, serve_each  # noqa: E402

GREETING = b"RFB 003.008\n"
LONGEST = 0xFFFFFFFF


def read_exactly(sock, n):
    got = b""
    while len(got) < n:
        readable, _, _ = select.select([sock], [], [], STUCK_SECONDS)
        if not readable:
            say("stuck 0")  # it waits on the client
            continue
        more = sock.recv(n - len(got))
        if not more:
            raise EOFError
        got += more
    return got


def serve(sock, scene, cap):
    tally = Tally()
    try:
        if scene == "greeting":
            tally.endless(sock, b"RFB 003.008", PIECE, cap)
            return
        sock.sendall(GREETING)
        read_exactly(sock, 12)
        if scene == "reason":
            tally.endless(sock, b"\x00" + struct.pack(">I", LONGEST), PIECE, cap)
            return
        sock.sendall(b"\x01\x01")
        read_exactly(sock, 1)
        sock.sendall(struct.pack(">I", 0))
        read_exactly(sock, 1)  # the client's init
        pixel_format = bytes([32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0])
        tally.endless(sock, struct.pack(">HH", 320, 200) + pixel_format + struct.pack(">I", LONGEST), PIECE, cap)
    except (EOFError, OSError):
        pass
    finally:
        sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scene", choices=["greeting", "reason", "name"])
    parser.add_argument("--cap", type=int, default=1 << 30)
    options = parser.parse_args()
    serve_each(serve, options.scene, options.cap)


if __name__ == "__main__":
    main()
