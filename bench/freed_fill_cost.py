#!/usr/bin/python3
"""What filling the freed blocks would cost the program (glibc's perturb with the threads' caches of
small blocks off, as GLIBC_TUNABLES sets them for a process as it starts), on the benchmarks counted
whole: the 16 live cards on the program's wall, the 16 live cards through the program's live
road, and one JetKVM console shown large. Each benchmark runs with and without the filling by
turns, so that both meet the same load; min, median and max of each.

    bench/freed_fill_cost.py [--build build] [--runs 5]

Run from the source tree after building the three benchmarks; each run goes through
tools/run-test --display, as `make bench` runs them.
"""
import argparse
import json
import pathlib
import statistics
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent.parent
FILLING = "glibc.malloc.perturb=165:glibc.malloc.tcache_count=0"
# Each benchmark's whole count and what it means.
BENCHES = {
    "bench_wall_live_cards": ("whole_cpu_s", "CPU s over the run, own, rasteriser and X server"),
    "bench_live_wall": ("whole_cpu_s", "CPU s over the run, own, rasteriser and X server"),
    "bench_jetkvm_console": ("whole_ms_per_s", "CPU ms per s, own, rasteriser and X server"),
}


def run(build, bench, filled, out):
    command = [str(HERE / "tools" / "run-test"), "--display", "--", "env"]
    command += [f"GLIBC_TUNABLES={FILLING}"] if filled else ["-u", "GLIBC_TUNABLES"]
    command += [str(build / "bench" / bench), f"--benchmark_out={out}", "--benchmark_out_format=json"]
    subprocess.run(command, cwd=HERE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    try:
        return json.loads(pathlib.Path(out).read_text())["benchmarks"][0][BENCHES[bench][0]]
    except (OSError, ValueError, KeyError, IndexError):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(HERE / "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    build = pathlib.Path(options.build).resolve()
    found = {(bench, filled): [] for bench in BENCHES for filled in (False, True)}
    with tempfile.TemporaryDirectory() as folder:
        for n in range(options.runs):
            for bench in BENCHES:
                for filled in (False, True):
                    value = run(build, bench, filled, f"{folder}/{bench}-{int(filled)}-{n}.json")
                    if value is not None:
                        found[(bench, filled)].append(value)
    for bench, (count, meaning) in BENCHES.items():
        line = [f"{bench} {count} ({meaning}):"]
        for filled in (False, True):
            values = found[(bench, filled)]
            said = (f"min {min(values):.2f} median {statistics.median(values):.2f} max {max(values):.2f} "
                    f"of {len(values)}") if values else "no run"
            line.append(f"{'filled' if filled else 'plain'} {said}")
        print(" ".join(line[:1]) + "\n  " + "\n  ".join(line[1:]))


if __name__ == "__main__":
    main()
