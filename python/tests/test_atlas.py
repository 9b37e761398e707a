"""The pattern atlas: sweep descriptions, cells, executors, resuming, the
classifier and the outputs."""
import concurrent.futures
import copy
import csv
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import patterna
from patterna import atlas
from patterna.atlas import classify as classify_module
from patterna.atlas import spec as spec_module
from patterna.atlas.cell import field_hash, thumbnail_array

REPO = Path(__file__).resolve().parents[2]
PRESETS = REPO / "presets"
EXAMPLE = REPO / "python" / "examples" / "atlas_turing.json"

# pytest puts its own warning filters in place around each test, over the
# atlas's filter of the time-step warning that its blown-up cells raise.
pytestmark = [pytest.mark.timeout(60),
              pytest.mark.filterwarnings("ignore::patterna.StabilityWarning")]


def preset_document(name):
    return json.loads((PRESETS / f"{name}.json").read_text())


def small_spec(**changes):
    """A 3 x 3 sweep at 32 x 32 that crosses from uniform states into
    patterns and into blow-up."""
    spec = {
        "preset": preset_document("labyrinth"),
        "set": {"width": 32, "height": 32, "steps": 50},
        "x": {"field": "u.constant", "from": -0.04, "to": 0.06, "count": 3},
        "y": {"field": "v.diffusion", "from": 0.1, "to": 0.7, "count": 3, "scale": "log"},
        "calls": 80,
        "seed": 3,
    }
    spec.update(changes)
    return spec


def table_cells(out):
    """(i, j, replicate) -> (class, hash_u, hash_v) of a cells.csv."""
    with open(out / "cells.csv", newline="") as stream:
        return {(row["i"], row["j"], row["replicate"]): (row["class"], row["hash_u"], row["hash_v"])
                for row in csv.DictReader(stream)}


def stored_cells(out):
    """Every variable of cells.zarr but the timing, as plain lists."""
    import xarray

    with xarray.open_zarr(out / "cells.zarr") as cells:
        # NaN as None, so that equal stores compare equal.
        return {name: np.where(cells[name].isnull(), None, cells[name].values.astype(object)).tolist()
                if cells[name].dtype.kind == "f" else cells[name].values.tolist()
                for name in cells.data_vars if name != "seconds"}


def done_cells(out):
    """How many cells cells.zarr holds as done (0 before it exists)."""
    import zarr

    try:
        return int(zarr.open_group(str(out / "cells.zarr"), mode="r")["done"][:].sum())
    except (KeyError, ValueError, FileNotFoundError, zarr.errors.GroupNotFoundError):
        return 0


@pytest.fixture(scope="module")
def serial_run(tmp_path_factory):
    out = tmp_path_factory.mktemp("serial")
    sweep = atlas.parse(small_spec())
    results = atlas.run(sweep, out, progress=False)
    return sweep, out, results


# ---- the description ------------------------------------------------------

def _without(key):
    spec = small_spec()
    del spec[key]
    return spec


def _with(path, value):
    spec = small_spec()
    target = spec
    *groups, last = path
    for group in groups:
        target = target[group]
    target[last] = value
    return spec


