"""Throughput of the pattern atlas: cells per second in this process and
on N spawned processes, and the cost per task of the process pool and of
a local Dask cluster; with --end-to-end, the whole command's wall time
(pictures included) serially, on the pool and on a scheduler with
separately started workers; with --scale CELLS, a sweep of that many tiny
cells on each executor, with the memory of every process against the
cells done, the time to the first stored result, the cells run again
after a worker is killed late in the sweep, and every hash against the
serial run.

    build/venv/bin/python bench/atlas_bench.py [--jobs 2,4,8] [--repeats 3]
    build/venv/bin/python bench/atlas_bench.py --end-to-end [--jobs 8] [--repeats 2]
    build/venv/bin/python bench/atlas_bench.py --scale 100000 [--jobs 8]

Every configuration runs once per round, the rounds one after another, so
that they share whatever else the machine is doing; the summary gives
each one's best round and its ratios to the serial run of the same round
set.  Figures go in bench/README.md with the processor's name.
"""
import argparse
import concurrent.futures
import csv
import json
import multiprocessing
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from patterna import atlas

PRESET = "labyrinth"


def tasks(count, side, calls):
    """count equal cells that stay below the time-step bound and settle
    into a pattern, so that each costs the same."""
    spec = {"preset": PRESET, "set": {"width": side, "height": side},
            "x": {"field": "u.constant", "from": 0.0, "to": 0.05, "count": count},
            "y": {"field": "v.diffusion", "from": 0.4, "to": 0.4, "count": 1},
            "calls": calls, "seed": 1}
    return atlas.parse(spec).tasks()


def run_all(executor, work):
    """The seconds each cell took inside its worker."""
    if executor is None:
        return [atlas.run_cell(task)["seconds"] for task in work]
    futures = [executor.submit(atlas.run_cell, task) for task in work]
    return [future.result()["seconds"] for future in concurrent.futures.as_completed(futures)]


CELL_SECONDS = {}


def timed(executor, work, name=None):
    started = time.perf_counter()
    inside = run_all(executor, work)
    elapsed = time.perf_counter() - started
    if name is not None:
        CELL_SECONDS.setdefault(name, []).append(statistics.mean(inside))
    return elapsed


