"""The atlas under faults: cells that raise or crash their process, lost
and stopped workers, a folder in use, signals, tampered stores, hostile
descriptions, and memory that stays flat in the number of cells."""
import concurrent.futures
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import tracemalloc
from pathlib import Path

import numpy as np
import pytest

from patterna import atlas
from patterna.atlas import outputs, spec as spec_module

from test_atlas import _Cluster, _copy_sweep, done_cells, small_spec, table_cells

pytestmark = [pytest.mark.timeout(60),
              pytest.mark.filterwarnings("ignore::patterna.StabilityWarning")]

HOOK = "PATTERNA_ATLAS_TEST_HOOK"


def tiny_spec(columns, rows=1, **changes):
    """columns x rows cells of 8 x 8 and one call: what a cell costs
    around the model is all there is."""
    spec = small_spec(set={"width": 8, "height": 8, "steps": 1}, calls=1, thumbnail=8,
                      x={"field": "u.constant", "from": 0.0, "to": 0.05 * (columns > 1),
                         "count": columns},
                      y={"field": "v.diffusion", "from": 0.3, "to": 0.3 + 0.1 * (rows > 1),
                         "count": rows})
    spec.update(changes)
    return spec


def command(folder, *flags, spec="spec.json"):
    return [sys.executable, "-m", "patterna.atlas", str(folder / spec), "--out",
            str(folder / "out"), *flags]


def write(folder, spec, name="spec.json"):
    (folder / name).write_text(json.dumps(spec))


def with_hook(**hook):
    return dict(os.environ, **{HOOK: json.dumps(hook)})


@pytest.fixture(scope="module")
def serial(tmp_path_factory):
    folder = tmp_path_factory.mktemp("serial")
    write(folder, small_spec())
    status = subprocess.run(command(folder), capture_output=True, text=True, timeout=60)
    assert status.returncode == 0, status.stderr
    return folder / "out"


# ---- failures are results -------------------------------------------------

@pytest.mark.parametrize("flags", [(), ("--jobs", "2")], ids=["serial", "pool"])
def test_a_cell_that_raises_is_recorded_as_failed_and_the_rest_finish(serial, tmp_path, flags):
    write(tmp_path, small_spec())
    status = subprocess.run(command(tmp_path, *flags), capture_output=True, text=True,
                            timeout=60, env=with_hook(**{"raise": [[1, 1, 0]]}))
    assert status.returncode == 1
    assert "Traceback" not in status.stderr
    assert "1 cells failed" in status.stderr and "--resume" in status.stderr
    cells, whole = table_cells(tmp_path / "out"), table_cells(serial)
    assert cells[("1", "1", "0")] == ("failed", "", "")
    del cells[("1", "1", "0")], whole[("1", "1", "0")]
    assert cells == whole
    import csv

    rows = {(r["i"], r["j"]): r for r in csv.DictReader(open(tmp_path / "out" / "cells.csv"))}
    assert "the test hook raised in cell [1, 1, 0]" in rows[("1", "1")]["error"]
    assert rows[("1", "1")]["wavelength"] == "" and rows[("1", "1")]["calls_run"] == ""
    # A resume runs the failed cell again, and it no longer fails.
    again = subprocess.run(command(tmp_path, "--resume"), capture_output=True, text=True,
                           timeout=60)
    assert again.returncode == 0, again.stderr
    assert table_cells(tmp_path / "out") == table_cells(serial)


@pytest.mark.timeout(90)
def test_a_cell_that_crashes_its_pool_process_is_the_one_blamed(serial, tmp_path):
    write(tmp_path, small_spec())
    trace = tmp_path / "trace"
    status = subprocess.run(command(tmp_path, "--jobs", "2"), capture_output=True, text=True,
                            timeout=80, env=with_hook(exit=[[2, 0, 0]], trace=str(trace)))
    assert status.returncode == 1, status.stderr
    assert "Traceback" not in status.stderr
    cells, whole = table_cells(tmp_path / "out"), table_cells(serial)
    assert cells.pop(("2", "0", "0"))[0] == "failed"
    whole.pop(("2", "0", "0"))
    assert cells == whole
    # The crashing cell ran alone as often as allowed, and no more.
    runs = trace.read_text().splitlines()
    alone = runs.count("[2, 0, 0]")
    assert 2 <= alone <= 1 + 2