BAD_SPECS = [
    (_without("preset"), "preset"),
    (_without("x"), "x"),
    (_with(["colour"], 1), "colour"),
    (_with(["preset"], "no-such-preset"), "preset"),
    (_with(["preset"], 7), "preset"),
    (_with(["preset"], {"model": "planar"}), "preset"),
    (_with(["x", "field"], "u.colour"), "x.field"),
    (_with(["x", "field"], "u.color"), "x.field"),
    (_with(["y", "field"], "u.constant"), "y.field"),
    (_with(["x", "count"], 0), "x.count"),
    (_with(["x", "count"], 2.5), "x.count"),
    (_with(["x", "count"], 1), "x.count"),
    (_with(["x", "from"], "low"), "x.from"),
    (_with(["x", "to"], float("inf")), "x.to"),
    (_with(["x", "scale"], "square"), "x.scale"),
    (_with(["x", "scale"], "log"), "x.from"),
    (_with(["y", "from"], -1.0), "y.from"),
    (_with(["y", "step"], 1), "y.step"),
    (_with(["y"], [1, 2]), "y"),
    (_with(["set"], []), "set"),
    (_with(["set", "u.speed"], 1), "set.u.speed"),
    (_with(["set", "width"], 0), "set.width"),
    (_with(["set", "steps"], 2.5), "set.steps"),
    (_with(["set", "seed.value"], 2), "set.seed.value"),
    (_with(["set", "u.constant"], 0.1), "set.u.constant"),
    (_with(["set"], {"width": 32, "height": 32, "seed.mode": "square", "seed.size": 33}), "set.seed.size"),
    (_with(["set"], {"width": 32, "height": 32, "seed.mode": "band", "seed.size": 30, "seed.wave": 3}), "set.seed.wave"),
    (_with(["calls"], 0), "calls"),
    (_with(["calls"], True), "calls"),
    (_with(["calls"], {"settle": True}), "calls.max"),
    (_with(["calls"], {"max": 0, "settle": True}), "calls.max"),
    (_with(["calls"], {"max": 10, "settle": 1}), "calls.settle"),
    (_with(["calls"], {"max": 10, "until": "settled"}), "calls.until"),
    (_with(["calls"], "10"), "calls"),
    (_with(["seed"], -1), "seed"),
    (_with(["seed"], 2**32), "seed"),
    (_with(["seed"], []), "seed"),
    (_with(["seed"], [1, 1]), "seed"),
    (_with(["seed"], [1, "2"]), "seed[1]"),
    (_with(["seed"], {"first": 1}), "seed.replicates"),
    (_with(["seed"], {"replicates": 0}), "seed.replicates"),
    (_with(["seed"], {"replicates": 2, "last": 3}), "seed.last"),
    (_with(["thumbnail"], 1), "thumbnail"),
    (_with(["x"], {"field": "width", "from": 10, "to": 11, "count": 3}), "x.count"),
    (_with(["x"], {"field": "width", "from": 0, "to": 8, "count": 3}), "x.from"),
]


@pytest.mark.parametrize("spec, key", BAD_SPECS, ids=[f"{k}-{n}" for n, (_, k) in enumerate(BAD_SPECS)])
def test_a_bad_description_names_its_key(spec, key):
    with pytest.raises(atlas.SpecError) as caught:
        atlas.parse(spec)
    assert caught.value.key == key, str(caught.value)
    assert str(caught.value).startswith(f"{key}: ")


def test_the_description_gives_its_axes_and_seeds():
    sweep = atlas.parse(small_spec(seed={"first": 5, "replicates": 2}))
    assert sweep.x.values == [-0.04, pytest.approx(0.01), 0.06]
    assert sweep.y.values[0] == 0.1 and sweep.y.values[-1] == 0.7
    assert sweep.y.values[1] == pytest.approx((0.1 * 0.7) ** 0.5)
    assert sweep.seeds == [5, 6]
    tasks = sweep.tasks()
    assert len(tasks) == 3 * 3 * 2
    assert len({task["key"] for task in tasks}) == len(tasks)
    first = tasks[0]
    assert first["preset"]["width"] == 32 and first["preset"]["steps"] == 50
    assert first["preset"]["u"]["constant"] == -0.04 and first["preset"]["v"]["diffusion"] == 0.1
    # The key follows what decides the result and nothing else.
    again = copy.deepcopy(first)
    again.update(index=[9, 9, 9], threads=4)
    assert spec_module.task_key(again) == first["key"]
    again["seed"] += 1
    assert spec_module.task_key(again) != first["key"]
    # A new description leaves the cells, and so their keys, as they were.
    spec = small_spec(seed={"first": 5, "replicates": 2}, description="told anew")
    spec["preset"]["description"] = "the same preset, told anew"
    retold = atlas.parse(spec)
    assert [task["key"] for task in retold.tasks()] == [task["key"] for task in tasks]


@pytest.mark.parametrize("start, stop, count, scale, wanted", [
    (0.0, 1.0, 5, "linear", [0.0, 0.25, 0.5, 0.75, 1.0]),
    (1.0, 0.0, 3, "linear", [1.0, 0.5, 0.0]),
    (1.0, 1000.0, 4, "log", [1.0, 10.0, 100.0, 1000.0]),
    (0.3, 0.3, 1, "linear", [0.3]),
])
def test_axis_values(start, stop, count, scale, wanted):
    values = spec_module.axis_values(start, stop, count, scale)
    assert values == pytest.approx(wanted, rel=1e-12)
    assert values[0] == start and values[-1] == stop


