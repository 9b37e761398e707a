"""Throughput of the pattern atlas: cells per second in this process and
on N spawned processes, and the cost per task of the process pool and of
a local Dask cluster.

    build/venv/bin/python bench/atlas_bench.py [--jobs 2,4,8] [--repeats 3]

Every configuration runs once per round, the rounds one after another, so
that they share whatever else the machine is doing; the summary gives
each one's best round and its ratios to the serial run of the same round
set.  Figures go in bench/README.md with the processor's name.
"""
import argparse
import concurrent.futures
import json
import multiprocessing
import os
import statistics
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
    arguments = parser.parse_args()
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


if __name__ == "__main__":
    main()