class _BrokenBeforeASubmit(atlas.Pool):
    """A pool one of whose processes is killed just before the third
    batch goes out, so that the batch meets a pool already broken (as
    when a process dies between a result coming back and the next
    batch)."""

    def __init__(self, jobs):
        super().__init__(jobs)
        self.submits = 0

    def submit(self, function, *args):
        self.submits += 1
        if self.submits == 3:
            os.kill(self.pids()[0], signal.SIGKILL)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                try:
                    self.executor.submit(int).result(timeout=30)
                except concurrent.futures.BrokenExecutor:
                    break
        return super().submit(function, *args)


@pytest.mark.timeout(90)
def test_a_batch_handed_to_a_pool_that_broke_runs_again(serial, tmp_path):
    pool = _BrokenBeforeASubmit(2)
    try:
        cells = atlas.run(atlas.parse(small_spec()), tmp_path, executor=pool, progress=False)
    finally:
        pool.kill()
    assert pool.submits > 3
    assert bool(cells["done"].all())
    assert table_cells(tmp_path) == table_cells(serial)


# ---- one command per folder -----------------------------------------------

def test_a_second_command_on_a_folder_in_use_is_refused_naming_the_first(tmp_path):
    write(tmp_path, small_spec())
    (tmp_path / "out").mkdir()
    lock = outputs.FolderLock(tmp_path / "out")
    try:
        status = subprocess.run(command(tmp_path, "--overwrite"), capture_output=True,
                                text=True, timeout=30)
    finally:
        lock.release()
    assert status.returncode == 1
    assert f"in use by another patterna-atlas command (process {os.getpid()})" in status.stderr
    assert status.stderr.count("\n") == 1
    assert not (tmp_path / "out" / "sweep.json").exists()


def _children(pid):
    found = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        text = (task / "children").read_text().split()
        found.extend(int(n) for n in text)
    return found


def _alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().split(")")[-1].split()[0]
    except FileNotFoundError:
        return False
    return state != "Z"


@pytest.mark.timeout(90)
@pytest.mark.parametrize("how", [signal.SIGTERM, signal.SIGKILL], ids=["term", "kill"])
def test_a_pool_command_stopped_by_a_signal_leaves_no_process_behind(tmp_path, how):
    write(tmp_path, tiny_spec(40))
    process = subprocess.Popen(command(tmp_path, "--jobs", "2"), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True,
                               env=with_hook(sleep=0.05))
    try:
        deadline = time.monotonic() + 40
        workers = []
        while time.monotonic() < deadline and (done_cells(tmp_path / "out") < 2 or
                                               len(workers) < 2):
            workers = [p for p in _children(process.pid) if _alive(p)]
            time.sleep(0.05)
        assert len(workers) >= 2, "the pool did not start"
        process.send_signal(how)
        process.wait(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=10)
    if how == signal.SIGTERM:
        assert process.returncode == 130
        assert "--resume runs the rest" in process.stderr.read()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(_alive(p) for p in workers):
        time.sleep(0.1)
    assert not [p for p in workers if _alive(p)]


# ---- stalls and lost workers ----------------------------------------------

@pytest.mark.timeout(60)
def test_a_stopped_worker_is_reported_as_a_stall(tmp_path, monkeypatch):
    monkeypatch.setenv(HOOK, json.dumps({"sleep": 0.05}))
    sweep = atlas.parse(tiny_spec(60))
    pool = atlas.Pool(1)
    lines = []
    stopped = []

    def stop():
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and done_cells(tmp_path) < 3:
            time.sleep(0.02)
        pid, = pool.pids()
        os.kill(pid, signal.SIGSTOP)
        stopped.append(pid)

    def notice(line):
        lines.append(line)
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)

    stopper = threading.Thread(target=stop, daemon=True)
    stopper.start()
    try:
        cells = atlas.run(sweep, tmp_path, executor=pool, progress=False, stall_seconds=1.5,
                          notice=notice)
    finally:
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)
        pool.kill()
    assert stopped, "the worker was never stopped"
    stalls = [line for line in lines if "no cell has finished" in line]
    assert stalls and f"processes {stopped[0]}" in stalls[0], lines
    assert "worker-ttl" in stalls[0]
    assert bool(cells["done"].all())