def test_a_whole_field_axis_takes_whole_values():
    spec = small_spec(x={"field": "width", "from": 16, "to": 40, "count": 4})
    del spec["set"]["width"]
    sweep = atlas.parse(spec)
    assert sweep.x.values == [16, 24, 32, 40]
    assert all(isinstance(value, int) for value in sweep.x.values)


# ---- one cell -------------------------------------------------------------

def _direct(document, seed, calls):
    """The same run made by hand with Model: noise seeding, or noise with
    a centred square painted in."""
    settings = atlas.spec.settings_of(document)
    with patterna.Model(settings) as model:
        model.seed(seed)
        group = document.get("seed", {})
        if group.get("mode") == "square":
            u, v = model.fields()
            size = group["size"]
            x0 = (settings.width - size) // 2
            y0 = (settings.height - size) // 2
            u[y0:y0 + size, x0:x0 + size] = group["u"] * settings.u.scale / 100.0
            v[y0:y0 + size, x0:x0 + size] = group["v"] * settings.v.scale / 100.0
            model.set_fields(u, v)
        model.step(calls)
        return model.fields()


@pytest.mark.parametrize("preset, seed", [("labyrinth", 7), ("rings", 2)])
def test_a_cell_gives_the_hashes_of_the_same_run_made_with_model(preset, seed):
    document = preset_document(preset)
    spec = {"preset": document, "set": {"width": 24, "height": 20, "steps": 10},
            "x": {"field": "dt", "from": 0.1, "to": 0.1, "count": 1},
            "y": {"field": "dx", "from": 0.5, "to": 0.5, "count": 1}, "calls": 30, "seed": seed}
    task, = atlas.parse(spec).tasks()
    result = atlas.run_cell(task)
    u, v = _direct(task["preset"], seed, 30)
    assert u.shape == (20, 24)
    assert result["hash_u"] == field_hash(u) and result["hash_v"] == field_hash(v)
    assert result["shape"] == [20, 24]
    assert result["stats"]["calls_run"] == 30
    assert result["stats"]["u"]["mean"] == pytest.approx(float(u.mean()))
    thumb = thumbnail_array(result["thumbnail"])
    assert thumb.dtype == np.uint8 and thumb.ndim == 3 and max(thumb.shape[:2]) <= 40
    # The task's own data comes back, the preset does not.
    assert result["key"] == task["key"] and result["index"] == [0, 0, 0]
    assert "preset" not in result
    json.dumps(result, allow_nan=False)


def test_a_cell_that_blows_up_stops_early():
    document = preset_document("labyrinth")
    spec = {"preset": document, "set": {"width": 16, "height": 16, "steps": 10},
            "x": {"field": "dt", "from": 0.5, "to": 0.5, "count": 1},
            "y": {"field": "v.diffusion", "from": 1.0, "to": 1.0, "count": 1},
            "calls": 500, "seed": 1}
    task, = atlas.parse(spec).tasks()
    result = atlas.run_cell(task)
    assert result["class"] == "blown_up"
    assert 0 < result["stats"]["calls_run"] < 500
    json.dumps(result, allow_nan=False)


def test_cells_on_threads_of_one_process_run_one_at_a_time_and_correctly(serial_run):
    sweep, out, _ = serial_run
    tasks = sweep.tasks()
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        threaded = list(pool.map(atlas.run_cell, tasks))
    cells = table_cells(out)
    assert {tuple(str(n) for n in r["index"]): (r["class"], r["hash_u"], r["hash_v"])
            for r in threaded} == cells


# ---- the classifier -------------------------------------------------------

def _stats(kind):
    return {"kind": kind, "wavelength": None if kind in ("uniform", "extinct") else 12.0}


