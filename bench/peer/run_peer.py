#!/usr/bin/python3
"""Runs the library's RD and the peer loop side by side and prints ratios.

Each case first runs both programs on the same starting state and checks
that they end on the same bits (and stops, failing, if they do not).  Then
it times them in separate processes, alternating which goes first, for a
number of rounds, and prints the median rates and the median ratio of the
library's rate to the peer's, each round's ratio taken within the round.
The cores come from taskset: the least busy ones at the start of each
case, unless given.

usage: run_peer.py BUILD_DIR [--cases 256x256:1,1024x1024:8] [--rounds 7]
                   [--steps 4] [--min-time 0.3] [--cpus LIST]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def processor_name():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def busy_cores(interval=0.5):
    def sample():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                parts = line.split()
                if parts[0].startswith("cpu") and parts[0] != "cpu":
                    values = [int(v) for v in parts[1:]]
                    times[int(parts[0][3:])] = (sum(values), values[3] + values[4])
        return times
    a = sample()
    time.sleep(interval)
    b = sample()
    allowed = os.sched_getaffinity(0)
    return sorted((1.0 - (b[c][1] - a[c][1]) / max(1, b[c][0] - a[c][0]), c) for c in b if c in allowed)


def pick_cores(count, given):
    if given:
        return given
    cores = [c for _, c in busy_cores()[:count]]
    return ",".join(str(c) for c in sorted(cores))


def run(program, case, cpus, extra, env=None):
    width, height, threads, steps = case
    command = ["taskset", "-c", cpus, program, f"--width={width}", f"--height={height}",
               f"--threads={threads}", f"--steps={steps}"] + extra
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=600)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr}")
    return result.stdout


def rate(program, case, cpus, min_time, env=None):
    out = run(program, case, cpus, ["--benchmark_format=json", f"--benchmark_min_time={min_time}"], env)
    runs = json.loads(out)["benchmarks"]
    return runs[0]["items_per_second"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--cases", default="256x256:1,512x512:1,256x256:8,1024x1024:8")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--steps", type=int, default=4)
    parser.add_argument("--min-time", default="0.3")
    parser.add_argument("--cpus", default="")
    args = parser.parse_args()

    library = os.path.join(args.build, "bench", "patterna_peer_library")
    peer = os.path.join(args.build, "bench", "patterna_peer")
    # The peer's threads stay on their cores, as the library's pool keeps
    # its own: its best showing.
    peer_env = dict(os.environ, OMP_PROC_BIND="close", OMP_PLACES="cores")

    print(f"processor: {processor_name()}")
    print(f"load average at start: {os.getloadavg()[0]:.1f}; {args.rounds} rounds, steps = {args.steps} per RD call")
    print(f"{'case':<22} {'cores':<18} {'library (upd/s)':>16} {'peer (upd/s)':>14} "
          f"{'ratio':>7} {'min':>6} {'max':>6}")
    failed = False
    for spec in args.cases.split(","):
        size, threads = spec.split(":")
        width, height = (int(v) for v in size.split("x"))
        case = (width, height, int(threads), args.steps)
        cpus = pick_cores(int(threads), args.cpus)
        # The same bits first, on the cores and threads of the case.
        with tempfile.TemporaryDirectory() as tmp:
            dumps = []
            for program, env in ((library, None), (peer, peer_env)):
                path = os.path.join(tmp, os.path.basename(program) + ".bin")
                run(program, case, cpus, ["--calls=3", f"--dump={path}"], env)
                with open(path, "rb") as f:
                    dumps.append(f.read())
            if dumps[0] != dumps[1] or not dumps[0]:
                print(f"{spec}: THE PEER'S FIELDS DIFFER FROM RD'S; its figures would compare different work",
                      file=sys.stderr)
                failed = True
                continue
        lib_rates, peer_rates, ratios = [], [], []
        for r in range(args.rounds):
            if r % 2 == 0:
                a = rate(library, case, cpus, args.min_time)
                b = rate(peer, case, cpus, args.min_time, peer_env)
            else:
                b = rate(peer, case, cpus, args.min_time, peer_env)
                a = rate(library, case, cpus, args.min_time)
            lib_rates.append(a)
            peer_rates.append(b)
            ratios.append(a / b)
        label = f"{width}x{height}, {threads} thr"
        print(f"{label:<22} {cpus:<18} {statistics.median(lib_rates):16.4g} "
              f"{statistics.median(peer_rates):14.4g} {statistics.median(ratios):6.2f}x "
              f"{min(ratios):6.2f} {max(ratios):6.2f}", flush=True)
    print(f"load average at end: {os.getloadavg()[0]:.1f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