@pytest.mark.timeout(90)
def test_a_worker_killed_mid_sweep_costs_at_most_the_window(tmp_path):
    pytest.importorskip("distributed")
    cells = 300
    write(tmp_path, tiny_spec(cells))
    trace = tmp_path / "trace"
    os.environ[HOOK] = json.dumps({"sleep": 0.02, "trace": str(trace)})
    try:
        with _Cluster(tmp_path) as cluster:
            cluster.worker(threads=1)
            cluster.worker(threads=1)
            cluster.wait_for_workers()
            victim = cluster.processes[-1]
            process = subprocess.Popen(command(tmp_path, "--scheduler", cluster.address),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True)
            deadline = time.monotonic() + 40
            while time.monotonic() < deadline and done_cells(tmp_path / "out") < cells // 3:
                time.sleep(0.05)
            at_kill = done_cells(tmp_path / "out")
            victim.kill()
            stderr = process.communicate(timeout=60)[1]
    finally:
        del os.environ[HOOK]
    assert process.returncode == 0, stderr
    assert "Traceback" not in stderr
    assert at_kill < cells, "the kill came after the sweep"
    runs = len(trace.read_text().splitlines())
    # Two one-thread workers: a window of four batches of at most
    # 0.25 s / 0.02 s = 13 cells.
    window = 2 * 2 * 13
    assert cells <= runs <= cells + window
    assert done_cells(tmp_path / "out") == cells


def _unused_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_refused_scheduler_address_is_reported_at_once(tmp_path):
    pytest.importorskip("distributed")
    write(tmp_path, small_spec())
    started = time.monotonic()
    status = subprocess.run(command(tmp_path, "--scheduler", f"tcp://127.0.0.1:{_unused_port()}"),
                            capture_output=True, text=True, timeout=30)
    assert time.monotonic() - started < 15
    assert status.returncode == 1
    assert "no Dask scheduler at tcp://127.0.0.1:" in status.stderr
    assert "Traceback" not in status.stderr


@pytest.mark.timeout(90)
def test_a_resumed_dask_sweep_ends_cleanly(serial, tmp_path):
    pytest.importorskip("distributed")
    write(tmp_path, small_spec())
    with _Cluster(tmp_path) as cluster:
        cluster.worker(threads=2)
        cluster.wait_for_workers()
        first = subprocess.run(command(tmp_path, "--scheduler", cluster.address),
                               capture_output=True, text=True, timeout=60)
        assert first.returncode == 0, first.stderr
        import zarr

        group = zarr.open_group(str(tmp_path / "out" / "cells.zarr"), mode="r+")
        done = group["done"][:]
        done[2] = False
        group["done"][:] = done
        again = subprocess.run(command(tmp_path, "--scheduler", cluster.address, "--resume"),
                               capture_output=True, text=True, timeout=60)
    assert again.returncode == 0, again.stderr
    assert again.stderr == ""
    assert table_cells(tmp_path / "out") == table_cells(serial)


# ---- the store ------------------------------------------------------------

def test_a_store_is_at_its_path_only_once_made_whole(tmp_path):
    """A reader that polls cells.zarr while the command makes it (as the
    tests and a watching user do) must never find arrays whose chunks are
    not yet written: without a fill value those read as stray memory."""
    import zarr

    from patterna.atlas import store as store_module

    path = tmp_path / "cells.zarr"
    seen = []

    class Group:
        def __init__(self, group):
            self.group = group

        def __getattr__(self, name):
            return getattr(self.group, name)

        def create_dataset(self, *args, **kwargs):
            seen.append(path.exists())
            return self.group.create_dataset(*args, **kwargs)

    class Zarr:
        def __getattr__(self, name):
            return getattr(zarr, name)

        def open_group(self, where, mode):
            group = zarr.open_group(where, mode=mode)
            return Group(group) if mode == "w" else group

    sweep = atlas.parse(small_spec())
    group = store_module._create(Zarr(), path, sweep, atlas.versions())
    assert seen and not any(seen)
    assert group["done"][:].tolist() == np.zeros((3, 3, 1), dtype=bool).tolist()
    assert set(zarr.open_group(str(path), mode="r")["key"][:].ravel().tolist()) == {""}
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cells.zarr"]


