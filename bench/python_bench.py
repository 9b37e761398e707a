"""What the Python package adds to the library's calls: the time of
Model.step(), Line.step(), Model.fields() (with and without out=) and of a
recorded frame of Model.run(), against the same library calls made
straight through ctypes in the same process.

    build/venv/bin/python bench/python_bench.py [--rounds 7] [--side 1024]

Each round times every case once, in a fixed order, each case the best of
a few batches; the summary gives each case's best round (the machine is
shared, so the least disturbed one) and the package's time over the
straight call's.  Figures go in bench/README.md with the processor's name.
"""
import argparse
import ctypes
import json
import platform
import time
from pathlib import Path

import numpy as np

import patterna

# The repository's copy, so that a package of any version reads the same one.
PRESET = Path(__file__).resolve().parents[1] / "presets" / "labyrinth.json"


def processor():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def best_per_call(function, calls, batches=5):
    """The least time per call of function over batches of calls calls."""
    best = float("inf")
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(calls):
            function()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def raw_library():
    """The loaded library again, through function objects of its own (the
    package's are wrapped in its lock), with the signatures the header gives."""
    from patterna._library import ModelRecord  # the one record layout

    raw = ctypes.CDLL(patterna.library_path())
    double_p = ctypes.POINTER(ctypes.c_double)
    for name in ("RD", "RD1"):
        getattr(raw, name).argtypes = [ModelRecord]
        getattr(raw, name).restype = None
    raw.PatternaReadFields.argtypes = [double_p, double_p]
    raw.PatternaReadFields.restype = ctypes.c_int32
    return raw


def step_cases(raw, step_calls):
    """Per-call seconds of the step cases on a grid of one cell and steps
    of 1, where the library's own work is a few nanoseconds."""
    settings = patterna.Settings.from_preset(PRESET)
    settings.width = settings.height = 1
    settings.steps = 1
    with patterna.Model(settings) as model:
        model.seed(1)
        model.line.seed(1)
        record = settings.record()
        return {
            "RD through ctypes": best_per_call(lambda: raw.RD(record), step_calls),
            "Model.step()": best_per_call(model.step, step_calls),
            "RD1 through ctypes": best_per_call(lambda: raw.RD1(record), step_calls),
            "Line.step()": best_per_call(model.line.step, step_calls),
        }


def field_cases(raw, side, frames):
    """Per-call seconds of reading both fields of a side x side grid, and
    per recorded frame of run(record=("u", "v")) beyond its steps."""
    settings = patterna.Settings.from_preset(PRESET)
    settings.width = settings.height = side
    settings.steps = 1
    double_p = ctypes.POINTER(ctypes.c_double)
    with patterna.Model(settings) as model:
        model.seed(1)
        u = np.empty(model.shape)
        v = np.empty(model.shape)
        # Touched once, so that every case reads into memory already mapped.
        u[:] = 0
        v[:] = 0
        u_p, v_p = u.ctypes.data_as(double_p), v.ctypes.data_as(double_p)
        cases = {
            "PatternaReadFields through ctypes": best_per_call(
                lambda: raw.PatternaReadFields(u_p, v_p), 20),
            "Model.fields()": best_per_call(model.fields, 20),
        }
        # Fresh arrays that the caller keeps (a list of states, say) cost
        # their first touch of new memory as well.
        kept = []
        cases["Model.fields(), each result kept"] = best_per_call(
            lambda: kept.append(model.fields()), 20, 1)
        del kept
        try:
            model.fields(out=(u, v))
            cases["Model.fields(out=(u, v))"] = best_per_call(lambda: model.fields(out=(u, v)), 20)
        except TypeError:  # a package without out=
            pass
        # A run's frames beyond its steps: the run recording u and v, less
        # the same run recording nothing, per frame.
        model.run(frames, record=(), progress=False)
        model.run(frames, record=("u", "v"), progress=False)
        bare = best_per_call(lambda: model.run(frames, record=(), progress=False), 1, 3)
        recorded = best_per_call(lambda: model.run(frames, record=("u", "v"), progress=False), 1, 3)
        cases["run(record=(u, v)), a frame beyond its step"] = (recorded - bare) / (frames + 1)

        # The least a recording can cost: its frames taken in one piece and
        # each read straight into its place, as run does.
        def straight_frames():
            block = np.empty((frames + 1, 2) + model.shape)
            for frame in block:
                raw.PatternaReadFields(frame[0].ctypes.data_as(double_p),
                                       frame[1].ctypes.data_as(double_p))

        cases["PatternaReadFields into a fresh block of frames, a frame"] = best_per_call(
            straight_frames, 1, 3) / (frames + 1)
        return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--side", type=int, default=1024)
    parser.add_argument("--frames", type=int, default=16)
    parser.add_argument("--step-calls", type=int, default=20000, help="per batch of a step case")
    parser.add_argument("--json", action="store_true", help="print the best figures as JSON")
    args = parser.parse_args()
    raw = raw_library()
    best = {}
    for _ in range(args.rounds):
        for case, seconds in {**step_cases(raw, args.step_calls), **field_cases(raw, args.side, args.frames)}.items():
            best[case] = min(best.get(case, float("inf")), seconds)
    if args.json:
        print(json.dumps(best))
        return
    print(f"{processor()}; patterna {patterna.__version__}, Python {platform.python_version()}, "
          f"numpy {np.__version__}; fields at {args.side}², best of {args.rounds} rounds")
    unit = {True: ("µs", 1e6), False: ("ms", 1e3)}
    for case, seconds in best.items():
        name, scale = unit[seconds < 1e-4]
        print(f"  {case:<48} {seconds * scale:9.3f} {name}")
    print(f"  Model.step() beyond RD: {(best['Model.step()'] - best['RD through ctypes']) * 1e6:.2f} µs; "
          f"Line.step() beyond RD1: {(best['Line.step()'] - best['RD1 through ctypes']) * 1e6:.2f} µs")


if __name__ == "__main__":
    main()
