"""The virtual media side of the fake Zorv server, one drive and one image store per machine.

  GET  /api/v1/devices/<id>/media           the listing: images, space, mounted, offers, uploading, listed
  POST /api/v1/devices/<id>/media           mount {image, machine, drive, writable, boot, restart, listed?}
  POST /api/v1/devices/<id>/media/unmount   {image, machine, listed?}
  POST /api/v1/devices/<id>/media/delete    {image, machine, listed?}
  POST /api/v1/devices/<id>/media/upload?name=&machine=&listed=   the image's bytes, read as they come
  GET  /api/v1/devices/<id>/media/upload    {"uploading": {name, size, sent, by} or null}
A change whose "listed" is given and differs from the machine's stamp is refused 409 "moved"; one whose "machine"
is not the machine's name is refused 409 "changed". An upload cut off leaves no image (its part is removed).
Answers {"ok": true, "note", "mounted"} and {"ok": true, "sha256"}.

Told at run time:
  POST /fake/media {"id": "m1", "set": {...}}  "images" [{id, name, size, ...}], "offers" {...}, "listed",
       "space" {free, size}, "mounted" (object or null), "uploading" (object or null), "notes", "unseen",
       "left_out", "served_from", "hold_upload_ms" (the upload's answer waits that long after the last byte),
       "pace" (bytes per second an upload is read at; 0: as fast as it comes)
  GET  /fake/media/m1  {"state": the machine's media, "uploads": {name: {"received", "sha256"}}, "changes": [...]}
"""
import asyncio
import hashlib
import json
import time

from aiohttp import web

STAMP = "0123456789abcdef0123456789abcdef"


def offers_default():
    return {"drives": ["cd", "flash"], "boot": [], "restart": True, "upload": True, "where": "device",
            "writable": ["flash"], "delete": True, "drops_input": False}


class Drive:
    def __init__(self):
        self.images = []
        self.offers = offers_default()
        self.listed = STAMP
        self.space = {"free": 64 * 10 ** 9, "size": 128 * 10 ** 9}
        self.mounted = None
        self.uploading = None
        self.extra = {}
        self.hold_upload_ms = 0
        self.pace = 0
        self.uploads = {}
        self.changes = []