def test_the_store_opens_with_xarray_and_holds_what_cells_csv_shows(serial):
    import csv

    import xarray

    cells = xarray.open_zarr(serial / "cells.zarr")
    assert dict(cells["class"].sizes) == {"y": 3, "x": 3, "replicate": 1}
    sweep = atlas.load(serial.parent / "spec.json")
    assert cells["x"].values.tolist() == sweep.x.values
    assert cells["v.diffusion"].values.tolist() == sweep.y.values
    assert cells["thumbnail"].dtype == np.uint8 and cells["thumbnail"].shape[3:] == (40, 40, 3)
    # A cell's picture, as the cell itself gives it, is stored as it is.
    from patterna.atlas.cell import thumbnail_array

    task = sweep.tasks()[4]
    picture = thumbnail_array(atlas.run_cell(task)["thumbnail"])
    i, j, r = task["index"]
    stored = cells["thumbnail"].values[j, i, r]
    h, w = picture.shape[:2]
    assert (stored[:h, :w] == picture).all() and not stored[h:].any() and not stored[:, w:].any()
    for row in csv.DictReader(open(serial / "cells.csv", newline="")):
        cell = cells.isel(x=int(row["i"]), y=int(row["j"]), replicate=int(row["replicate"]))
        assert str(cell["class"].values) == row["class"]
        assert str(cell["hash_u"].values) == row["hash_u"]
        assert float(cell["x"]) == float(row["x_value"])
        wavelength = float(cell["wavelength"])
        assert (row["wavelength"] == "") == np.isnan(wavelength)
        if row["wavelength"]:
            assert float(row["wavelength"]) == wavelength
        if row["class"].startswith("uniform") or row["class"] == "blown_up":
            assert row["wavelength"] == ""
        assert (row["predicted_wavelength"] == "") == (row["linear_pattern"] in ("stable",
                                                                                "uniform"))


def _tamper(group, j, i, **values):
    for name, value in values.items():
        array = group[name]
        data = array[:]
        data[j, i, 0] = value
        array[:] = data


# Each a change to one kept cell that resuming must notice, and what it
# says of it.
TAMPERS = [
    ("another cell's key", lambda g: {"key": g["key"][0, 0, 0]}, "kept for another cell"),
    ("a class nobody makes", lambda g: {"class": "blobs"}, "of an unknown class"),
    ("a hash of the wrong form", lambda g: {"hash_u": "0" * 63 + "g"}, "malformed hash"),
    ("nothing but a key and versions", lambda g: {
        "class": "", "hash_u": "", "hash_v": "", "thumbnail_height": 0, "thumbnail_width": 0,
        "calls_run": -1, "seconds": np.nan}, "of an unknown class"),
    ("another version", lambda g: {"library": "0.0.1"}, "made by another version"),
    ("a thumbnail too large", lambda g: {"thumbnail_width": 41}, "thumbnail of the wrong size"),
    ("more calls than the sweep makes",
     lambda g: {"calls_run": spec_module.most_calls(small_spec()["calls"]) + 1},
     "call count beyond"),
]


