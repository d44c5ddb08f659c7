#!/usr/bin/python3
"""The real program's enlarged VNC console beside TigerVNC's vncviewer on one noisy 1080p Xvnc
desktop, CPU per update counted whole, for each encoding (Tight with JPEG, lossless Tight, ZRLE,
Hextile) and each way the program's window draws.

    vnc_console_beside_viewer.py [--program build/app/zorv] [--runs 3] [--seconds 12]
                                 [--encodings tight_jpeg,tight,zrle,hextile] [--against OTHER]
                                 [--renderers opengl,software] [--perf FILE]

With --against, each run measures that build of the program too, just before this one, so that
an old and a new build are compared under the same load. Each run measures the program once per
renderer named (ZORV_RENDERER: "opengl", Qt Quick on OpenGL; "software", Qt Quick's software
renderer), one after the other, so that the two roads are compared under the same load too.

One Xvnc shows a 1920 x 1080 desktop with the noisy 1280 x 720 animation of bench_rfb_screen
(a child process of that benchmark moves every pixel about 30 times a second). The program runs
on an Xvfb screen of its own with a throwaway profile holding one VNC card and its enlarged
console open (the card double-clicked); it reaches Xvnc through a relay of this script that puts
the encoding measured in place of every SetEncodings, and counts the program's update requests
(one per answered update). vncviewer runs on another Xvfb screen, asks for the same encoding and
cannot resize the desktop; its updates are what Xvnc says it sent it as it closes.

Own CPU is that of every thread of the program but Mesa's "llvmpipe-N" (which stands in for a
graphics card), over a window of --seconds after the console is open; the rasteriser's is told
apart, and so are the program's waits per update (voluntary context switches of the same
threads, each a wake-up), in all and by thread, and the CPU of each thread per update. With
--perf FILE, perf records the program over that window (a run to look into, not to measure:
perf's own cost lands on the program). The whole is own, rasteriser and the CPU of the
Xvfb the program draws into; the viewer's whole is vncviewer and its own Xvfb. Prints each run
with the OpenGL renderer of the program's screen, and the min / median / max of both ratios (own
against vncviewer alone, whole against whole) with the load (uptime).
"""
import argparse
import os
import pathlib
import re
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(HERE / "tools"))
sys.path.insert(0, str(HERE / "bench"))

import program_world  # noqa: E402

