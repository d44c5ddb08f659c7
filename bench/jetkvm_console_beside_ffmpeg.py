#!/usr/bin/python3
"""The real program's enlarged JetKVM console on a 1920 x 1080 H.264 stream at 30 pictures a
second, counted whole, beside `ffmpeg -threads 1 -pix_fmt bgra` decoding and converting the very
clip the stream sends, in one run.

    jetkvm_console_beside_ffmpeg.py [--program build/app/zorv] [--runs 3] [--seconds 12]
                                    [--renderer ""] [--against OTHER] [--perf FILE] [--screenshot FILE]

The fake JetKVM (tests/peers/jetkvm, its WebRTC side a werift answerer) sends a 2 s clip over
and over and keeps its bytes. The program runs on an Xvfb screen of its own with a throwaway
profile holding that one JetKVM card, its enlarged console opened (the card double-clicked),
on the road it takes by itself (no ZORV_RENDERER unless --renderer names one). Over a window of
--seconds once the console plays, it counts the program's own threads, Mesa's "llvmpipe-N"
threads and the Xvfb's CPU, the program's minor page faults (each a page met fresh), and from
the program's video journal (its "video_sample" line each second) the pictures decoded, shown
and dropped. ffmpeg then decodes the kept clip ten times over in one file, as
bench_jetkvm_console's yardstick does; the runs take the two sides in turns (ffmpeg first in
every second run), so that both meet the machine's load alike. Prints each run and the min /
median / max of whole against ffmpeg per second of video, with the load. With --against, each
run measures that build of the program too, next to this one, under the same load.
"""
import argparse
import datetime
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(HERE / "tools"))
sys.path.insert(0, str(HERE / "bench"))

import program_world  # noqa: E402
from vnc_console_beside_viewer import (by_thread, free_display, gl_renderer, in_session,  # noqa: E402
                                       process_cpu, thread_cpu, wait_display)

RATE = 30
CLIP_SECONDS = 2
PASSWORD = "test"
NUMBER = "jetkvm:7866f4329e879f3c182bb4395a5aca4e"  # the fake's default device id, as the add box keeps it


def write_profile(world, url):
    """A profile with one JetKVM card and its password, unlocked (run inside the keyring's bus)."""
    import urllib.parse
    keeper = program_world.keep_app_password()
    kvm_id = "0000d003"
    binding = b"ZORV-KVM-2\n" + urllib.parse.quote(url, safe=":/[]").encode() + b"\nnone\n"
    keeper.keep("kvm:" + kvm_id, binding + PASSWORD.encode())
    path = program_world.settings_path(world)
    path.parent.mkdir(parents=True, exist_ok=True)
    card = {"id": kvm_id, "kind": "jetkvm", "name": "JetKVM (fake, 1080p30)", "address": url, "user": "admin",
            "group": "Bench", "known_by_certificate": False, "asked": True, "certificate": "", "number": NUMBER,
            "machine": "", "secret_kept": True}
    path.write_text(json.dumps({"kvms": [card]}, indent=2))
    os.chmod(path, 0o600)


def minor_faults(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[7])


def resident(pid):
    """The resident size of a process in KiB."""
    found = re.search(r"^VmRSS:\s*(\d+)", pathlib.Path(f"/proc/{pid}/status").read_text(), re.M)
    return int(found.group(1)) if found else 0


def last_sample(world):
    """The newest "video_sample" of the program's video journal, or None."""
    found = None
    for journal in pathlib.Path(world, "cache").rglob("video.jsonl"):
        for line in journal.read_text(errors="replace").splitlines():
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            if entry.get("event") == "video_sample" and entry["values"].get("shown", 0) > 0:
                found = dict(entry["values"], at=datetime.datetime.fromisoformat(
                    entry["time"].replace("Z", "+00:00")).timestamp())
    return found


def ffmpeg_side(clip, world):
    """CPU seconds per second of video of ffmpeg -threads 1 -pix_fmt bgra on the clip ten times over."""
    rounds = 10
    longer = pathlib.Path(world) / "rounds.h264"
    longer.write_bytes(pathlib.Path(clip).read_bytes() * rounds)
    before = os.times()
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-f", "h264", "-i",
                    str(longer), "-pix_fmt", "bgra", "-f", "null", "-"], check=True)
    after = os.times()
    used = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return used / (rounds * CLIP_SECONDS)