def pool(jobs):
    executor = concurrent.futures.ProcessPoolExecutor(
        max_workers=jobs, mp_context=multiprocessing.get_context("spawn"))
    # Start every worker and load the library there before the clock runs.
    for future in [executor.submit(atlas.versions) for _ in range(jobs * 2)]:
        future.result()
    return executor


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", default="2,4,8")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--side", type=int, default=96)
    parser.add_argument("--calls", type=int, default=60)
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--end-to-end", action="store_true")
    parser.add_argument("--scale", type=int, default=0, metavar="CELLS")
    parser.add_argument("--executors", default="serial,pool,dask")
    arguments = parser.parse_args()
    if arguments.end_to_end:
        return end_to_end(arguments)
    if arguments.scale:
        return scale(arguments)
    jobs = [int(n) for n in arguments.jobs.split(",")]
    free = len(os.sched_getaffinity(0))
    # Sixteen cells a worker, so that the last round of the pool is a
    # small part of the whole.
    cells = max(jobs) * 16
    work = tasks(cells, arguments.side, arguments.calls)
    tiny = tasks(200, 8, 1)
    for task in tiny:
        task["preset"]["steps"] = 1

    pools = {n: pool(n) for n in set(jobs) | {1}}
    cluster = client = dask_executor = None
    small_cluster = small_client = small_dask = None
    if not arguments.no_dask:
        import distributed

        cluster = distributed.LocalCluster(n_workers=max(jobs), threads_per_worker=1,
                                           processes=True, host="127.0.0.1",
                                           dashboard_address="127.0.0.1:0", silence_logs=40)
        client = distributed.Client(cluster, set_as_default=False)
        client.run(atlas.versions)
        dask_executor = client.get_executor()
        # One worker of one thread: the tasks run one after another, as
        # in this process, so the difference is what Dask adds per task.
        small_cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1,
                                                 processes=True, host="127.0.0.1",
                                                 dashboard_address="127.0.0.1:0",
                                                 silence_logs=40)
        small_client = distributed.Client(small_cluster, set_as_default=False)
        small_client.run(atlas.versions)
        small_dask = small_client.get_executor()

    times = {}
    try:
        for _ in range(arguments.repeats):
            times.setdefault("serial", []).append(timed(None, work, "serial"))
            for n in sorted(set(jobs) | {1}):
                times.setdefault(f"jobs {n}", []).append(timed(pools[n], work, f"jobs {n}"))
            if dask_executor is not None:
                name = f"dask {max(jobs)}"
                times.setdefault(name, []).append(timed(dask_executor, work, name))
            times.setdefault("tiny serial", []).append(timed(None, tiny))
            times.setdefault("tiny pool 1", []).append(timed(pools[1], tiny))
            if small_dask is not None:
                times.setdefault("tiny dask 1", []).append(timed(small_dask, tiny))
    finally:
        for executor in pools.values():
            executor.shutdown()
        for c in (client, cluster, small_client, small_cluster):
            if c is not None:
                c.close()

    best = {name: min(values) for name, values in times.items()}
    # Speed-ups are against one worker process, so that both sides run
    # their cells in a process that does nothing else.
    one_rate = cells / best["jobs 1"]
    # A cell's own time inside its worker, against that on one worker:
    # how much of a shortfall the cells themselves lose to the machine
    # (shared caches, clock, other work), not the pool.
    inside_one = min(CELL_SECONDS["jobs 1"])
    rows = [{"run": "serial (this process)", "cells_per_s": cells / best["serial"],
             "speed_up": cells / best["serial"] / one_rate, "efficiency": None,
             "cell_ms": min(CELL_SECONDS["serial"]) * 1e3}]
    for name in [k for k in best if k.startswith(("jobs", "dask"))]:
        n = int(name.split()[1])
        rate = cells / best[name]
        rows.append({"run": name, "cells_per_s": rate, "speed_up": rate / one_rate,
                     "efficiency": rate / one_rate / n,
                     "cell_ms": min(CELL_SECONDS[name]) * 1e3,
                     "cell_slowdown": min(CELL_SECONDS[name]) / inside_one})
    per_tiny = best["tiny serial"] / len(tiny)
    # What a task costs beyond the cell itself, on one worker.
    overhead = {"tiny cell in this process, ms": per_tiny * 1e3,
                "pool, ms per task": (best["tiny pool 1"] / len(tiny) - per_tiny) * 1e3,
                "typical cell, ms": best["serial"] / cells * 1e3}
    if "tiny dask 1" in best:
        overhead["dask, ms per task"] = (best["tiny dask 1"] / len(tiny) - per_tiny) * 1e3
    cpu = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text()
                .splitlines() if line.startswith("model name")), "unknown")
    print(json.dumps({"processor": cpu, "cores_free": free, "cells": cells,
                      "cell": f"{arguments.side}^2, {arguments.calls} calls of 50 steps",
                      "serial_s_per_cell": best["serial"] / cells, "rows": rows,
                      "overhead": overhead,
                      "spread": {k: statistics.pstdev(v) / statistics.mean(v)
                                 for k, v in times.items() if len(v) > 1}}, indent=2))


def processor():
    return next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text()
                 .splitlines() if line.startswith("model name")), "unknown")


class Cluster:
    """A Dask scheduler and workers started as separate processes on
    127.0.0.1, as a user starts them; stopped when the block ends."""

    def __init__(self, workers, env=None):
        self.count = workers
        self.env = env
        self.folder = Path(tempfile.mkdtemp(prefix="atlas-bench-cluster-"))
        self.file = self.folder / "scheduler.json"
        self.scheduler = None
        self.workers = []

    def __enter__(self):
        local = ["--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0"]
        self.scheduler = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--port", "0",
             "--scheduler-file", str(self.file), *local], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env=self.env)
        deadline = time.monotonic() + 60
        while not (self.file.exists() and self.file.stat().st_size):
            if time.monotonic() > deadline:
                raise TimeoutError("the scheduler did not start")
            time.sleep(0.1)
        self.address = json.loads(self.file.read_text())["address"]
        for _ in range(self.count):
            self.workers.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                 str(self.file), "--nthreads", "1", "--no-nanny", *local],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env))
        import distributed

        with distributed.Client(self.address, timeout="30s", set_as_default=False) as client:
            client.wait_for_workers(self.count, timeout=60)
        return self

    def __exit__(self, *exception):
        for process in self.workers + [self.scheduler]:
            if process.poll() is None:
                process.terminate()
        for process in self.workers + [self.scheduler]:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()