@pytest.mark.parametrize("stats, blown, settled, wanted", [
    (_stats("spots"), False, True, "spots"),
    (_stats("extinct"), False, True, "extinct"),
    (_stats("uniform"), False, True, "uniform"),
    (_stats("stripes"), False, False, "unsettled"),
    (_stats("extinct"), False, False, "unsettled"),
    (_stats("stripes"), True, False, "blown_up"),
    ({"kind": None, "wavelength": None}, True, False, "blown_up"),
])
def test_the_class_is_the_measured_kind_once_settled(stats, blown, settled, wanted):
    assert classify_module.classify(stats, blown, settled) == wanted


# ---- executors and outputs ------------------------------------------------

def test_a_serial_sweep_writes_its_five_files(serial_run):
    sweep, out, results = serial_run
    for name in ("sweep.json", "cells.csv", "sheet.png", "classes.png"):
        assert (out / name).stat().st_size > 0, name
    assert (out / "cells.zarr").is_dir()
    assert not list(out.glob(".*tmp"))
    document = json.loads((out / "sweep.json").read_text())
    assert document["x"]["values"] == sweep.x.values and document["y"]["values"] == sweep.y.values
    assert document["versions"] == atlas.versions()
    cells = table_cells(out)
    assert len(cells) == 9 and results["class"].size == 9
    kinds = {kind for kind, _, _ in cells.values()}
    # 80 calls are too few for the small sweep's patterns to settle; its
    # top row blows up.  (test_atlas_classes.py runs sweeps until settled.)
    assert kinds == {"blown_up", "unsettled"}
    assert bool(results["done"].all())
    import matplotlib.image

    for name in ("sheet.png", "classes.png"):
        picture = matplotlib.image.imread(out / name)
        assert picture.ndim == 3 and picture.shape[0] > 100 and picture.shape[1] > 100


def test_a_folder_with_a_sweep_is_kept_unless_resumed_or_overwritten(serial_run, tmp_path):
    sweep, out, _ = serial_run
    with pytest.raises(atlas.AtlasError, match="--resume"):
        atlas.run(sweep, out, progress=False)


def test_processes_give_the_serial_hashes(serial_run, tmp_path):
    sweep, out, _ = serial_run
    executor, close = atlas.make_executor(jobs=2)
    try:
        atlas.run(sweep, tmp_path, executor=executor, progress=False)
    finally:
        close()
    assert table_cells(tmp_path) == table_cells(out)


def test_a_local_dask_cluster_gives_the_serial_hashes(serial_run, tmp_path):
    distributed = pytest.importorskip("distributed")
    sweep, out, _ = serial_run
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  silence_logs=40) as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        atlas.run(sweep, tmp_path, executor=client, progress=False)
    assert table_cells(tmp_path) == table_cells(out)


def _wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if path.exists() and path.stat().st_size > 0:
            return
        time.sleep(0.1)
    raise TimeoutError(f"{path} did not appear within {seconds} s")


def _listening_ports(pids):
    """Local addresses that the processes listen on (TCP, from /proc)."""
    inodes = set()
    for pid in pids:
        for fd in Path(f"/proc/{pid}/fd").iterdir():
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    addresses = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # 0A: LISTEN
                addresses.append(fields[1].split(":")[0])
    return addresses


class _Cluster:
    """A Dask scheduler and workers as separate processes on 127.0.0.1,
    on ports the system picks, stopped when the block ends."""

    LOCAL = ["--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0"]

    def __init__(self, folder):
        self.file = folder / "scheduler.json"
        self.processes = []
        self.workers = 0

    def __enter__(self):
        self._start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--port", "0",
                     "--scheduler-file", str(self.file)])
        _wait_for(self.file, 30)
        self.address = json.loads(self.file.read_text())["address"]
        return self

    def worker(self, python=sys.executable, flags=(), threads=2):
        self._start([python, *flags, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                     str(self.file), "--nthreads", str(threads), "--no-nanny"])
        self.workers += 1

    def wait_for_workers(self, timeout=30):
        """Until every worker started has joined: a sweep refuses a
        cluster that has none yet."""
        import distributed

        with distributed.Client(self.address, timeout="30s", set_as_default=False) as client:
            client.wait_for_workers(self.workers, timeout=timeout)

    def _start(self, command):
        self.processes.append(subprocess.Popen(command + self.LOCAL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))

    def __exit__(self, *exception):
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=10)


