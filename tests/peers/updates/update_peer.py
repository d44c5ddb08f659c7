#!/usr/bin/env python3
"""A fake update host for the tests: the feed host, a code-hosting service's release host and its
download storage, in one HTTPS server.

    update_peer.py --cert PEM --key KEY [--port N] [--release-host NAME] [--asset-host NAME]

Listens on 127.0.0.1 on a free port (or --port) and prints that port on its first line. The hosts
are told apart by the request's Host header (its name, without the port): the release host is
--release-host ("localhost"), the download storage --asset-host ("127.0.0.1"); the feed is served
on any host. A real release host and its storage answer on port 443, so a redirect it sends names
no port.

As the hosts answer:
  GET /devozid/NAME.json   the feed document published under that name as its bytes
                           (application/json with a Content-Length), 404 when none was
  GET /OWNER/PROJECT/releases/download/TAG/FILE
                           on the release host: 302 to https://ASSET-HOST/assets/N, the file's
                           storage address, with a small HTML body, as the service answers;
                           on any other host 404
  GET /assets/N            on the asset host: the file's bytes (application/octet-stream)
  GET /files/FILE          on any host: the file's bytes, straight from where the feed lies
Files (a release path or /files/FILE) answer as they were told:
  "plain"      the bytes with their Content-Length
  "trickle"    the bytes in pieces of 4096 with "pause_ms" between them, no Content-Length
  "short"      a Content-Length of "length" and the bytes, then the connection ends (a length
               larger than the bytes: the answer is cut; the test gives the length it wants)
  "moved"      the release file's storage answers 302 once more, to another storage address
A feed told "moved" answers 301 to the same name under /devozid/moved/, one told "missing" 404,
one told "plain" its document again.

What the tests tell it (HTTPS POSTs of JSON):
  /fake/publish {"name": "stable-....json", "document": BASE64}   the feed document of that name
  /fake/file    {"path": "/files/F" or a release path, "bytes": BASE64, "how": ..., "pause_ms": MS,
                 "length": N}
  /fake/feed    {"name": ..., "how": "plain" | "moved" | "missing"}
GET /fake/seen: {"requests": ["VERB host target", ...]}, every request but the test's own, in order.
"""
import argparse
import asyncio
import base64
import pathlib
import sys

from aiohttp import web

sys.dont_write_bytecode = True  # leaves no cache beside the peers
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import aio_serve  # noqa: E402


class Host:
    def __init__(self, options):
        self.release_host = options.release_host
        self.asset_host = options.asset_host
        self.feeds = {}
        self.feed_how = {}
        self.files = {}  # path -> dict(bytes, how, pause_ms, length)
        self.assets = {}  # number -> path of the file it stores
        self.second = set()  # storage addresses that a storage redirect gave
        self.seen = []

    @staticmethod
    def host_of(request):
        host = request.host or ""
        if host.startswith("["):
            return host.split("]")[0] + "]"
        return host.rsplit(":", 1)[0] if ":" in host else host

    @web.middleware
    async def note(self, request, handler):
        if not request.path.startswith("/fake/"):
            self.seen.append(f"{request.method} {self.host_of(request)} {request.path_qs}")
        return await handler(request)

    async def feed(self, request):
        name = request.match_info["name"]
        if self.feed_how.get(name) == "moved":
            raise web.HTTPMovedPermanently(location=f"/devozid/moved/{name}")
        if name not in self.feeds or self.feed_how.get(name) == "missing":
            raise web.HTTPNotFound()
        return web.Response(body=self.feeds[name], content_type="application/json")

    async def release(self, request):
        if self.host_of(request) != self.release_host or request.path not in self.files:
            raise web.HTTPNotFound()
        number = len(self.assets) + 1
        self.assets[number] = request.path
        location = f"https://{self.asset_host}/assets/{number}"
        return web.Response(status=302, headers={"Location": location}, content_type="text/html",
                            text=f'<html><body>You are being <a href="{location}">redirected</a>.</body></html>')

    async def asset(self, request):
        number = int(request.match_info["number"])
        if self.host_of(request) != self.asset_host or number not in self.assets:
            raise web.HTTPNotFound()
        path = self.assets[number]
        told = self.files[path]
        if told["how"] == "moved" and number not in self.second:
            moved = len(self.assets) + 1
            self.assets[moved] = path
            self.second.add(moved)
            raise web.HTTPFound(location=f"https://{self.asset_host}/assets/{moved}")
        return await self.send(request, told)

    async def file(self, request):
        told = self.files.get(request.path)
        if told is None:
            raise web.HTTPNotFound()
        return await self.send(request, told)

    async def send(self, request, told):
        body, how = told["bytes"], told["how"]
        response = web.StreamResponse(headers={"Content-Type": "application/octet-stream"})
        if how == "trickle":
            response.enable_chunked_encoding()
            await response.prepare(request)
            for at in range(0, len(body), 4096):
                await response.write(body[at:at + 4096])
                await asyncio.sleep(told.get("pause_ms", 20) / 1000)
            await response.write_eof()
            return response
        if how == "short":
            response.content_length = told["length"]
            await response.prepare(request)
            await response.write(body)
            if told["length"] > len(body):
                request.transport.close()
                return response
            await response.write_eof()
            return response
        response.content_length = len(body)
        await response.prepare(request)
        await response.write(body)
        await response.write_eof()
        return response

    async def told(self, request):
        what = request.match_info["what"]
        order = await request.json()
        if what == "publish":
            self.feeds[order["name"]] = base64.b64decode(order["document"])
        elif what == "feed":
            self.feed_how[order["name"]] = order["how"]
        elif what == "file":
            self.files[order["path"]] = {
                "bytes": base64.b64decode(order["bytes"]),
                "how": order.get("how", "plain"),
                "pause_ms": order.get("pause_ms", 20),
                "length": order.get("length", 0),
            }
        else:
            raise web.HTTPNotFound()
        return web.json_response({"ok": True})

    async def seen_so_far(self, request):
        return web.json_response({"requests": self.seen})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--release-host", default="localhost")
    parser.add_argument("--asset-host", default="127.0.0.1")
    options = parser.parse_args()

    host = Host(options)
    # A package the tests hand over may be a whole release.
    app = web.Application(middlewares=[host.note], client_max_size=256 * 1024 * 1024)
    app.add_routes([
        web.post("/fake/{what}", host.told),
        web.get("/fake/seen", host.seen_so_far),
        web.get("/devozid/{name}", host.feed),
        web.get("/assets/{number:[0-9]+}", host.asset),
        web.get("/files/{file}", host.file),
        web.get("/{owner}/{project}/releases/download/{tag}/{file}", host.release),
    ])
    return aio_serve.run(app, "127.0.0.1", options.port, aio_serve.tls_context(options.cert, options.key))


if __name__ == "__main__":
    raise SystemExit(main())
