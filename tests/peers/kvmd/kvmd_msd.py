"""The virtual drive ("msd") of the fake kvmd: its API under /api/msd and the commands that
make it misbehave. Registered by kvmd_peer.py; every request passes the peer's gate first
(sign-in, --slow, --drop, --wrong).

API: GET /api/msd (state: enabled, online, busy, drive, drive_partition, storage with images,
parts and uploading); POST /api/msd/set_params?image=&cdrom=0|1&rw=0|1,
/api/msd/set_connected?connected=0|1, /api/msd/remove?image=,
/api/msd/write?image=&remove_incomplete=0|1 (the image as the streamed body; the answer's
result.image says how many bytes were written; once the storage is full the write answers
507 at once and reads no more of the body). Image names arrive decoded: "%2B" is "+",
a bare "+" a space. Every change is also sent as an "msd" event on /api/ws: by a plain PiKVM as
kvmd 4.x's poller sends it, the whole state when the drive came or went (online) and else only the
parts that changed (busy, drive, storage's images, parts, downloading, uploading); by the Comet
(--make comet) the whole state each time. A plain PiKVM's event line also begins with the whole
state (kvmd_peer.py).

Answers told at run time (401, 403, 507 and the rest) come through the peer's /fake/answer
(kvmd_told.py). Commands of the drive, POST /fake/msd with a JSON object holding any of:
  "set": {...}      enabled, online, busy, sharing (File Sharing on), size (the storage's
                    bytes), free (bytes the state says are free, whatever is used),
                    keep_incomplete (a cut upload stays, whatever remove_incomplete says),
                    hash (the uploads' SHA-256 is kept; default true), images ({name: {size,
                    complete, mod_ts}}, replacing all), drive ({image, cdrom, rw, connected},
                    merged), bad_state (a raw JSON value given in place of the state)
  "after": {"request": "POST /api/msd/set_params", "change": {...as "set"...}}
                    another client of the KVM changes the drive once right after that
                    request was answered, before the next one
  "pause_at": N     a write stops reading its body after N bytes until "resume"
  "resume": true
  "drop_at": N      the next write ends its connection without a word after N bytes
GET /fake/msd: {"state", "log" (the msd requests as sent, query undecoded), "uploads" ({name:
{"received", "sha256"}}), "writing" (the write under way: name, size, written)}.
"""
import asyncio
import hashlib
import json
import time

from aiohttp import web


def envelope(result, ok=True):
    return {"ok": ok, "result": result}


def refusal(status, error, message):
    return web.json_response(envelope({"error": error, "error_msg": message}, False), status=status)