@pytest.mark.parametrize("name, change, message", TAMPERS, ids=[t[0] for t in TAMPERS])
def test_a_tampered_store_is_repaired_with_one_line(serial, tmp_path, name, change, message):
    import zarr

    write(tmp_path, small_spec())
    _copy_sweep(serial, tmp_path / "out")
    group = zarr.open_group(str(tmp_path / "out" / "cells.zarr"), mode="r+")
    seconds = group["seconds"][:]
    _tamper(group, 1, 2, **change(group))
    status = subprocess.run(command(tmp_path, "--resume"), capture_output=True, text=True,
                            timeout=60)
    assert status.returncode == 0, status.stderr
    assert "Traceback" not in status.stderr
    lines = status.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0] and "8 kept" in lines[0], lines
    assert table_cells(tmp_path / "out") == table_cells(serial)
    # Only the tampered cell ran again.
    again = zarr.open_group(str(tmp_path / "out" / "cells.zarr"), mode="r")["seconds"][:]
    changed = np.argwhere(again != seconds).tolist()
    assert changed == [[1, 2, 0]]


def test_a_store_of_another_shape_is_started_again(serial, tmp_path):
    write(tmp_path, small_spec(x={"field": "u.constant", "from": -0.04, "to": 0.06, "count": 4}))
    _copy_sweep(serial, tmp_path / "out")
    status = subprocess.run(command(tmp_path, "--resume"), capture_output=True, text=True,
                            timeout=60)
    assert status.returncode == 0, status.stderr
    assert "does not fit this sweep" in status.stderr and "Traceback" not in status.stderr
    assert len(table_cells(tmp_path / "out")) == 12


@pytest.mark.parametrize("mask", [0o022, 0o027])
def test_the_outputs_take_the_usual_mode(tmp_path, mask):
    sweep = atlas.parse(tiny_spec(2))
    old = os.umask(mask)
    try:
        atlas.run(sweep, tmp_path, progress=False)
    finally:
        os.umask(old)
    for name in ("sweep.json", "cells.csv", "sheet.png", "classes.png", "cells.zarr/.zmetadata"):
        assert (tmp_path / name).stat().st_mode & 0o777 == 0o666 & ~mask, name


# ---- memory ---------------------------------------------------------------

def _peak(sweep, folder, executor):
    tracemalloc.start()
    try:
        atlas.run(sweep, folder, executor=executor, progress=False)
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.mark.timeout(120)
@pytest.mark.parametrize("where", ["pool", "dask"])
def test_the_main_process_holds_no_more_for_more_cells(tmp_path, where):
    if where == "dask":
        distributed = pytest.importorskip("distributed")
    # The same plane, and so the same pictures, with one seed and five.
    small = atlas.parse(tiny_spec(40, 4))
    large = atlas.parse(tiny_spec(40, 4, seed={"first": 1, "replicates": 5}))
    peaks = []
    if where == "pool":
        pool = atlas.Pool(2)
        try:
            for n, sweep in enumerate((small, large)):
                peaks.append(_peak(sweep, tmp_path / str(n), pool))
        finally:
            pool.kill()
    else:
        with _Cluster(tmp_path) as cluster:
            cluster.worker(threads=1)
            cluster.worker(threads=1)
            with distributed.Client(cluster.address, timeout="30s",
                                    set_as_default=False) as client:
                client.wait_for_workers(2, timeout=30)
                for n, sweep in enumerate((small, large)):
                    peaks.append(_peak(sweep, tmp_path / str(n), client))
    # Five times the cells: the peak may grow by a few chunks of the
    # store, not by the cells' results.
    assert peaks[1] < peaks[0] + 2_000_000, peaks


# ---- descriptions and folders ---------------------------------------------

def _nested(depth):
    return "[" * depth + "]" * depth


HOSTILE = [
    ("finite ends, infinite middle",
     {"x": {"field": "u.constant", "from": -1e308, "to": 1e308, "count": 3}}, "x.to"),
    ("an integer field over the whole double range",
     {"x": {"field": "width", "from": -1.7e308, "to": 1.7e308, "count": 5}}, "x.to"),
    ("nested 100,000 deep", {"description": "DEEP"}, "(file)"),
]


