#!/usr/bin/env python3
"""A fake web KVM console of a management controller, for the controller screen's tests.

    bmc_console_peer.py --plan PLAN.json --record RECORD.jsonl [--cert PEM --key KEY] [--small-window]

Listens on 127.0.0.1 (TLS when a certificate is given) on a port it picks and prints first.
It takes WebSocket lines on "/kvm" with the subprotocol "binary" and speaks the console's
message format as a controller does: every message is an 8-byte little-endian head (type 2,
body length 4, status 2) and a body; several may share a WebSocket message and one may be
split over several.

The plan is read anew for every line, so a test may change it between sessions. It is a JSON
object with "lines": a list of plans, the n-th line taking the n-th (the last one repeats).
A line's plan:
  "pass":      the pass the sign-in must carry (any when missing)
  "refuse":    the refusal byte to answer a sign-in with, instead of accepting it
  "status19":  the status of the accepting answer (2 asks the client to wait before typing)
  "silent":    true: the sign-in is never answered
  "before":    steps run as soon as the line is open, before asking for the sign-in
  "after":     steps run once the sign-in was accepted
Steps (each a JSON object):
  {"send": {"type": T, "status": S, "body": "hex"}}   one console message
  {"raw": "hex", "split": N}       bytes sent as they are, in WebSocket messages of N bytes
  {"file": PATH, "split": N}       the same, read from a file (frames made by the test encoder)
  {"ask_sign_in": true}            message 23 (sent first by default when "before" lacks it)
  {"wait_ms": N}
  {"wait_reports": N}              until N USB reports came on this line
  {"wait_record": {"type": T}}     until a message of that type came on this line
  {"close": true}                  an orderly WebSocket close
  {"drop": true}                   the TCP connection is cut
  {"stop_reading": true}           nothing more is read from the line, as a controller too busy to
                                   take what it is told; with --small-window (a receive buffer of a
                                   few KiB) what is sent to it soon waits unsent at the sender
  {"repeat": [steps], "times": N}  the steps N times (0: until the line ends)

Everything received is recorded, one JSON object a line, flushed at once:
  {"line": n, "event": "open", "path", "protocol", "cookie"}
  {"line": n, "type", "status", "body": hex} for every message, with for type 1 also
    "usb": {"device", "protocol", "interface", "sequence", "report": hex, "sum_ok"}
    and for type 18 "sign_in": {"pass", "client", "user", "mac", "server"}
  {"line": n, "event": "closed"}
"""
import argparse
import asyncio
import json
import socket
import ssl
import struct
import sys

import websockets

args = None
lines_seen = 0


def record(entry):
    with open(args.record, "a") as out:
        out.write(json.dumps(entry) + "\n")


def message(kind, status, body=b""):
    return struct.pack("<HIH", kind, len(body), status) + body


