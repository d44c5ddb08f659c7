#!/usr/bin/env python3
"""A real Janus gateway as the far end of the receiving side's tests, on loopback only.

    python3 janus_peer.py [baseline|main] [small|1080p]

Starts janus with a configuration of its own in a temporary folder (the HTTP transport on
127.0.0.1 and the streaming plugin, nothing else; ICE on 127.0.0.1 only, no STUN), one RTP
mountpoint fed H.264 by ffmpeg over loopback, and watches the mountpoint through Janus's HTTP
API. "small" (the default) feeds the 320x240 test picture as ffmpeg encodes it; "1080p"
feeds 1920x1080 at about 8 Mbit/s, a key picture of 100 to 170 KB every second (encoded
beforehand, then sent over and over at 30 pictures a second), as a busy full-HD desktop
gives. It talks JSON lines like the werift far end: it writes {"offer": sdp} (Janus's offer),
reads {"answer": sdp} and hands it to Janus with "start", then writes {"state": "started"},
{"webrtc": "up"} once Janus reports the PeerConnection up, and {"media": ...} for media
events and {"slowlink": lost} when Janus reports a slow link (set to do so at the first
packet lost; lost is its count, in which 16777215 is the receiver's report of -1, not a loss).
Closing its standard
input stops everything; so does any failure (written as {"error": text}).

Janus passes over loopback interfaces when it gathers ICE candidates, so it is started with
loopback_shown.c (built here with cc into the temporary folder) preloaded: the loopback
interface is listed as an ordinary one and Janus offers 127.0.0.1, and nothing else. With it
goes wide_receive_buffers.c, which gives Janus's UDP sockets receive buffers that hold the
feed's largest bursts, so that nothing is lost on Janus's own side.
"""
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

JANUS_LIB = "/usr/lib/x86_64-linux-gnu/janus"
MOUNTPOINT = 1
HERE = os.path.dirname(os.path.abspath(__file__))