class Media:
    def __init__(self, server):
        self.server = server
        self.drives = {}

    def routes(self):
        base = "/api/v1/devices/{id}/media"
        return [web.get(base, self.listing), web.post(base, self.mount),
                web.post(base + "/unmount", self.unmount), web.post(base + "/delete", self.delete),
                web.post(base + "/upload", self.upload), web.get(base + "/upload", self.under_way),
                web.post("/fake/media", self.fake_media), web.get("/fake/media/{id}", self.fake_state)]

    def drive(self, mid):
        return self.drives.setdefault(mid, Drive())

    def known(self, request):
        mid = request.match_info["id"]
        return mid if mid in self.server.machine_ids() else None

    @staticmethod
    def refused(status, code, message):
        return web.json_response({"code": code, "message": message}, status=status)

    def listing_of(self, drive):
        answer = {"images": drive.images, "space": drive.space, "mounted": drive.mounted, "offers": drive.offers,
                  "uploading": drive.uploading, "listed": drive.listed}
        answer.update(drive.extra)
        return answer

    async def listing(self, request):
        mid = self.known(request)
        if mid is None:
            return self.refused(404, "not_found", "There is no such machine.")
        return web.json_response(self.listing_of(self.drive(mid)))

    def check(self, mid, asked):
        drive = self.drive(mid)
        if asked.get("listed") not in (None, drive.listed):
            return self.refused(409, "moved", "This machine is not the one its images were listed for.")
        name = "Machine %s" % mid[1:]
        if asked.get("machine") != name:
            return self.refused(409, "changed", "The confirmation named %s, and this machine is called %s now."
                                % (asked.get("machine"), name))
        return None

    def image(self, drive, key):
        return next((i for i in drive.images if i["id"] == key), None)

    async def change(self, request, work):
        mid = self.known(request)
        if mid is None:
            return self.refused(404, "not_found", "There is no such machine.")
        try:
            asked = json.loads(request["body"] or b"{}")
        except ValueError:
            return self.refused(400, "invalid", "Not JSON.")
        refusal = self.check(mid, asked)
        if refusal is not None:
            return refusal
        drive = self.drive(mid)
        drive.changes.append({"path": request.path, "body": asked})
        return work(drive, asked)

    async def mount(self, request):
        def work(drive, asked):
            image = self.image(drive, asked.get("image"))
            if image is None:
                return self.refused(404, "not_found", "There is no such image.")
            drive.mounted = {"drive": asked.get("drive"), "image": image["id"], "name": image["name"],
                             "read_only": not asked.get("writable"), "by": "admin"}
            return web.json_response({"ok": True, "note": "", "mounted": drive.mounted})
        return await self.change(request, work)

    async def unmount(self, request):
        def work(drive, asked):
            if drive.mounted is None or drive.mounted["image"] != asked.get("image"):
                return self.refused(409, "not_mounted", "That image is not mounted.")
            drive.mounted = None
            return web.json_response({"ok": True, "note": ""})
        return await self.change(request, work)

    async def delete(self, request):
        def work(drive, asked):
            image = self.image(drive, asked.get("image"))
            if image is None:
                return self.refused(404, "not_found", "There is no such image.")
            drive.images.remove(image)
            return web.json_response({"ok": True, "note": "Deleted from the KVM."})
        return await self.change(request, work)

    async def upload(self, request):
        mid = self.known(request)
        if mid is None:
            return self.refused(404, "not_found", "There is no such machine.")
        drive = self.drive(mid)
        asked = {"name": request.query.get("name", ""), "machine": request.query.get("machine", ""),
                 "listed": request.query.get("listed")}
        refusal = self.check(mid, asked)
        if refusal is not None:
            return refusal
        name = asked["name"]
        if drive.uploading is not None:
            return self.refused(409, "busy", "%s is being uploaded at this moment." % drive.uploading["name"])
        if self.image(drive, name) is not None:
            return self.refused(409, "exists", "%s is there already." % name)
        size = request.content_length or 0
        drive.uploading = {"name": name, "size": size, "sent": 0, "by": "admin"}
        hasher = hashlib.sha256()
        received = 0
        began = time.monotonic()
        try:
            async for chunk in request.content.iter_any():
                hasher.update(chunk)
                received += len(chunk)
                drive.uploading["sent"] = received
                if drive.pace:
                    ahead = received / drive.pace - (time.monotonic() - began)
                    if ahead > 0:
                        await asyncio.sleep(ahead)
        finally:
            drive.uploading = None
            drive.uploads[name] = {"received": received, "sha256": hasher.hexdigest()}
        if received != size:
            return self.refused(400, "cut_off", "The image came cut off.")
        if drive.hold_upload_ms:
            await asyncio.sleep(drive.hold_upload_ms / 1000)
        digest = hasher.hexdigest()
        drive.images.append({"id": name, "name": name, "size": received, "sha256": digest})
        return web.json_response({"ok": True, "sha256": digest})

    async def under_way(self, request):
        mid = self.known(request)
        if mid is None:
            return self.refused(404, "not_found", "There is no such machine.")
        return web.json_response({"uploading": self.drive(mid).uploading})

    async def fake_media(self, request):
        told = await request.json()
        drive = self.drive(told.get("id", "m1"))
        for key, value in told.get("set", {}).items():
            if key in ("images", "offers", "listed", "space", "mounted", "uploading", "hold_upload_ms", "pace"):
                setattr(drive, key, value)
            else:
                drive.extra[key] = value
        return web.json_response({})

    async def fake_state(self, request):
        drive = self.drive(request.match_info["id"])
        return web.json_response({"state": self.listing_of(drive), "uploads": drive.uploads,
                                  "changes": drive.changes})
