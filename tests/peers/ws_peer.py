#!/usr/bin/env python3
"""A real WebSocket server (python3-websockets) for the device-line tests and benchmark.

    ws_peer.py [--protocol NAME] [--cert PEM --key KEY]

Listens on 127.0.0.1 on a port it picks and prints first. Every connection:
  - first sends a text message holding the upgrade request's headers as JSON;
  - then answers each message:
      text "blast:COUNT:SIZE:KIND"  sends COUNT messages of SIZE bytes (KIND "text" or
                                   "bytes"), then the text "blasted";
      text "count?"                answers "count:N", N the messages taken so far (this one not
                                   counted);
      text "close"                 closes the connection in an orderly way;
      anything else                counted, and echoed when the connection was opened with
                                   the query "?echo".
"""
import argparse
import asyncio
import json
import ssl
import sys

import websockets
import websockets.legacy.framing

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


async def serve_one(ws, path):
    await ws.send(json.dumps({k: v for k, v in ws.request_headers.raw_items()}))
    echo = path.endswith("?echo")
    taken = 0
    try:
        async for message in ws:
            if isinstance(message, str) and message.startswith("blast:"):
                _, count, size, kind = message.split(":")
                one = ("x" * int(size)) if kind == "text" else (b"\xab" * int(size))
                for _ in range(int(count)):
                    await ws.send(one)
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