@pytest.mark.timeout(90)
def test_a_scheduler_with_two_separate_workers_gives_the_serial_hashes(serial_run, tmp_path):
    distributed = pytest.importorskip("distributed")
    sweep, out, _ = serial_run
    with _Cluster(tmp_path) as cluster:
        # Two threads each: a worker runs two cells at once in one process.
        cluster.worker()
        cluster.worker()
        assert cluster.address.startswith("tcp://127.0.0.1:")
        with distributed.Client(cluster.address, timeout="30s", set_as_default=False) as client:
            client.wait_for_workers(2, timeout=30)
            # Nothing of the cluster listens beyond this machine.
            listening = _listening_ports([p.pid for p in cluster.processes])
            assert listening and set(listening) == {"0100007F"}, listening
        _write_spec(tmp_path)
        status = subprocess.run(
            [sys.executable, "-m", "patterna.atlas", str(tmp_path / "spec.json"), "--out",
             str(tmp_path / "out"), "--scheduler", cluster.address],
            capture_output=True, text=True, timeout=60)
    assert status.returncode == 0, status.stderr
    assert table_cells(tmp_path / "out") == table_cells(out)


@pytest.mark.timeout(90)
def test_a_worker_without_the_package_is_refused_before_any_cell(tmp_path):
    distributed = pytest.importorskip("distributed")
    # Debian's Python, isolated from this environment: Dask but no patterna.
    bare = ["/usr/bin/python3", "-I"]
    probe = subprocess.run(bare + ["-c", "import distributed, patterna"], capture_output=True,
                           timeout=30)
    if probe.returncode == 0:
        pytest.skip("patterna is installed in the system's Python as well")
    if subprocess.run(bare + ["-c", "import distributed"], timeout=30).returncode != 0:
        pytest.skip("the system's Python has no Dask")
    with _Cluster(tmp_path) as cluster:
        cluster.worker(python=bare[0], flags=bare[1:], threads=1)
        with distributed.Client(cluster.address, timeout="30s", set_as_default=False) as client:
            client.wait_for_workers(1, timeout=30)
        _write_spec(tmp_path)
        status = subprocess.run(
            [sys.executable, "-m", "patterna.atlas", str(tmp_path / "spec.json"), "--out",
             str(tmp_path / "out"), "--scheduler", cluster.address],
            capture_output=True, text=True, timeout=60)
    assert status.returncode == 1
    assert "cannot run patterna.atlas" in status.stderr, status.stderr
    assert not (tmp_path / "out" / "cells.csv").exists()


def _write_spec(folder, **changes):
    (folder / "spec.json").write_text(json.dumps(small_spec(**changes)))
    return True


class _FakeClient:
    """As much of a Dask client as the worker check reads."""

    def __init__(self, answer):
        self._answer = answer

    def run(self, function, workers=None, on_error="raise"):
        if isinstance(self._answer, Exception):
            if on_error != "return":
                raise self._answer
            return {"tcp://127.0.0.1:1": self._answer}
        return self._answer

    def scheduler_info(self):
        return {}

    def get_executor(self):
        raise AssertionError("no cell may be sent to a refused cluster")


@pytest.mark.parametrize("answer, message", [
    (ModuleNotFoundError("No module named 'patterna'"), "cannot run patterna.atlas"),
    ({}, "no workers"),
    ({"tcp://127.0.0.1:1": {"package": "0.0.1", "library": "1.0.0"}}, "has patterna 0.0.1"),
    ({"tcp://127.0.0.1:1": None}, "has patterna"),
])
def test_a_cluster_whose_workers_differ_is_refused(serial_run, tmp_path, answer, message):
    sweep = serial_run[0]
    if isinstance(answer, dict) and None in answer.values():
        answer = {key: {"package": atlas.versions()["package"], "library": "0.0.0"}
                  for key in answer}
    with pytest.raises(atlas.AtlasError, match=message):
        atlas.run(sweep, tmp_path, executor=_FakeClient(answer), progress=False)