class Msd:
    def __init__(self, device):
        self.device = device
        self.enabled = True
        self.online = True
        self.busy = False
        self.sharing = False
        self.size = 64 * 1024 ** 3
        self.free_said = None
        self.keep_incomplete = False
        self.hash = True
        self.bad_state = None
        self.images = {}
        self.drive = {"image": None, "cdrom": True, "rw": False, "connected": False}
        self.plans = []
        self.pause_at = None
        self.drop_at = None
        self.resumed = asyncio.Event()
        self.writing = None
        self.uploads = {}
        self.log = []
        self.said = None  # the state the last event told, for kvmd's diffs

    def routes(self):
        get, post = web.get, web.post
        return [get("/api/msd", self.state_answer), post("/api/msd/set_params", self.set_params),
                post("/api/msd/set_connected", self.set_connected), post("/api/msd/remove", self.remove),
                post("/api/msd/write", self.write), get("/fake/msd", self.seen), post("/fake/msd", self.command)]

    # --- state ------------------------------------------------------------------------------
    def used(self):
        return sum(image["size"] for image in self.images.values())

    def room(self):
        return self.size - self.used()

    def state(self):
        if self.bad_state is not None:
            return self.bad_state
        image = None
        if self.drive["image"] is not None:
            listed = self.images.get(self.drive["image"], {"size": 0, "complete": False, "mod_ts": 0})
            image = {"name": self.drive["image"], "size": listed["size"], "complete": listed["complete"],
                     "mod_ts": listed["mod_ts"], "in_storage": True}
        free = self.room() if self.free_said is None else self.free_said
        return {
            "enabled": self.enabled, "online": self.online, "busy": self.busy,
            "drive": dict(self.drive, image=image),
            "drive_partition": {"connected": self.sharing},
            "storage": {
                "parts": {"": {"size": self.size, "free": free, "writable": True}},
                "images": {name: dict(entry) for name, entry in self.images.items()},
                "uploading": dict(self.writing) if self.writing else None,
            },
        }

    async def changed(self):
        new = self.state()
        if self.device.comet():
            await self.device.broadcast("msd", new)
            return
        told = self.diff(self.said, new)
        self.said = json.loads(json.dumps(new))
        if told:
            await self.device.broadcast("msd", told)

    @staticmethod
    def diff(said, new):
        """What kvmd's poller sends of a new state: all of it, or only what changed since the last."""
        whole = not isinstance(said, dict) or not isinstance(new, dict)
        for key in ("online", "enabled", "drive_partition"):  # the fake's own members change the whole too
            whole = whole or said.get(key) != new.get(key)
        if whole:
            return new
        told = {}
        for key in ("busy", "drive"):
            if said.get(key) != new.get(key):
                told[key] = new.get(key)
        for key in ("images", "parts", "downloading", "uploading"):
            if (said.get("storage") or {}).get(key) != (new.get("storage") or {}).get(key):
                told.setdefault("storage", {})[key] = (new.get("storage") or {}).get(key)
        return told

    def apply(self, change):
        for key in ("enabled", "online", "busy", "sharing", "size", "keep_incomplete", "hash", "bad_state"):
            if key in change:
                setattr(self, key, change[key])
        if "free" in change:
            self.free_said = change["free"]
        if "images" in change:
            self.images = {name: {"size": entry.get("size", 0), "complete": entry.get("complete", True),
                                  "mod_ts": entry.get("mod_ts", time.time())}
                           for name, entry in change["images"].items()}
        if "drive" in change:
            self.drive.update(change["drive"])

    # --- another client and refusals ------------------------------------------------------
    async def after(self, request):
        asked = f"{request.method} {request.path}"
        for plan in list(self.plans):
            if plan["request"] == asked:
                self.plans.remove(plan)
                self.apply(plan["change"])
                await self.changed()

    def refusal_of_state(self):
        if not self.enabled or not self.online:
            return refusal(400, "MsdOfflineError", "The drive is offline")
        if self.busy:
            return refusal(409, "MsdIsBusyError", "Performing another operation, please try again later")
        return None

    async def change(self, request, work):
        """Logs, does the work, then lets the other client act."""
        self.log.append(f"{request.method} {request.raw_path}")
        answer = self.refusal_of_state()  # (an answer object counts as false: test for None)
        if answer is None:
            answer = await work()
        if answer is None:
            await self.changed()
            answer = web.json_response(envelope({}))
        await self.after(request)
        return answer

    # --- the API ------------------------------------------------------------------------------
    async def state_answer(self, request):
        self.log.append(f"{request.method} {request.raw_path}")
        answer = web.json_response(envelope(self.state()))
        await self.after(request)
        return answer

    async def set_params(self, request):
        async def work():
            query = request.query
            if self.drive["connected"]:
                return refusal(409, "MsdConnectedError", "Performing this operation is not allowed while connected")
            if "image" in query:
                if query["image"] not in self.images:
                    return refusal(400, "MsdUnknownImageError", "The image is not found in the storage")
                self.drive["image"] = query["image"]
            if "cdrom" in query:
                self.drive["cdrom"] = query["cdrom"] == "1"
            if "rw" in query:
                self.drive["rw"] = query["rw"] == "1"
            return None
        return await self.change(request, work)

    async def set_connected(self, request):
        async def work():
            wanted = request.query.get("connected") == "1"
            if wanted == self.drive["connected"]:
                return refusal(409, "MsdConnectedError" if wanted else "MsdDisconnectedError",
                               "The drive is already " + ("connected" if wanted else "disconnected"))
            if wanted and self.drive["image"] is None:
                return refusal(400, "MsdImageNotSelected", "The image is not selected")
            self.drive["connected"] = wanted
            return None
        return await self.change(request, work)

    async def remove(self, request):
        async def work():
            name = request.query.get("image", "")
            if name not in self.images:
                return refusal(400, "MsdUnknownImageError", "The image is not found in the storage")
            if self.drive["connected"] and self.drive["image"] == name:
                return refusal(409, "MsdConnectedError", "Performing this operation is not allowed while connected")
            del self.images[name]
            if self.drive["image"] == name:
                self.drive["image"] = None
            return None
        return await self.change(request, work)

    async def write(self, request):
        self.log.append(f"{request.method} {request.raw_path}")
        refused = self.refusal_of_state()
        if refused is not None:
            return refused
        name = request.query.get("image", "")
        if name in self.images:
            return refusal(400, "MsdImageExistsError", "This image is already exists")
        remove_incomplete = request.query.get("remove_incomplete") in ("1", "true")
        length = request.content_length or 0
        self.busy = True
        self.images[name] = {"size": 0, "complete": False, "mod_ts": time.time()}
        self.writing = {"name": name, "size": length, "written": 0}
        await self.changed()
        hasher = hashlib.sha256() if self.hash else None
        received = 0
        room = self.room()
        ended = False
        try:
            async for chunk in request.content.iter_any():
                if self.pause_at is not None and received >= self.pause_at:
                    self.resumed.clear()
                    await self.resumed.wait()
                received += len(chunk)
                if self.drop_at is not None and received >= self.drop_at:
                    self.drop_at = None
                    request.transport.close()
                    raise ConnectionResetError
                if hasher:
                    hasher.update(chunk)
                kept = min(received, room)
                self.images[name]["size"] = kept
                self.writing["written"] = kept
                if received > room:
                    break  # the storage is full: the rest is not read
            ended = True
        finally:
            self.busy = False
            self.writing = None
            self.uploads[name] = {"received": received, "sha256": hasher.hexdigest() if hasher else ""}
            whole = ended and received == length and received <= room
            if whole:
                self.images[name] = {"size": received, "complete": True, "mod_ts": time.time()}
            elif remove_incomplete and not self.keep_incomplete:
                self.images.pop(name, None)
            asyncio.get_event_loop().create_task(self.changed())
        if received > room:
            answer = refusal(507, "MsdNoSpaceError", "No space left on the storage")
        else:
            answer = web.json_response(envelope({"image": {"name": name, "size": received, "written": received}}))
        await self.after(request)
        return answer

    # --- the test's side ------------------------------------------------------------------
    async def seen(self, request):
        return web.json_response({"state": self.state(), "log": self.log, "uploads": self.uploads,
                                  "writing": self.writing})

    async def command(self, request):
        asked = await request.json()
        if "set" in asked:
            self.apply(asked["set"])
            await self.changed()
        if "after" in asked:
            self.plans.append(asked["after"])
        if "pause_at" in asked:
            self.pause_at = asked["pause_at"]
        if "drop_at" in asked:
            self.drop_at = asked["drop_at"]
        if asked.get("resume"):
            self.pause_at = None
            self.resumed.set()
        return web.json_response({})