def text_field(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def read_usb(body):
    head = body[:32]
    length = body[32] if len(body) > 32 else 0
    return {
        "device": head[17], "protocol": head[18], "interface": head[21],
        "sequence": struct.unpack("<I", head[24:28])[0],
        "report": body[33:33 + length].hex(),
        "sum_ok": len(head) == 32 and sum(head) % 256 == 0 and head[:8] == b"IUSB    ",
    }


class Line:
    def __init__(self, ws, number, plan):
        self.ws = ws
        self.number = number
        self.plan = plan
        self.pending = b""
        self.reports = 0
        self.types = []
        self.accepted = asyncio.Event()
        self.changed = asyncio.Event()
        self.reading_stopped = False

    async def send_bytes(self, data, split=0):
        split = split or len(data) or 1
        for at in range(0, max(len(data), 1), split):
            await self.ws.send(data[at:at + split])

    async def run_steps(self, steps):
        for step in steps:
            if "send" in step:
                s = step["send"]
                await self.send_bytes(message(s["type"], s.get("status", 0), bytes.fromhex(s.get("body", ""))))
            elif "raw" in step:
                await self.send_bytes(bytes.fromhex(step["raw"]), step.get("split", 0))
            elif "file" in step:
                with open(step["file"], "rb") as f:
                    await self.send_bytes(f.read(), step.get("split", 0))
            elif "ask_sign_in" in step:
                await self.send_bytes(message(23, 0))
            elif "wait_ms" in step:
                await asyncio.sleep(step["wait_ms"] / 1000)
            elif "wait_reports" in step:
                while self.reports < step["wait_reports"]:
                    await self.wait_change()
            elif "wait_record" in step:
                while step["wait_record"]["type"] not in self.types:
                    await self.wait_change()
            elif "close" in step:
                await self.ws.close()
                return
            elif "drop" in step:
                self.ws.transport.abort()
                return
            elif "stop_reading" in step:
                # The socket itself is no longer read: pausing the TLS transport alone would
                # still let it read ahead into its own buffers.
                transport = self.ws.transport
                ssl_protocol = getattr(transport, "_ssl_protocol", None)
                (ssl_protocol._transport if ssl_protocol else transport).pause_reading()
                self.reading_stopped = True
            elif "repeat" in step:
                times = step.get("times", 0)
                done = 0
                while times == 0 or done < times:
                    await self.run_steps(step["repeat"])
                    done += 1

    async def wait_change(self):
        self.changed.clear()
        await self.changed.wait()

    async def take(self, data):
        self.pending += data
        while len(self.pending) >= 8:
            kind, length, status = struct.unpack("<HIH", self.pending[:8])
            if len(self.pending) < 8 + length:
                break
            body = self.pending[8:8 + length]
            self.pending = self.pending[8 + length:]
            entry = {"line": self.number, "type": kind, "status": status, "body": body.hex()}
            if kind == 1:
                entry["usb"] = read_usb(body)
                self.reports += 1
            if kind == 18:
                entry["sign_in"] = {"pass": text_field(body[1:130]), "client": text_field(body[130:195]),
                                    "user": text_field(body[195:324]), "mac": text_field(body[324:373]),
                                    "server": text_field(body[373:438]), "size": len(body)}
            record(entry)
            self.types.append(kind)
            self.changed.set()
            if kind == 18:
                await self.answer_sign_in(entry["sign_in"]["pass"])

    async def answer_sign_in(self, given):
        wanted = self.plan.get("pass")
        if self.plan.get("silent"):
            return
        if "refuse" in self.plan:
            await self.send_bytes(message(19, 0, bytes([self.plan["refuse"]])))
        elif wanted is not None and given != wanted:
            await self.send_bytes(message(19, 0, bytes([0])))
        else:
            await self.send_bytes(message(19, self.plan.get("status19", 0), bytes([1])))
            self.accepted.set()


async def serve_one(ws, path):
    global lines_seen
    number = lines_seen
    lines_seen += 1
    with open(args.plan) as f:
        plans = json.load(f).get("lines", [{}])
    plan = plans[min(number, len(plans) - 1)] if plans else {}
    record({"line": number, "event": "open", "path": path, "protocol": ws.subprotocol,
            "cookie": ws.request_headers.get("Cookie", "")})
    line = Line(ws, number, plan)

    async def script():
        before = plan.get("before", [])
        if not any("ask_sign_in" in step for step in before):
            before = before + [{"ask_sign_in": True}]
        await line.run_steps(before)
        await line.accepted.wait()
        await line.run_steps(plan.get("after", []))

    runner = asyncio.ensure_future(script())
    try:
        async for data in ws:
            if isinstance(data, bytes):
                await line.take(data)
            if line.reading_stopped:
                await runner
    except websockets.ConnectionClosed:
        pass
    finally:
        runner.cancel()
        record({"line": number, "event": "closed"})


async def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--plan", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--small-window", action="store_true")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    async def only_console(path, headers):
        if path.split("?")[0] != "/kvm":
            return (404, [], b"no such console\n")
        return None

    # The receive buffer is set before listening, so that the window the lines offer is small
    # from their first byte on.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if args.small_window:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", 0))
    server = await websockets.serve(
        serve_one, sock=listener, ssl=context, subprotocols=["binary"], process_request=only_console,
        max_size=None, max_queue=64, compression=None, ping_interval=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