@pytest.mark.parametrize("name, change, key", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_a_hostile_description_gives_one_line(tmp_path, name, change, key):
    spec = small_spec(**change)
    text = json.dumps(spec).replace('"DEEP"', _nested(100_000))
    (tmp_path / "spec.json").write_text(text)
    status = subprocess.run(command(tmp_path), capture_output=True, text=True, timeout=30)
    assert status.returncode == 2, status.stderr
    assert status.stderr.count("\n") == 1 and "Traceback" not in status.stderr
    assert f": {key}: " in status.stderr or f"{key}: " in status.stderr
    with pytest.raises(atlas.SpecError):
        if "DEEP" in json.dumps(change):
            deep = []
            for _ in range(100_000):
                deep = [deep]
            spec["description"] = deep
        atlas.parse(spec)


@pytest.mark.timeout(90)
def test_a_log_axis_over_the_whole_double_range_runs_to_its_pictures(tmp_path):
    spec = tiny_spec(3, y={"field": "v.diffusion", "from": 5e-324,
                           "to": 1.7976931348623157e308, "count": 3, "scale": "log"})
    write(tmp_path, spec)
    status = subprocess.run(command(tmp_path), capture_output=True, text=True, timeout=80)
    assert "Traceback" not in status.stderr, status.stderr
    assert status.returncode in (0, 1) and (tmp_path / "out" / "classes.png").exists()


def test_a_million_cells_are_allowed_and_no_more():
    def spec(rows):
        return small_spec(x={"field": "u.constant", "from": 0.0, "to": 0.05, "count": 1000},
                          y={"field": "v.diffusion", "from": 0.3, "to": 0.4, "count": rows},
                          seed={"first": 1, "replicates": 2})
    assert spec_module.MAX_CELLS == 1_000_000
    sweep = atlas.parse(spec(500))
    assert len(sweep.x.values) * len(sweep.y.values) * len(sweep.seeds) == 1_000_000
    with pytest.raises(atlas.SpecError, match="1002000 cells; a sweep has at most 1000000"):
        atlas.parse(spec(501))


@pytest.mark.parametrize("make, message", [
    (lambda out: out.write_text("x"), "is a file, not a folder"),
    (lambda out: out.symlink_to(out.parent / "nowhere"), "is a link to"),
], ids=["file", "dangling link"])
def test_an_out_that_cannot_be_a_folder_is_named(tmp_path, make, message):
    write(tmp_path, small_spec())
    make(tmp_path / "out")
    status = subprocess.run(command(tmp_path), capture_output=True, text=True, timeout=30)
    assert status.returncode == 1
    assert message in status.stderr and "Errno" not in status.stderr
    assert status.stderr.count("\n") == 1


@pytest.mark.parametrize("calls", [5, 12, 19])
def test_a_short_run_still_moving_is_unsettled(calls):
    # Fewer than 20 calls (a tenth of them fewer than two): the look-back
    # is still one call, not none.
    spec = small_spec(set={"width": 32, "height": 32, "steps": 50}, calls=calls,
                      x={"field": "u.constant", "from": 0.01, "to": 0.01, "count": 1},
                      y={"field": "v.diffusion", "from": 0.1, "to": 0.1, "count": 1})
    task, = atlas.parse(spec).tasks()
    result = atlas.run_cell(task)
    assert result["stats"]["change"] is not None
    assert result["class"] == "unsettled"


@pytest.mark.timeout(90)
def test_a_cell_that_crashes_the_serial_command_is_named_and_recorded_on_resuming(serial,
                                                                                 tmp_path):
    write(tmp_path, small_spec())
    crash = with_hook(exit=[[1, 2, 0]])
    first = subprocess.run(command(tmp_path), capture_output=True, text=True, timeout=60,
                           env=crash)
    assert first.returncode == 71
    # The same crash again: the cell runs apart, is recorded as failed,
    # and the others finish.
    again = subprocess.run(command(tmp_path, "--resume"), capture_output=True, text=True,
                           timeout=80, env=crash)
    assert again.returncode == 1, again.stderr
    assert "cell [1, 2, 0] was running when the last command" in again.stderr
    assert "Traceback" not in again.stderr
    cells, whole = table_cells(tmp_path / "out"), table_cells(serial)
    assert cells.pop(("1", "2", "0"))[0] == "failed"
    whole.pop(("1", "2", "0"))
    assert cells == whole


@pytest.mark.timeout(90)
def test_a_lost_scheduler_is_told_from_a_failed_cell(tmp_path, monkeypatch):
    pytest.importorskip("distributed")
    write(tmp_path, tiny_spec(200))
    monkeypatch.setenv(HOOK, json.dumps({"sleep": 0.02}))
    with _Cluster(tmp_path) as cluster:
        cluster.worker(threads=1)
        cluster.wait_for_workers()
        process = subprocess.Popen(command(tmp_path, "--scheduler", cluster.address),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and done_cells(tmp_path / "out") < 20:
            time.sleep(0.05)
        cluster.processes[0].kill()
        stderr = process.communicate(timeout=60)[1]
    assert process.returncode == 1
    assert "Traceback" not in stderr
    lines = [line for line in stderr.splitlines() if line.startswith("patterna-atlas:")]
    assert len(lines) == 1 and "the Dask scheduler at tcp://127.0.0.1:" in lines[0], stderr
    assert "was lost" in lines[0] and lines[0].endswith("--resume runs the rest")
    assert 20 <= done_cells(tmp_path / "out") < 200


def test_the_theory_net_agrees_with_each_cell_s_own_report(serial):
    """At the cells' centres the class map's theory is what each cell's
    own linear report (run_cell, from the cell's own preset) says."""
    import csv

    from patterna.atlas import pictures

    sweep = atlas.load(serial.parent / "spec.json")
    n = len(sweep.x.values)
    assert len(sweep.y.values) == n
    # 2n + 1 points from -0.5 to n - 0.5 put every other one on a centre.
    xs, ys, turing, unstable = pictures.theory(sweep, fine=2 * n + 1)
    assert xs[1::2].tolist() == list(range(n)) and ys[1::2].tolist() == list(range(n))
    for row in csv.DictReader(open(serial / "cells.csv", newline="")):
        i, j = int(row["i"]), int(row["j"])
        assert bool(turing[2 * j + 1, 2 * i + 1]) == (row["linear_pattern"] == "turing"), row
        if row["linear_pattern"] == "euler_unstable":
            assert unstable[2 * j + 1, 2 * i + 1]


def test_the_sheet_frames_each_thumbnail_in_its_class_s_colour(serial):
    import xarray

    from patterna.atlas import pictures

    sweep = atlas.load(serial.parent / "spec.json")
    picture = pictures.mosaic(sweep, atlas.store.read(serial / "cells.zarr"))
    tile = pictures.sheet_tile(sweep)
    frame = 3
    assert tile == sweep.thumbnail + 2 * frame and picture.shape == (3 * tile, 3 * tile, 3)
    cells = xarray.open_zarr(serial / "cells.zarr")
    for j in range(3):
        for i in range(3):
            cell = cells.isel(x=i, y=j, replicate=0)
            colour = pictures.CLASS_COLOURS[str(cell["class"].values)]
            wanted = [int(colour[k:k + 2], 16) for k in (1, 3, 5)]
            # y grows upwards: row j is drawn ny - 1 - j tiles from the top.
            block = picture[(2 - j) * tile:(3 - j) * tile, i * tile:(i + 1) * tile]
            for edge in (block[0], block[-1], block[:, 0], block[:, -1], block[frame - 1]):
                assert (edge == wanted).all()
            h, w = int(cell["thumbnail_height"]), int(cell["thumbnail_width"])
            thumb = cell["thumbnail"].values[:h, :w]
            top, left = frame + (tile - 2 * frame - h) // 2, frame + (tile - 2 * frame - w) // 2
            assert (block[top:top + h, left:left + w] == thumb).all()


@pytest.mark.timeout(90)
def test_a_pool_process_killed_mid_sweep_costs_at_most_the_window_and_the_command_ends(tmp_path):
    # Tiny cells: batches of dozens of cells, larger than a pipe holds, so
    # the kill lands while a batch is on its way to a process.
    cells = 3000
    write(tmp_path, tiny_spec(1000, 3))
    trace = tmp_path / "trace"
    process = subprocess.Popen(command(tmp_path, "--jobs", "2"), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True,
                               env=with_hook(trace=str(trace)))
    try:
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and done_cells(tmp_path / "out") < cells // 3:
            time.sleep(0.02)
        at_kill = done_cells(tmp_path / "out")
        workers = [p for p in _children(process.pid) if _alive(p) and
                   b"resource_tracker" not in Path(f"/proc/{p}/cmdline").read_bytes()]
        os.kill(workers[0], signal.SIGKILL)
        stderr = process.communicate(timeout=60)[1]
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=10)
    assert process.returncode == 0, stderr
    assert at_kill < cells, "the kill came after the sweep"
    runs = len(trace.read_text().splitlines())
    # Two processes, two batches each in flight, at most 64 cells a batch.
    assert cells <= runs <= cells + 2 * 2 * 64
    assert done_cells(tmp_path / "out") == cells


@pytest.mark.parametrize("seeds, winner", [
    (["stripes", "spots", "spots", "stripes"], "spots"),       # a tie: the earlier class
    (["holes", "stripes", "holes", "failed"], "holes"),
    (["", "", "", ""], None),                                  # no seed has run
])
def test_the_class_map_takes_the_most_common_class_and_breaks_ties_by_order(seeds, winner):
    from patterna.atlas import pictures

    sweep = atlas.parse(tiny_spec(1, seed=[1, 2, 3, 4]))
    codes = pictures.class_codes(sweep, {"class": np.array([[seeds]])})
    names = atlas.CLASSES + ("failed",)
    assert atlas.CLASSES.index("spots") < atlas.CLASSES.index("stripes")
    assert (names[codes[0, 0]] if codes[0, 0] >= 0 else None) == winner


def test_no_more_than_the_window_is_in_flight(tmp_path):
    """Two batches per worker thread at a time, whatever the sweep's size."""
    import concurrent.futures

    from patterna.atlas import sweep as sweep_module

    class Watching(concurrent.futures.ThreadPoolExecutor):
        def __init__(self):
            super().__init__(max_workers=2)
            self.out = self.most = self.cells_out = self.most_cells = 0
            self.lock = threading.Lock()

        def submit(self, function, batch):
            with self.lock:
                self.out += 1
                self.cells_out += len(batch)
                self.most = max(self.most, self.out)
                self.most_cells = max(self.most_cells, self.cells_out)
            future = super().submit(function, batch)

            def done(_, size=len(batch)):
                with self.lock:
                    self.out -= 1
                    self.cells_out -= size

            future.add_done_callback(done)
            return future

    with Watching() as executor:
        cells = atlas.run(atlas.parse(tiny_spec(400, 2)), tmp_path, executor=executor,
                          progress=False)
    assert bool(cells["done"].all())
    window = sweep_module.WINDOW_PER_THREAD * 2
    assert executor.most <= window
    assert executor.most_cells <= window * sweep_module.MAX_BATCH
    # Short cells travel several to a batch.
    assert executor.most_cells > executor.most


@pytest.mark.timeout(90)
def test_a_worker_without_the_package_beside_a_good_one_is_left_out(serial, tmp_path):
    pytest.importorskip("distributed")
    bare = ["/usr/bin/python3", "-I"]
    if subprocess.run(bare + ["-c", "import distributed, patterna"], capture_output=True,
                      timeout=30).returncode == 0:
        pytest.skip("patterna is installed in the system's Python as well")
    if subprocess.run(bare + ["-c", "import distributed"], timeout=30).returncode != 0:
        pytest.skip("the system's Python has no Dask")
    write(tmp_path, small_spec())
    with _Cluster(tmp_path) as cluster:
        cluster.worker(python=bare[0], flags=bare[1:], threads=1)
        cluster.worker(threads=2)
        import distributed

        with distributed.Client(cluster.address, timeout="30s", set_as_default=False) as client:
            client.wait_for_workers(2, timeout=30)
        status = subprocess.run(command(tmp_path, "--scheduler", cluster.address),
                                capture_output=True, text=True, timeout=60)
    assert status.returncode == 0, status.stderr
    lines = status.stderr.splitlines()
    assert len(lines) == 1 and "cannot run patterna.atlas" in lines[0]
    assert lines[0].endswith("it is left out")
    assert table_cells(tmp_path / "out") == table_cells(serial)