def write_spec(folder, side, columns, rows, calls, steps=None, thumbnail=None):
    spec = {"preset": PRESET, "set": {"width": side, "height": side},
            "x": {"field": "u.constant", "from": 0.0, "to": 0.05, "count": columns},
            "y": {"field": "v.diffusion", "from": 0.3, "to": 0.45, "count": rows},
            "calls": calls, "seed": 1}
    if steps is not None:
        spec["set"]["steps"] = steps
    if thumbnail is not None:
        spec["thumbnail"] = thumbnail
    path = Path(folder) / f"spec-{side}-{columns}x{rows}-{calls}.json"
    path.write_text(json.dumps(spec))
    return path


def command(spec, out, *flags):
    return [sys.executable, "-m", "patterna.atlas", str(spec), "--out", str(out),
            "--overwrite", *flags]


def timed_command(arguments, env=None):
    started = time.perf_counter()
    status = subprocess.run(arguments, capture_output=True, text=True, env=env)
    elapsed = time.perf_counter() - started
    if status.returncode != 0:
        raise RuntimeError(f"{' '.join(arguments)}: {status.stderr}")
    return elapsed


def hashes(out):
    with open(Path(out) / "cells.csv", newline="") as stream:
        return [(row["hash_u"], row["hash_v"]) for row in csv.DictReader(stream)]


def end_to_end(arguments):
    """Wall time of the whole command, pictures included, as a user runs it."""
    jobs = max(int(n) for n in arguments.jobs.split(","))
    folder = Path(tempfile.mkdtemp(prefix="atlas-bench-"))
    cases = {"64 cells of 256², 40 calls": write_spec(folder, 256, 8, 8, 40),
             "1024 cells of 64², 20 calls": write_spec(folder, 64, 32, 32, 20)}
    times = {}
    same = {}
    with Cluster(jobs) as cluster:
        for _ in range(arguments.repeats):
            for name, spec in cases.items():
                runs = {"serial": [], f"--jobs {jobs}": ["--jobs", str(jobs)],
                        f"Dask, {jobs} workers": ["--scheduler", cluster.address]}
                for run, flags in runs.items():
                    out = folder / f"out-{len(times)}"
                    times.setdefault((name, run), []).append(
                        timed_command(command(spec, out, *flags)))
                    same.setdefault(name, set()).add(tuple(hashes(out)))
    rows = []
    for (name, run), values in times.items():
        serial = min(times[(name, "serial")])
        best = min(values)
        n = 1 if run == "serial" else jobs
        rows.append({"case": name, "run": run, "seconds": best, "speed_up": serial / best,
                     "of_n": serial / best / n})
    print(json.dumps({"processor": processor(), "cores_free": len(os.sched_getaffinity(0)),
                      "load_average": os.getloadavg(), "rows": rows,
                      "same_hashes": {name: len(found) == 1 for name, found in same.items()}},
                     indent=2))


def rss(pid):
    """(resident, peak resident) in MB of a process, None once it is gone."""
    try:
        text = Path(f"/proc/{pid}/status").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return None
    fields = dict(line.split(":", 1) for line in text.splitlines() if ":" in line)
    if "VmRSS" not in fields:  # a zombie
        return None
    return (int(fields["VmRSS"].split()[0]) / 1024, int(fields["VmHWM"].split()[0]) / 1024)


def children(pid):
    found = []
    try:
        for task in Path(f"/proc/{pid}/task").iterdir():
            found.extend(int(n) for n in (task / "children").read_text().split())
    except (FileNotFoundError, ProcessLookupError):
        pass
    return found


def done_count(out):
    import zarr

    try:
        return int(zarr.open_group(str(Path(out) / "cells.zarr"), mode="r")["done"][:].sum())
    except Exception:  # not made yet, or a chunk being replaced
        return None


