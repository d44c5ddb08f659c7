#!/usr/bin/env python3
"""A real WebSocket server (python3-websockets) for the device-line tests and benchmark.

    ws_peer.py [--protocol NAME] [--cert PEM --key KEY]

Listens on 127.0.0.1 on a port it picks and prints first. Every connection:
  - first sends a text message holding the upgrade request's headers as JSON;
  - then answers each message:
      text "blast:COUNT:SIZE:KIND"  sends COUNT messages of SIZE bytes (KIND "text" or
                                   "bytes"; "numbered": bytes, message i filled with
                                   the byte i % 251), then the text "blasted";
      text "count?"                answers "count:N", N the messages taken so far (this one not
                                   counted);
      text "close"                 closes the connection in an orderly way;
      anything else                counted, and echoed when the connection was opened with
                                   the query "?echo";
  - when it ends, prints "ended:N", N the messages it took.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

# Reading and writing large messages goes through buffers that the allocator would hand back
# to the system after each use and fault in again for the next: kept, the peer spends a tenth
# of the time on each message, so that the client rather than the peer sets the pace.
if "GLIBC_TUNABLES" not in os.environ:
    os.environ["GLIBC_TUNABLES"] = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864"
    os.execv(sys.executable, [sys.executable] + sys.argv)

import websockets
import websockets.legacy.framing
from websockets.frames import Frame, Opcode

try:
    import numpy
except ImportError:
    numpy = None

plain_mask = websockets.legacy.framing.apply_mask


def quick_mask(data, mask):
    """The library's unmasking, done on whole arrays for long payloads (the same bytes)."""
    if numpy is None or len(data) < 1024 or len(mask) != 4:
        return plain_mask(data, mask)
    size = len(data)
    keys = numpy.frombuffer(mask * ((size + 3) // 4), dtype=numpy.uint8)[:size]
    return numpy.bitwise_xor(numpy.frombuffer(data, dtype=numpy.uint8), keys).tobytes()


websockets.legacy.framing.apply_mask = quick_mask


async def blast(ws, count, size, kind):
    """Sends count messages, written many frames at a time (as a busy server's writes carry
    them); like ones are framed once, so that the peer's own cost per message stays small."""
    await ws.ensure_open()

    def framed(opcode, payload):
        return Frame(opcode, payload).serialize(mask=False, extensions=ws.extensions)

    if kind == "numbered":
        for i in range(count):
            ws.transport.write(framed(Opcode.BINARY, bytes([i % 251]) * size))
            await ws.drain()
        return
    frame = framed(Opcode.TEXT, b"x" * size) if kind == "text" else framed(Opcode.BINARY, b"\xab" * size)
    many = frame * max(1, min(count, (1 << 20) // len(frame)))
    while count > 0:
        now = min(count, len(many) // len(frame))
        ws.transport.write(many if now * len(frame) == len(many) else memoryview(many)[: now * len(frame)])
        count -= now
        await ws.drain()


async def serve_one(ws, path):
    await ws.send(json.dumps({k: v for k, v in ws.request_headers.raw_items()}))
    echo = path.endswith("?echo")
    taken = 0
    try:
        async for message in ws:
            if isinstance(message, str) and message.startswith("blast:"):
                _, count, size, kind = message.split(":")
                await blast(ws, int(count), int(size), kind)
                await ws.send("blasted")
            elif message == "count?":
                await ws.send("count:%d" % taken)
            elif message == "close":
                await ws.close()
                return
            else:
                taken += 1
                if echo:
                    await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    finally:
        print("ended:%d" % taken, flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--protocol")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    server = await websockets.serve(
        serve_one, "127.0.0.1", 0, ssl=context,
        subprotocols=[args.protocol] if args.protocol else None,
        max_size=None, max_queue=64, compression=None, ping_interval=None)
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
