"""One cell of a sweep: a pure function from a task (plain data) to its
result (plain data), so that any process on any machine that has the
package can run it and give the same bits."""
import base64
import hashlib
import json
import math
import os
import time

import numpy as np

import patterna

from . import classify as _classify
from ._joins import linear_report, open_model, preset_from_document, seed_model, watch
from .spec import most_calls


def field_hash(field):
    """SHA-256 hex of a field's float64 bytes, little-endian, row-major."""
    return hashlib.sha256(np.ascontiguousarray(field, dtype="<f8").tobytes()).hexdigest()


def _blocks(rgb, side):
    """rgb (h, w, 3) reduced by a whole factor to at most side on its long
    edge, each pixel the mean of its block."""
    h, w = rgb.shape[:2]
    factor = max(1, math.ceil(max(h, w) / side))
    th, tw = max(1, h // factor), max(1, w // factor)
    cropped = rgb[:th * factor, :tw * factor].astype(np.float64)
    if cropped.shape[0] == 0 or cropped.shape[1] == 0:
        return np.zeros((1, 1, 3), dtype=np.uint8)
    means = cropped.reshape(th, factor, tw, factor, 3).mean(axis=(1, 3))
    return np.clip(np.rint(means), 0, 255).astype(np.uint8)


def _line_picture(model, settings, side):
    """The line's U and V as a strip: each column a cell, its colour the
    planar view's blend of the two species."""
    u, v = model.line.fields()
    scale_u = settings.u.scale or 1.0
    scale_v = settings.v.scale or 1.0

    def colour(value):
        return np.array([value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF], dtype=np.float64)

    fu = np.clip(np.nan_to_num(u / scale_u), 0.0, 1.0)[:, None]
    fv = np.clip(np.nan_to_num(v / scale_v), 0.0, 1.0)[:, None]
    row = np.clip(fu * colour(settings.u.color & 0xFFFFFF) +
                  fv * colour(settings.v.color & 0xFFFFFF), 0, 255)
    strip = np.repeat(row[None, :, :], max(1, len(u) // 3), axis=0)
    return _blocks(strip.astype(np.uint8), side)


def thumbnail_document(rgb):
    return {"width": int(rgb.shape[1]), "height": int(rgb.shape[0]),
            "rgb": base64.b64encode(np.ascontiguousarray(rgb).tobytes()).decode("ascii")}


def thumbnail_array(document):
    """The RGB array of a thumbnail in a cell's result."""
    data = base64.b64decode(document["rgb"])
    return np.frombuffer(data, dtype=np.uint8).reshape(document["height"], document["width"], 3)


def _finite_or_none(value):
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def _clean(value):
    if isinstance(value, dict):
        return {key: _clean(item) for key, item in value.items()}
    if isinstance(value, list):
        return [_clean(item) for item in value]
    return _finite_or_none(value)


def versions():
    """The versions a result depends on: the package's and the library's."""
    return {"package": patterna.__version__, "library": patterna.library_version()}


def calls_of(task):
    """(calls, settle) of a task: at most calls step calls, and whether
    the cell stops as soon as the settle rule finds it settled."""
    calls = task["calls"]
    return int(most_calls(calls)), isinstance(calls, dict) and bool(calls.get("settle"))


# End states of chains this process has run, oldest first: a task of a
# branch names every cell before it, so that it stands alone on any worker
# and after any resume; but a process that runs the cells of a branch
# after one another (the serial command, a batch of the window) finds the
# end state of a cell before in here and runs each cell about once instead
# of its whole chain again.  Keyed by everything the end state depends on;
# the newest are kept within CHAIN_ENDS_BYTES of fields (32 MB: 128 pairs
# of 128 x 128 cells), enough for the cells between two neighbours along y.
_CHAIN_ENDS = {}
CHAIN_ENDS_BYTES = 32 << 20


def _chain_keys(task, calls, stop, line, seed):
    """The key of each prefix of the task's chain and then of the chain
    with the task's own cell: one digest grown a document at a time."""
    digest = hashlib.sha256(json.dumps([calls, stop, line, seed]).encode())
    keys = []
    for document in [*task.get("chain", ()), task["preset"]]:
        digest.update(json.dumps(document, sort_keys=True, allow_nan=True).encode())
        keys.append(digest.copy().hexdigest())
    return keys


def _keep_chain_end(key, fields):
    _CHAIN_ENDS.pop(key, None)
    _CHAIN_ENDS[key] = fields
    size = lambda f: 0 if f is None else f[0].nbytes + f[1].nbytes  # noqa: E731
    total = sum(size(f) for f in _CHAIN_ENDS.values())
    while len(_CHAIN_ENDS) > 1 and total > CHAIN_ENDS_BYTES:
        total -= size(_CHAIN_ENDS.pop(next(iter(_CHAIN_ENDS))))


def _chain_end(task, calls, stop, line, seed, keys):
    """The end fields of the cell a branch-following task starts from,
    made by running its chain: the first cell from the preset's seeding,
    each next one from the end state before it.  None without a chain, or
    when the last of it blew up (the cell then starts from the seeding
    too, as "start" says).  Starts after the longest part of the chain
    whose end this process still holds."""
    chain = task.get("chain", ())
    done, fields = 0, None
    for k in range(len(chain), 0, -1):
        if keys[k - 1] in _CHAIN_ENDS:
            done, fields = k, _CHAIN_ENDS[keys[k - 1]]
            break
    for k in range(done, len(chain)):
        settling, u, v, _ = _run(preset_from_document(chain[k]), line, seed, fields, calls, stop)
        fields = None if settling.reason == "blown_up" else (u, v)
        _keep_chain_end(keys[k], fields)
    return fields


def _run(preset, line, seed, start, calls, stop, thumbnail=None):
    """(Settling, U, V, picture or None) of one run of preset on its plane
    or line: from start (the end fields of another run) or, without one,
    from the preset's seeding with seed."""
    settings = preset.settings
    with open_model(settings) as model:
        target = model.line if line else model
        if start is None:
            seed_model(model, preset, seed)
        else:
            target.set_fields(*start)
        settling = watch(target, calls, stop)
        u, v = target.fields()
        picture = None
        if thumbnail is not None and line:
            picture = _line_picture(model, settings, thumbnail)
        elif thumbnail is not None:
            picture = _blocks(model.view(), thumbnail)
    return settling, u, v, picture


def run_cell(task):
    """Runs one task of a sweep and returns its result.

    task: {"preset": the preset's JSON object, "seed": int, "calls": int
    or {"max": int, "settle": bool}, "thumbnail": int, "threads": int or
    None, and anything else (key, index, x, y), which is passed through}.
    The model is seeded as the preset's seeding does with that seed and
    stepped call by call: every call with a whole number, until settled
    (patterna.settling) or max calls with "settle"; it stops early once
    the fields leave every bound (blown up).  Either way the settle rule
    judges the end state, and a run it does not find settled is
    "unsettled".
    """
    started = time.perf_counter()
    preset = preset_from_document(task["preset"])
    settings = preset.settings
    line = preset.model == "line"
    calls, stop = calls_of(task)
    seed = int(task["seed"])
    threads = task.get("threads")
    if threads is not None:
        patterna.set_threads(int(threads))
    keys = _chain_keys(task, calls, stop, line, seed) if "chain" in task or "start" in task else None
    start = _chain_end(task, calls, stop, line, seed, keys) if keys else None
    settling, u, v, picture = _run(preset, line, seed, start, calls, stop,
                                   int(task["thumbnail"]))
    blown = settling.reason == "blown_up"
    if keys:
        _keep_chain_end(keys[-1], None if blown else (u, v))
    stats = _classify.statistics(u, v, settings, blown)
    stats["change"] = settling.change
    stats["spectrum_change"] = settling.spectrum_change
    stats["calls_run"] = settling.calls
    stats["settled"] = settling.settled
    stats["settle_reason"] = settling.reason
    stats["settle_time"] = settling.time
    kind = _classify.classify(stats, blown, settling.settled)
    report = linear_report(settings, line=line)
    result = {name: task[name] for name in task if name not in ("preset", "threads", "chain")}
    if "chain" in task and start is None:
        result["start"] = None
    result.update(
        hash_u=field_hash(u), hash_v=field_hash(v), shape=list(u.shape),
        **{"class": kind}, stats=_clean(stats), linear=_clean(report),
        thumbnail=thumbnail_document(picture), versions=versions(),
        seconds=time.perf_counter() - started)
    return result


def failure(task, error, seconds=0.0):
    """The result of a task that gave none: its class is "failed" and
    error says why, in one line."""
    result = {name: task[name] for name in task
              if name not in ("preset", "threads", "thumbnail", "chain")}
    text = " ".join(str(error).split())
    result.update(**{"class": "failed"}, error=text[:ERROR_CHARACTERS], versions=versions(),
                  seconds=seconds)
    return result


ERROR_CHARACTERS = 240


def run_batch(tasks):
    """The results of a list of tasks, run one after another in this
    process; a task that raises gives a failed result instead of ending
    the others.

    The list is the unit an executor sends to a worker: several short
    cells to a task, so that the executor's cost per task stays a small
    part of the work.  The cells run in the list's order, so a chain of
    cells that must follow each other (cells along an axis that start from
    their neighbour's end state) is sent as one list and never split."""
    results = []
    for task in tasks:
        started = time.perf_counter()
        try:
            _test_hook(task)
            results.append(run_cell(task))
        except Exception as error:
            results.append(failure(task, f"{type(error).__name__}: {error}",
                                   time.perf_counter() - started))
    return results


_HOOK = None


def _test_hook(task):
    """Faults on demand for the tests, through PATTERNA_ATLAS_TEST_HOOK: a
    JSON object whose "raise" and "exit" list cell indices [i, j, r] to
    raise in or to end the process in, "trace" a file that gets a line per
    cell run, "sleep" seconds to wait in each cell.  Unset, it costs a
    dictionary look-up."""
    global _HOOK
    if _HOOK is None:
        text = os.environ.get("PATTERNA_ATLAS_TEST_HOOK")
        _HOOK = json.loads(text) if text else {}
    if not _HOOK:
        return
    index = list(task["index"])
    if "trace" in _HOOK:
        with open(_HOOK["trace"], "a", encoding="utf-8") as stream:
            stream.write(f"{index}\n")
    if "sleep" in _HOOK:
        time.sleep(float(_HOOK["sleep"]))
    if index in _HOOK.get("exit", []):
        os._exit(71)
    if index in _HOOK.get("raise", []):
        raise RuntimeError(f"the test hook raised in cell {index}")