def die_with_parent():
    """Run in each child before it starts: it is killed when this script ends, however."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


SAYING = threading.Lock()


def say(message):
    with SAYING:
        sys.stdout.write(json.dumps(message) + "\n")
        sys.stdout.flush()


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lib_folder(name):
    """The folder of Janus's shared objects, found beside the library's own multiarch path."""
    for base in (JANUS_LIB, "/usr/lib/janus"):
        if os.path.isdir(os.path.join(base, name)):
            return os.path.join(base, name)
    out = subprocess.run(["dpkg", "-L", "janus"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.endswith("/janus/" + name):
            return line
    raise RuntimeError("janus's " + name + " folder is not installed")


def only(folder, wanted, source):
    """A folder holding links to just the wanted shared objects of source."""
    os.makedirs(folder)
    for name in wanted:
        os.symlink(os.path.join(source, name), os.path.join(folder, name))
    return folder


def write_config(root, http_port, rtp_port, rtp_range, profile_id):
    configs = os.path.join(root, "conf")
    os.makedirs(configs)
    plugins = only(os.path.join(root, "plugins"), ["libjanus_streaming.so"], lib_folder("plugins"))
    transports = only(os.path.join(root, "transports"), ["libjanus_http.so"],
                      lib_folder("transports"))
    empty = os.path.join(root, "none")
    os.makedirs(empty)
    with open(os.path.join(configs, "janus.jcfg"), "w") as f:
        f.write(f"""general: {{
    configs_folder = "{configs}"
    plugins_folder = "{plugins}"
    transports_folder = "{transports}"
    events_folder = "{empty}"
    loggers_folder = "{empty}"
    debug_level = 3
    session_timeout = 60
}}
media: {{
    rtp_port_range = "{rtp_range}"
    slowlink_threshold = 1
}}
nat: {{
    ice_enforce_list = "127.0.0.1"
    ice_tcp = false
    full_trickle = false
}}
""")
    with open(os.path.join(configs, "janus.transport.http.jcfg"), "w") as f:
        f.write(f"""general: {{
    json = "plain"
    base_path = "/janus"
    http = true
    port = {http_port}
    ip = "127.0.0.1"
    https = false
}}
admin: {{
    admin_http = false
    admin_https = false
}}
""")
    with open(os.path.join(configs, "janus.plugin.streaming.jcfg"), "w") as f:
        f.write(f"""general: {{
}}
h264: {{
    type = "rtp"
    id = {MOUNTPOINT}
    description = "H.264 test picture"
    audio = false
    video = true
    videoport = {rtp_port}
    videoiface = "127.0.0.1"
    videopt = 96
    videocodec = "h264"
    videofmtp = "profile-level-id={profile_id};packetization-mode=1"
}}
""")
    return configs


class Api:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}/janus"
        self.counter = 0

    def post(self, path, body):
        self.counter += 1
        body = dict(body, transaction=f"t{self.counter}")
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read())

    def poll(self, session):
        url = f"{self.base}/{session}?maxev=5&rid={int(time.time() * 1000)}"
        with urllib.request.urlopen(url, timeout=40) as answer:
            got = json.loads(answer.read())
        return got if isinstance(got, list) else [got]


def wait_for_http(api, janus, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if janus.poll() is not None:
            raise RuntimeError(f"janus ended with {janus.returncode}")
        try:
            with urllib.request.urlopen(api.base + "/info", timeout=1) as answer:
                return json.loads(answer.read())
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("janus did not answer on its HTTP port")


def main():
    profile = sys.argv[1] if len(sys.argv) > 1 else "baseline"
    size = sys.argv[2] if len(sys.argv) > 2 else "small"
    profile_id = "4d001f" if profile == "main" else "42e01f"
    root = tempfile.mkdtemp(prefix="zorv-janus-")
    children = []

    def stop(*_):
        # Nothing of theirs is kept, so they are not asked to stop but ended.
        for child in children:
            if child.poll() is None:
                child.kill()
            child.wait()
        shutil.rmtree(root, ignore_errors=True)

    signal.signal(signal.SIGTERM, lambda *_: (stop(), os._exit(0)))
    try:
        http_port = free_port(socket.SOCK_STREAM)
        rtp_port = free_port(socket.SOCK_DGRAM)
        low = 20000 + (os.getpid() % 2000) * 20
        configs = write_config(root, http_port, rtp_port, f"{low}-{low + 19}", profile_id)
        shims = []
        for name in ("loopback_shown", "wide_receive_buffers"):
            shims.append(os.path.join(root, name + ".so"))
            subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shims[-1],
                            os.path.join(HERE, name + ".c"), "-ldl"], check=True)
        janus = subprocess.Popen(["janus", "-F", configs, "-C", os.path.join(configs, "janus.jcfg"),
                                  "-i", "127.0.0.1", "-o", "-N"],
                                 env=dict(os.environ, LD_PRELOAD=" ".join(shims)),
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=sys.stderr, cwd=root,
                                 preexec_fn=die_with_parent)
        children.append(janus)
        api = Api(http_port)
        wait_for_http(api, janus)

        # The mountpoint's source: H.264 over RTP, single NAL units and FU-A as ffmpeg
        # packetizes them, a key picture every second.
        rtp = ["-payload_type", "96", "-f", "rtp", f"rtp://127.0.0.1:{rtp_port}?pkt_size=1200"]
        if size == "1080p":
            # In MPEG-TS, which ffmpeg can seek back to the start to send it over and over.
            clip = os.path.join(root, "clip.ts")
            subprocess.run([
                "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                "-i", "testsrc=size=1920x1080:rate=30", "-t", "4", "-vf", "noise=alls=10:allf=t",
                "-c:v", "libx264", "-preset", "ultrafast", "-profile:v", profile,
                "-pix_fmt", "yuv420p", "-g", "30", "-bf", "0", "-b:v", "8M", "-maxrate", "8M",
                "-bufsize", "3M", "-x264-params", "scenecut=0", "-f", "mpegts", clip],
                check=True, stdin=subprocess.DEVNULL)
            source = ["-re", "-stream_loop", "-1", "-i", clip, "-c:v", "copy"]
        else:
            source = ["-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-c:v", "libx264",
                      "-profile:v", profile, "-pix_fmt", "yuv420p", "-g", "30", "-bf", "0",
                      "-tune", "zerolatency", "-x264-params", "scenecut=0"]
        feeder = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error"] + source + rtp,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=sys.stderr, preexec_fn=die_with_parent)
        children.append(feeder)

        session = api.post("", {"janus": "create"})["data"]["id"]
        handle = api.post(f"/{session}", {"janus": "attach",
                                         "plugin": "janus.plugin.streaming"})["data"]["id"]
        path = f"/{session}/{handle}"
        api.post(path, {"janus": "message", "body": {"request": "watch", "id": MOUNTPOINT}})

        offered = threading.Event()

        def watch_events():
            try:
                while janus.poll() is None:
                    for event in api.poll(session):
                        kind = event.get("janus")
                        if kind == "event" and "jsep" in event and not offered.is_set():
                            say({"offer": event["jsep"]["sdp"]})
                            offered.set()
                        elif kind == "webrtcup":
                            say({"webrtc": "up"})
                        elif kind == "media":
                            say({"media": event.get("receiving", event.get("type"))})
                        elif kind == "slowlink":
                            say({"slowlink": event.get("lost", 0)})
                        elif kind == "hangup":
                            say({"hangup": event.get("reason", "")})
                say({"error": f"janus ended with {janus.returncode}"})
            except Exception as error:  # the test sees it as a line
                say({"error": "events: " + str(error)})

        threading.Thread(target=watch_events, daemon=True).start()
        if not offered.wait(30):
            raise RuntimeError("janus made no offer")
        for line in sys.stdin:
            message = json.loads(line) if line.strip() else {}
            if "answer" in message:
                reply = api.post(path, {"janus": "message", "body": {"request": "start"},
                                        "jsep": {"type": "answer", "sdp": message["answer"]}})
                say({"state": "started" if reply.get("janus") == "ack" else reply})
    except Exception as error:  # a failure of the far end is the test's to report
        say({"error": str(error)})
    finally:
        stop()


if __name__ == "__main__":
    main()