def test_a_result_from_another_version_is_a_failure_not_a_kept_cell(serial_run, tmp_path):
    sweep = serial_run[0]

    class Other(concurrent.futures.ThreadPoolExecutor):
        def submit(self, function, batch):
            def run():
                results = function(batch)
                results[0]["versions"] = {"package": "9.9.9", "library": "9.9.9"}
                return results
            return super().submit(run)

    with Other(max_workers=1) as executor:
        cells = atlas.run(sweep, tmp_path, executor=executor, progress=False)
    kinds = cells["class"].values.ravel().tolist()
    assert kinds.count("failed") >= 1
    errors = [e for e in cells["error"].values.ravel().tolist() if e]
    assert errors and all("9.9.9" in e for e in errors)
    assert set(cells["package"].values.ravel().tolist()) == {atlas.versions()["package"]}


# ---- resuming -------------------------------------------------------------

@pytest.mark.timeout(90)
def test_a_killed_sweep_resumed_equals_one_that_never_stopped(tmp_path):
    # Slow enough cells that the kill lands in the middle of the sweep.
    changes = {"set": {"width": 96, "height": 96, "steps": 50}, "calls": 150}
    _write_spec(tmp_path, **changes)
    whole = tmp_path / "whole"
    atlas.run(atlas.parse(small_spec(**changes)), whole, progress=False)
    cut = tmp_path / "cut"
    command = [sys.executable, "-m", "patterna.atlas", str(tmp_path / "spec.json"), "--out", str(cut)]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and done_cells(cut) < 3:
            time.sleep(0.02)
        process.send_signal(signal.SIGKILL)
    finally:
        process.wait(timeout=10)
    import zarr

    group = zarr.open_group(str(cut / "cells.zarr"), mode="r")
    kept_mask, kept_seconds = group["done"][:], group["seconds"][:]
    kept = int(kept_mask.sum())
    assert 3 <= kept < 9, "the kill did not land in the middle of the sweep"
    assert not (cut / "cells.csv").exists()
    # The rest on two processes: the executor is no part of a cell's result.
    finished = subprocess.run(command + ["--resume", "--jobs", "2"], capture_output=True,
                              text=True, timeout=60)
    assert finished.returncode == 0, finished.stderr
    assert table_cells(cut) == table_cells(whole)
    after = stored_cells(cut)
    assert after == stored_cells(whole)
    # The cells kept are the ones that were there, not run again.
    again = zarr.open_group(str(cut / "cells.zarr"), mode="r")
    assert int(again["done"][:].sum()) == 9
    assert (again["seconds"][:][kept_mask] == kept_seconds[kept_mask]).all()
    assert (cut / "sweep.json").read_text() == (whole / "sweep.json").read_text()


def _copy_sweep(out, folder):
    import shutil

    shutil.copytree(out, folder, dirs_exist_ok=True)
    for name in ("cells.csv", "sheet.png", "classes.png"):
        (folder / name).unlink()


def test_resuming_runs_only_the_missing_cells(serial_run, tmp_path):
    import zarr

    sweep, out, _ = serial_run
    _copy_sweep(out, tmp_path)
    group = zarr.open_group(str(tmp_path / "cells.zarr"), mode="r+")
    done = group["done"][:]
    done.reshape(-1)[5:] = False
    group["done"][:] = done
    seconds = group["seconds"][:]
    ran = []

    class Counting(concurrent.futures.ThreadPoolExecutor):
        def submit(self, function, batch):
            ran.extend(task["index"] for task in batch)
            return super().submit(function, batch)

    with Counting(max_workers=2) as executor:
        atlas.run(sweep, tmp_path, executor=executor, resume=True, progress=False)
    assert sorted(ran) == sorted([[i, j, 0] for j in range(3) for i in range(3)][5:])
    assert table_cells(tmp_path) == table_cells(out)
    # The kept cells are as they were, their times included.
    again = zarr.open_group(str(tmp_path / "cells.zarr"), mode="r")["seconds"][:]
    assert again.reshape(-1)[:5].tolist() == seconds.reshape(-1)[:5].tolist()


# ---- the command line -----------------------------------------------------

def test_the_command_line_reports_a_bad_description_by_its_key(tmp_path):
    _write_spec(tmp_path, x={"field": "u.constant", "from": 0, "to": 1, "count": -2})
    status = subprocess.run([sys.executable, "-m", "patterna.atlas", str(tmp_path / "spec.json"),
                             "--out", str(tmp_path / "out")], capture_output=True, text=True,
                            timeout=30)
    assert status.returncode == 2
    assert "x.count: must be 1 to 1000, got -2" in status.stderr
    assert not (tmp_path / "out").exists()