def watched_run(arguments, out, cells, others=(), kill_at=None, victim=None, env=None):
    """Runs the command, sampling the memory of it and of its helpers
    against the cells done; kills victim() once kill_at of the cells are
    in."""
    samples = []
    started = time.perf_counter()
    process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env=env)
    first = None
    killed = None
    while process.poll() is None:
        done = done_count(out)
        now = time.perf_counter() - started
        if done and first is None:
            first = now
        pids = {"command": [process.pid], "pool": children(process.pid),
                "scheduler": list(others[:1]), "workers": list(others[1:])}
        memory = {role: [m for m in (rss(p) for p in found) if m] for role, found in pids.items()}
        samples.append({"seconds": now, "done": done, "rss_mb": {
            role: max((m[0] for m in values), default=None) for role, values in memory.items()},
            "peak_mb": {role: max((m[1] for m in values), default=None)
                        for role, values in memory.items()}})
        if kill_at is not None and killed is None and done is not None and done >= kill_at * cells:
            killed = victim(process.pid)
            if killed is not None:
                os.kill(killed, signal.SIGKILL)
        time.sleep(0.25)
    stdout, stderr = process.communicate()
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(arguments)}: {stderr}")
    return {"seconds": time.perf_counter() - started, "first_result_s": first,
            "samples": samples, "killed": killed}


def flat(samples, cells):
    """The memory of each role at a quarter, half and nine tenths of the
    cells done, and the peak."""
    table = {}
    for mark in (0.25, 0.5, 0.9):
        sample = next((s for s in samples if s["done"] and s["done"] >= mark * cells), None)
        if sample is not None:
            table[f"rss_mb_at_{int(mark * 100)}%"] = sample["rss_mb"]
    if samples:
        table["peak_mb"] = samples[-1]["peak_mb"]
    return table


def scale(arguments):
    """A sweep of arguments.scale tiny cells (8², one call of one step)."""
    jobs = max(int(n) for n in arguments.jobs.split(","))
    cells = arguments.scale
    columns = min(1000, cells)
    rows = max(1, cells // columns)
    cells = columns * rows
    folder = Path(tempfile.mkdtemp(prefix="atlas-bench-scale-"))
    spec = write_spec(folder, 8, columns, rows, 1, steps=1, thumbnail=8)
    trace = folder / "trace"
    env = dict(os.environ, PATTERNA_ATLAS_TEST_HOOK=json.dumps({"trace": str(trace)}))
    wanted = arguments.executors.split(",")
    report = {"processor": processor(), "cores_free": len(os.sched_getaffinity(0)),
              "cells": cells, "runs": {}}
    reference = None
    if "serial" in wanted:
        out = folder / "serial"
        run = watched_run(command(spec, out), out, cells)
        reference = hashes(out)
        report["runs"]["serial"] = {"seconds": run["seconds"],
                                    "first_result_s": run["first_result_s"],
                                    **flat(run["samples"], cells)}
    if "pool" in wanted:
        out = folder / "pool"
        trace.write_text("")

        def pool_victim(pid):
            # A worker, not the resource tracker that spawning starts.
            found = [p for p in children(pid)
                     if b"resource_tracker" not in Path(f"/proc/{p}/cmdline").read_bytes()]
            return found[-1] if found else None

        run = watched_run(command(spec, out, "--jobs", str(jobs)), out, cells, kill_at=0.8,
                          victim=pool_victim, env=env)
        runs = len(trace.read_text().splitlines())
        report["runs"][f"pool {jobs}"] = {
            "seconds": run["seconds"], "first_result_s": run["first_result_s"],
            "killed_at_80%": run["killed"], "cells_run_again": runs - cells,
            "same_hashes_as_serial": reference is None or hashes(out) == reference,
            **flat(run["samples"], cells)}
    if "dask" in wanted:
        out = folder / "dask"
        trace.write_text("")
        with Cluster(jobs, env=env) as cluster:
            pids = [cluster.scheduler.pid] + [w.pid for w in cluster.workers]
            victims = list(cluster.workers)
            run = watched_run(command(spec, out, "--scheduler", cluster.address), out, cells,
                              others=pids, kill_at=0.8, victim=lambda pid: victims[-1].pid, env=env)
        runs = len(trace.read_text().splitlines())
        report["runs"][f"dask {jobs} workers"] = {
            "seconds": run["seconds"], "first_result_s": run["first_result_s"],
            "killed_at_80%": run["killed"], "cells_run_again": runs - cells,
            "same_hashes_as_serial": reference is None or hashes(out) == reference,
            **flat(run["samples"], cells)}
    print(json.dumps(report, indent=2))


if __name__ == "__main__":
    main()