def program_side(args, world, clip):
    start = program_world.Started()
    try:
        password = pathlib.Path(world) / "password"
        password.write_text(PASSWORD + "\n")
        fake = start([sys.executable, str(HERE / "tests/peers/jetkvm/jetkvm_peer.py"), "--password-file",
                      str(password)], stdout=subprocess.PIPE, stderr=open(pathlib.Path(world) / "jetkvm.log", "w"))
        port = int(fake.stdout.readline())
        url = f"http://127.0.0.1:{port}"
        told = {"media": {"video": {"size": "1920x1080", "rate": RATE, "seconds": CLIP_SECONDS, "keep": clip}}}
        request = urllib.request.Request(url + "/fake/set", data=json.dumps(told).encode(),
                                         headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=20).read()

        display = free_display()
        screen = start(["Xvfb", f":{display}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"])
        wait_display(display, screen)
        env = program_world.program_environment(world, display, url, args.renderer or None)
        program_pid = program_world.start_program(start, env, world, args.program, __file__, in_session)
        xenv = dict(os.environ, DISPLAY=f":{display}")
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program_pid)],
                                capture_output=True, text=True, env=xenv, timeout=60).stdout.split()
        if window:
            subprocess.run(["xdotool", "windowsize", window[0], "1920", "1080", "windowmove", window[0], "0", "0"],
                           env=xenv)
        # The card's picture first, then its enlarged console.
        deadline = time.time() + 60
        while last_sample(world) is None and time.time() < deadline:
            time.sleep(0.5)
        time.sleep(1)
        subprocess.run(["xdotool", "mousemove", str(args.card_x), str(args.card_y), "click", "--repeat", "2",
                        "--delay", "80", "1"], env=xenv)
        time.sleep(4)  # the console opens, its pictures at their new size, past a key picture
        if args.screenshot:
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                            "-i", f":{display}", "-frames:v", "1", args.screenshot])
        first = last_sample(world)
        own0, raster0 = thread_cpu(program_pid)
        screen0, faults0 = process_cpu(screen.pid), minor_faults(program_pid)
        rss0 = resident(program_pid)
        threads0, _ = by_thread(program_pid)
        t0 = time.time()
        recorder = None
        if args.perf:
            recorder = subprocess.Popen(["perf", "record"] + args.perf_options.split() + ["-o", args.perf, "-p",
                                                                                          str(program_pid)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(args.seconds)
        if recorder:
            recorder.send_signal(2)
            recorder.wait(30)
        own1, raster1 = thread_cpu(program_pid)
        screen1, faults1 = process_cpu(screen.pid), minor_faults(program_pid)
        threads1, _ = by_thread(program_pid)
        t1 = time.time()
        time.sleep(1.2)  # the journal's next sample, past the window
        last = last_sample(world)
        if first is None or last is None:
            raise SystemExit("no pictures shown (is the console open? try --screenshot)")
        seconds = t1 - t0
        # The journal's counts over its own samples' times (a second apart, around the window).
        sampled = last["at"] - first["at"]
        own, raster, server = own1 - own0, raster1 - raster0, screen1 - screen0
        decoded_fps = (last["decoded"] - first["decoded"]) / sampled
        return {
            "whole_ms_per_s": (own + raster + server) / seconds, "own_ms_per_s": own / seconds,
            "raster_ms_per_s": raster / seconds, "x_server_ms_per_s": server / seconds,
            "whole_ms_per_video_s": (own + raster + server) / seconds * RATE / decoded_fps,
            "shown_fps": (last["shown"] - first["shown"]) / sampled,
            "decoded_fps": decoded_fps, "dropped": last["dropped"] - first["dropped"],
            "refused": last["refused"] - first["refused"], "resident_growth_mb": (resident(program_pid) - rss0) / 1024,
            "faults_per_s": (faults1 - faults0) / seconds, "picture": f"{last['width']}x{last['height']}",
            "renderer": f"{args.renderer or 'default'} on {gl_renderer(display)}",
            "cpu_ms_by_thread": program_world.grown_by_thread(threads0, threads1, seconds, 1),
        }
    finally:
        start.end()


def main():
    if program_world.write_profile_if_asked(write_profile):
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=str(HERE / "build/app/zorv"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=12)
    parser.add_argument("--renderer", default="", help="ZORV_RENDERER for the program (default: its own choice)")
    parser.add_argument("--card-x", type=int, default=160)
    parser.add_argument("--card-y", type=int, default=150)
    parser.add_argument("--screenshot", default="")
    parser.add_argument("--perf", default="", help="perf record of the program over the window, into this file")
    parser.add_argument("--perf-options", default="-g")
    parser.add_argument("--against", default="", help="another build of the program, measured in each run too")
    args = parser.parse_args()
    programs = [("program", str(pathlib.Path(args.program).resolve()))]
    if args.against:
        programs.insert(0, ("against", str(pathlib.Path(args.against).resolve())))
    ratios = {label: [] for label, _ in programs}
    kept = pathlib.Path(tempfile.mkdtemp(prefix="zorv-bench-clip-"))
    clip = str(kept / "clip.h264")
    try:
        for run in range(args.runs):
            # The sides in turns: ffmpeg after the programs in odd runs, before them in even ones
            # (on the clip an earlier run kept), the programs' order turned too.
            order = programs if run % 2 == 0 else list(reversed(programs))
            yardstick = ffmpeg_side(clip, str(kept)) if run % 2 else None
            results = {}
            for label, path in order:
                world = tempfile.mkdtemp(prefix="zorv-bench-")
                try:
                    args.program = path
                    load = os.getloadavg()[0]
                    results[label] = (program_side(args, world, clip), load)
                finally:
                    shutil.rmtree(world, ignore_errors=True)
            if yardstick is None:
                yardstick = ffmpeg_side(clip, str(kept))
            for label, (result, load) in results.items():
                ratio = result["whole_ms_per_video_s"] / (yardstick * 1000)
                ratios[label].append(ratio)
                print(f"{label} run {run + 1}: whole / ffmpeg bgra per video second {ratio:.2f}, "
                      f"ffmpeg_bgra_ms_per_video_s {yardstick * 1000:.1f}, "
                      + ", ".join(f"{k} {v:.1f}" if isinstance(v, float) else f"{k} {v}" for k, v in result.items())
                      + f" (load {load:.1f})", flush=True)
    finally:
        shutil.rmtree(kept, ignore_errors=True)
    uptime = subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    for label, found in ratios.items():
        print(f"{label}: whole / ffmpeg -threads 1 -pix_fmt bgra per second of video: min {min(found):.2f} median "
              f"{statistics.median(found):.2f} max {max(found):.2f}; uptime: {uptime}", flush=True)


if __name__ == "__main__":
    main()