ENCODINGS = {
    "tight_jpeg": ([7, 1, 0, -223, -24], ["-PreferredEncoding=Tight", "-QualityLevel=8"]),
    "tight": ([7, 1, 0, -223], ["-PreferredEncoding=Tight", "-NoJPEG"]),
    "zrle": ([16, 1, 0, -223], ["-PreferredEncoding=ZRLE"]),
    "hextile": ([5, 1, 0, -223], ["-PreferredEncoding=Hextile"]),
}
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_display():
    for n in range(200, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("no free display")


def wait_display(n, process):
    for _ in range(400):
        if os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return
        if process.poll() is not None:
            raise SystemExit(f"display :{n} did not start")
        time.sleep(0.05)
    raise SystemExit(f"display :{n} did not start")


def thread_cpu(pid):
    """(own ms, rasteriser ms) of a process's threads."""
    own = raster = 0.0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return 0.0, 0.0
    for task in tasks:
        try:
            text = pathlib.Path(f"/proc/{pid}/task/{task}/stat").read_text()
        except (FileNotFoundError, ProcessLookupError):
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        ms = (int(fields[11]) + int(fields[12])) * 1000.0 / TICK
        if name.startswith("llvmpipe-"):
            raster += ms
        else:
            own += ms
    return own, raster


def by_thread(pid):
    """The threads of a process but the rasteriser's, by thread name: their CPU ms and their
    voluntary context switches (the waits a wake-up ends)."""
    cpu, waits = {}, {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            stat = pathlib.Path(f"/proc/{pid}/task/{task}/stat").read_text()
            status = pathlib.Path(f"/proc/{pid}/task/{task}/status").read_text()
        except (FileNotFoundError, ProcessLookupError):
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if name.startswith("llvmpipe-"):
            continue
        name = re.sub(r" \d+$", "", name)
        fields = stat[stat.rindex(")") + 2:].split()
        cpu[name] = cpu.get(name, 0) + (int(fields[11]) + int(fields[12])) * 1000.0 / TICK
        found = re.search(r"^voluntary_ctxt_switches:\s*(\d+)", status, re.M)
        waits[name] = waits.get(name, 0) + (int(found.group(1)) if found else 0)
    return cpu, waits


def in_session(session, name):
    """The processes of a session with this name."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            text = pathlib.Path(f"/proc/{entry}/stat").read_text()
        except (FileNotFoundError, ProcessLookupError):
            continue
        fields = text[text.rindex(")") + 2:].split()
        if text[text.index("(") + 1:text.rindex(")")] == name and int(fields[3]) == session:
            found.append(int(entry))
    return found


def process_cpu(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICK


class Relay(threading.Thread):
    """A TCP relay in front of Xvnc (security type None, RFB 3.8) that puts its own encodings in
    every SetEncodings and counts FramebufferUpdateRequests."""

    def __init__(self, server_port, encodings):
        super().__init__(daemon=True)
        self.server_port = server_port
        self.encodings = encodings
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.requests = 0

    def run(self):
        # Every connection the program makes (a console made anew connects again).
        while True:
            client, _ = self.listener.accept()
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        try:
            self.pass_on(client, socket.create_connection(("127.0.0.1", self.server_port)))
        except OSError:
            pass

    def pass_on(self, client, server):
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        skip, pending = 14, b""  # version, security type, ClientInit
        while True:
            ready, _, _ = select.select([client, server], [], [], 0.2)
            for s in ready:
                data = s.recv(1 << 20)
                if not data:
                    client.close()
                    server.close()
                    return
                if s is server:
                    client.sendall(data)
                    continue
                out = b""
                if skip:
                    taken = min(skip, len(data))
                    out, data, skip = data[:taken], data[taken:], skip - taken
                pending += data
                while pending:
                    kind = pending[0]
                    size = {0: 20, 3: 10, 4: 8, 5: 6}.get(kind)
                    if kind == 2:
                        if len(pending) < 4:
                            break
                        size = 4 + 4 * struct.unpack(">H", pending[2:4])[0]
                    elif kind == 6:
                        if len(pending) < 8:
                            break
                        size = 8 + struct.unpack(">I", pending[4:8])[0]
                    elif size is None:
                        out, pending = out + pending, b""  # not known: pass the rest as it is
                        break
                    if len(pending) < size:
                        break
                    message, pending = pending[:size], pending[size:]
                    if kind == 2:
                        message = struct.pack(">BBH", 2, 0, len(self.encodings)) + b"".join(
                            struct.pack(">i", e) for e in self.encodings)
                    elif kind == 3:
                        self.requests += 1
                    out += message
                server.sendall(out)


def write_profile(world, address):
    """A profile with one VNC card, unlocked (run inside the session bus of the keyring)."""
    import json
    program_world.keep_app_password()
    path = program_world.settings_path(world)
    path.parent.mkdir(parents=True, exist_ok=True)
    card = {"id": "0000d002", "kind": "vnc", "name": "Xvnc (busy desktop)", "address": address, "user": "",
            "group": "Bench", "known_by_certificate": False, "asked": True, "certificate": "", "number": "",
            "machine": "", "secret_kept": False}
    path.write_text(json.dumps({"kvms": [card]}, indent=2))
    os.chmod(path, 0o600)


def xvnc_updates(log):
    return [int(n) for n in re.findall(r"Framebuffer updates: (\d+)", log) if int(n) > 0]


def gl_renderer(display):
    """The OpenGL renderer of a screen, as glxinfo names it; empty when it does not say."""
    try:
        out = subprocess.run(["glxinfo", "-B"], capture_output=True, text=True, timeout=20,
                             env=dict(os.environ, DISPLAY=f":{display}")).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""
    found = re.search(r"OpenGL renderer string: (.*)", out)
    return found.group(1).strip() if found else ""


def one_run(args, name, world, program_path, renderer):
    asked, viewer_options = ENCODINGS[name]
    start = program_world.Started()
    started = start.processes

    try:
        vnc_display, vnc_port = free_display(), free_port()
        log_path = pathlib.Path(world) / "xvnc.log"
        with open(log_path, "w") as log:
            xvnc = start(["Xvnc", f":{vnc_display}", "-geometry", "1920x1080", "-depth", "24", "-rfbport",
                          str(vnc_port), "-interface", "127.0.0.1", "-SecurityTypes", "None", "-AlwaysShared",
                          "-nolisten", "tcp"], stderr=log)
        wait_display(vnc_display, xvnc)
        start([str(args.animator), "--animate", f":{vnc_display}"])
        program_display = free_display()
        program_screen = start(["Xvfb", f":{program_display}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"])
        wait_display(program_display, started[-1])
        viewer_display = free_display()
        viewer_screen = start(["Xvfb", f":{viewer_display}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"])
        wait_display(viewer_display, started[-1])
        relay = Relay(vnc_port, asked)
        relay.start()

        env = program_world.program_environment(world, program_display, f"vnc://127.0.0.1:{relay.port}", renderer)
        program_pid = program_world.start_program(start, env, world, program_path, __file__, in_session)
        # Its card, then its enlarged console: the card is double-clicked once the console answers.
        xenv = dict(os.environ, DISPLAY=f":{program_display}")
        deadline = time.time() + 30
        while relay.requests == 0 and time.time() < deadline:
            time.sleep(0.2)
        time.sleep(1.5)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program_pid)],
                                capture_output=True, text=True, env=xenv).stdout.split()
        if window:
            subprocess.run(["xdotool", "windowsize", window[0], "1920", "1080", "windowmove", window[0], "0", "0"],
                           env=xenv)
            time.sleep(1)
        subprocess.run(["xdotool", "mousemove", str(args.card_x), str(args.card_y), "click", "--repeat", "2",
                        "--delay", "80", "1"], env=xenv)
        time.sleep(3)  # the console opens and runs at its looked-at pace
        if args.screenshot:
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i", f":{program_display}", "-frames:v", "1", args.screenshot])

        viewer_env = dict(os.environ, DISPLAY=f":{viewer_display}")
        viewer_start = time.time()
        viewer = start(["vncviewer", "-AutoSelect=0", "-FullColor", "-Shared", "-RemoteResize=0"] + viewer_options
                       + [f"127.0.0.1::{vnc_port}"], env=viewer_env)
        own0, raster0 = thread_cpu(program_pid)
        screen0, viewer_screen0 = process_cpu(program_screen.pid), process_cpu(viewer_screen.pid)
        threads0, switches0 = by_thread(program_pid)
        requests0, t0 = relay.requests, time.time()
        recorder = None
        if args.perf:
            recorder = subprocess.Popen(["perf", "record"] + args.perf_options.split() + ["-o", args.perf, "-p", str(program_pid)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(args.seconds)
        if recorder:
            recorder.send_signal(2)
            recorder.wait(30)
        own1, raster1 = thread_cpu(program_pid)
        screen1 = process_cpu(program_screen.pid)
        threads1, switches1 = by_thread(program_pid)
        requests1, t1 = relay.requests, time.time()
        viewer_cpu = process_cpu(viewer.pid)
        viewer_screen_cpu = process_cpu(viewer_screen.pid) - viewer_screen0
        viewer_seconds = time.time() - viewer_start
        viewer.terminate()
        viewer.wait(10)
        time.sleep(0.5)
        counts = xvnc_updates(log_path.read_text(errors="replace"))
        if not counts or requests1 == requests0:
            raise SystemExit("no updates counted (is the enlarged console open? try --screenshot)")
        own_updates = requests1 - requests0
        own_per_update = (own1 - own0) / own_updates
        whole_per_update = (own1 - own0 + raster1 - raster0 + screen1 - screen0) / own_updates
        viewer_per_update = viewer_cpu / counts[-1]
        viewer_whole_per_update = (viewer_cpu + viewer_screen_cpu) / counts[-1]
        return {
            "own_ms_per_update": own_per_update, "viewer_ms_per_update": viewer_per_update,
            "ratio": own_per_update / viewer_per_update,
            "whole_ms_per_update": whole_per_update, "viewer_whole_ms_per_update": viewer_whole_per_update,
            "whole_ratio": whole_per_update / viewer_whole_per_update,
            "x_server_ms_per_update": (screen1 - screen0) / own_updates,
            "renderer": f"{renderer} on {gl_renderer(program_display)}",
            "own_updates_per_s": own_updates / (t1 - t0),
            "viewer_updates_per_s": counts[-1] / viewer_seconds, "raster_ms_per_update": (raster1 - raster0) / own_updates,
            "wakeups_per_update": (sum(switches1.values()) - sum(switches0.values())) / own_updates,
            "wakeups_by_thread": {k: round((switches1.get(k, 0) - switches0.get(k, 0)) / own_updates, 1)
                                  for k in switches1},
            "cpu_ms_by_thread": program_world.grown_by_thread(threads0, threads1, own_updates, 2),
        }
    finally:
        start.end()


def main():
    if program_world.write_profile_if_asked(write_profile):
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=str(HERE / "build/app/zorv"))
    parser.add_argument("--animator", default=str(HERE / "build/bench/bench_rfb_screen"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=12)
    parser.add_argument("--encodings", default="tight_jpeg,tight,zrle,hextile")
    parser.add_argument("--card-x", type=int, default=160)
    parser.add_argument("--card-y", type=int, default=150)
    parser.add_argument("--screenshot", default="")
    parser.add_argument("--against", default="")
    parser.add_argument("--renderers", default="opengl,software")
    parser.add_argument("--perf", default="", help="perf record of the program over the window, into this file")
    parser.add_argument("--perf-options", default="-g", help="perf record's options (--call-graph dwarf where libraries have no frame pointers)")
    args = parser.parse_args()
    builds = ([("against", args.against)] if args.against else []) + [("program", args.program)]
    programs = [(f"{label} {renderer}", path, renderer)
                for label, path in builds for renderer in args.renderers.split(",")]
    for name in args.encodings.split(","):
        ratios = {label: [] for label, _, _ in programs}
        wholes = {label: [] for label, _, _ in programs}
        for run in range(args.runs):
            for label, path, renderer in programs:
                world = tempfile.mkdtemp(prefix="zorv-bench-")
                try:
                    load = os.getloadavg()[0]
                    result = one_run(args, name, world, path, renderer)
                finally:
                    shutil.rmtree(world, ignore_errors=True)
                ratios[label].append(result["ratio"])
                wholes[label].append(result["whole_ratio"])
                print(f"{name} {label} run {run + 1}: "
                      + ", ".join(f"{k} {v:.2f}" if isinstance(v, float) else f"{k} {v}" for k, v in result.items())
                      + f" (load {load:.1f})", flush=True)
        uptime = subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
        for label, _, _ in programs:
            r, w = ratios[label], wholes[label]
            print(f"{name} {label}: own / viewer per update min {min(r):.2f} median {statistics.median(r):.2f} "
                  f"max {max(r):.2f}; whole / viewer and its Xvfb min {min(w):.2f} median {statistics.median(w):.2f} "
                  f"max {max(w):.2f}; uptime: {uptime}", flush=True)


if __name__ == "__main__":
    main()