def test_the_shipped_example_is_a_valid_sweep():
    sweep = atlas.load(EXAMPLE)
    assert len(sweep.tasks()) == len(sweep.x.values) * len(sweep.y.values) * len(sweep.seeds)
    assert sweep.x.field != sweep.y.field


def test_a_preset_path_is_read_from_the_description_s_folder(tmp_path, monkeypatch):
    folder = tmp_path / "sweeps"
    folder.mkdir()
    document = preset_document("spots")
    document["width"] = document["height"] = 16
    (folder / "mine.json").write_text(json.dumps(document))
    spec = small_spec(preset="mine.json", set={})
    (folder / "sweep.json").write_text(json.dumps(spec))
    # Wherever the sweep is started from.
    monkeypatch.chdir(tmp_path)
    sweep = atlas.load(folder / "sweep.json")
    assert sweep.preset["width"] == 16
    assert sweep.preset["u"]["seedMin"] == document["u"]["seedMin"]
    by_name = atlas.parse(small_spec(preset="spots", set={}))
    assert by_name.preset["width"] == 128


@pytest.mark.parametrize("terminal", [True, False])
def test_a_progress_bar_shows_on_a_terminal_only(tmp_path, terminal):
    pytest.importorskip("tqdm")
    import pty

    _write_spec(tmp_path)
    command = [sys.executable, "-m", "patterna.atlas", str(tmp_path / "spec.json"), "--out",
               str(tmp_path / "out")]
    if not terminal:
        status = subprocess.run(command, capture_output=True, text=True, timeout=60)
        assert status.returncode == 0 and status.stderr == ""
        return
    try:
        leader, follower = pty.openpty()
    except OSError as error:
        pytest.skip(f"no pseudo-terminal here: {error}")
    try:
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal closes with the program
                break
            if not chunk:
                break
            shown += chunk
        assert process.wait(timeout=60) == 0
    finally:
        os.close(leader)
    assert b"9/9" in shown and b"cell" in shown


def test_replicates_run_each_seed_and_the_map_takes_their_most_common_class(tmp_path):
    spec = small_spec(set={"width": 16, "height": 16, "steps": 20}, calls=10,
                      x={"field": "u.constant", "from": 0.02, "to": 0.04, "count": 2},
                      y={"field": "v.diffusion", "from": 0.3, "to": 0.3, "count": 1},
                      seed={"first": 11, "replicates": 3})
    sweep = atlas.parse(spec)
    cells = atlas.run(sweep, tmp_path, progress=False)
    assert dict(cells.sizes)["replicate"] == 3 and cells["seed"].values.tolist() == [11, 12, 13]
    # Other seeds, other noise: every final field differs.
    assert len(set(cells["hash_u"].values.ravel().tolist())) == 6
    from patterna.atlas import pictures

    codes = pictures.class_codes(sweep, atlas.store.read(tmp_path / "cells.zarr"))
    names = atlas.CLASSES + ("failed",)
    for i in range(2):
        kinds = cells["class"].values[0, i].tolist()
        best = max(kinds.count(kind) for kind in kinds)
        winner = next(kind for kind in names if kinds.count(kind) == best)
        assert names[codes[0, i]] == winner
    rows = list(csv.DictReader(open(tmp_path / "cells.csv", newline="")))
    assert [row["replicate"] for row in rows] == ["0", "1", "2"] * 2
    assert [row["seed"] for row in rows] == ["11", "12", "13"] * 2


def test_the_installed_command_is_the_module(tmp_path):
    command = Path(sys.executable).parent / "patterna-atlas"
    if not command.exists():
        pytest.skip("the package runs from its sources, without its installed command")
    _write_spec(tmp_path, x={"field": "u.constant", "from": 0, "to": 1, "count": 0})
    status = subprocess.run([str(command), str(tmp_path / "spec.json"), "--out",
                             str(tmp_path / "out")], capture_output=True, text=True, timeout=30)
    assert status.returncode == 2 and "x.count: must be 1 to 1000, got 0" in status.stderr
