"""The atlas's classes are honest: a cell called settled keeps its class
when run twice as long, extinct and uniform states are told apart, and
a state without a pattern has no wavelength."""
import csv
import json
from pathlib import Path

import pytest

from patterna import atlas

REPO = Path(__file__).resolve().parents[2]
EXAMPLE = REPO / "python" / "examples" / "atlas_turing.json"

pytestmark = [pytest.mark.timeout(120),
              pytest.mark.filterwarnings("ignore::patterna.StabilityWarning")]


# Every shipped preset, run until settled, and what its end state is.
PRESET_CLASSES = [("spots", "spots"), ("stripes", "stripes"), ("labyrinth", "stripes"),
                  ("holes", "holes"), ("rings", "stripes"), ("line", "spots")]


@pytest.mark.parametrize("preset, wanted", PRESET_CLASSES)
def test_the_classifier_names_the_shipped_presets(preset, wanted):
    document = json.loads((REPO / "presets" / f"{preset}.json").read_text())
    spec = {"preset": document,
            "x": {"field": "dt", "from": document["dt"], "to": document["dt"], "count": 1},
            "y": {"field": "dx", "from": document["dx"], "to": document["dx"], "count": 1},
            "calls": {"max": 6000, "settle": True},
            "seed": document["seed"]["value"] if "value" in document.get("seed", {}) else 1}
    task, = atlas.parse(spec).tasks()
    result = atlas.run_cell(task)
    assert result["class"] == wanted
    assert result["stats"]["settled"] and 0 < result["stats"]["calls_run"] < 6000
    assert result["stats"]["wavelength"] > 0


def near_threshold(calls):
    """A sweep across the Turing threshold (v.diffusion about 0.2) and the
    extinct columns, on a small grid."""
    return {"preset": "labyrinth", "set": {"width": 48, "height": 48},
            "x": {"field": "u.constant", "from": -0.07, "to": 0.11, "count": 7},
            "y": {"field": "v.diffusion", "from": 0.17, "to": 0.45, "count": 6, "scale": "log"},
            "calls": calls, "seed": 6}


def end_kind(result):
    """What the end state is, settled or not."""
    return "blown_up" if result["stats"]["kind"] is None else result["stats"]["kind"]


def test_no_cell_called_settled_at_t_changes_class_by_2t():
    t = 600
    settle = [atlas.run_cell(task) for task in atlas.parse(
        near_threshold({"max": t, "settle": True})).tasks()]
    plain_t = [atlas.run_cell(task) for task in atlas.parse(near_threshold(t)).tasks()]
    plain_2t = [atlas.run_cell(task) for task in atlas.parse(near_threshold(2 * t)).tasks()]
    changed = [a["index"] for a, b in zip(plain_t, plain_2t) if end_kind(a) != end_kind(b)]
    # The sweep is near enough the threshold for classes to change late...
    assert len(changed) >= 2, changed
    patterns = 0
    for early, late in zip(settle, plain_2t):
        if early["class"] == "unsettled":
            continue
        patterns += early["class"] in ("spots", "holes", "stripes", "mixed")
        # ...and none of those changes is in a cell that was called settled.
        assert early["class"] == end_kind(late), (early["index"], early["stats"])
        assert early["stats"]["calls_run"] <= t
    # Not every pattern is waved through as unsettled either.
    assert patterns >= 3, patterns
    # A plain run is judged by the same rule at its end.
    for early, plain in zip(settle, plain_t):
        if early["class"] == "unsettled":
            assert plain["class"] == "unsettled"


def test_the_extinct_column_of_the_shipped_example():
    spec = json.loads(EXAMPLE.read_text())
    assert spec["calls"]["settle"]
    # Its leftmost column, u.constant = -0.04, where the noise dies out.
    spec["x"] = dict(spec["x"], to=spec["x"]["from"], count=1)
    results = [atlas.run_cell(task) for task in atlas.parse(spec, base=EXAMPLE.parent).tasks()]
    kinds = [r["class"] for r in results]
    # Below the time-step bound every cell dies out; above it, it blows up.
    bound = [r["linear"]["pattern"] == "euler_unstable" for r in results]
    assert kinds == ["blown_up" if beyond else "extinct" for beyond in bound]
    assert kinds.count("extinct") >= 4
    for r in results:
        assert r["stats"]["wavelength"] is None
        if r["class"] == "extinct":
            assert abs(r["stats"]["u"]["max"]) < 0.01 * 6.0 and r["stats"]["settled"]


def test_states_without_a_pattern_have_no_wavelength_in_the_table(tmp_path):
    spec = {"preset": "labyrinth", "set": {"width": 32, "height": 32, "steps": 50},
            "x": {"field": "u.constant", "from": -0.06, "to": 0.05, "count": 3},
            "y": {"field": "v.diffusion", "from": 0.1, "to": 0.9, "count": 3, "scale": "log"},
            "calls": {"max": 600, "settle": True}, "seed": 2}
    atlas.run(atlas.parse(spec), tmp_path)
    with open(tmp_path / "cells.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    kinds = {row["class"] for row in rows}
    assert {"extinct", "uniform", "blown_up"} <= kinds, kinds
    for row in rows:
        if row["class"] in ("extinct", "uniform", "blown_up"):
            assert row["wavelength"] == ""
        else:
            assert float(row["wavelength"]) > 0
        if row["class"] == "uniform":
            # The uniform value, which no class names any more.
            assert float(row["u_mean"]) > 0.01 * 6.0
        assert 0 < int(row["calls_run"]) <= 600


def test_the_class_map_marks_the_bistable_settings(tmp_path):
    # The presets' reaction has a stable extinct state for u.constant
    # below 0, and its interior state is stable too above -0.075 while
    # v.diffusion is below the Turing threshold (about 0.2).
    spec = {"preset": "labyrinth", "set": {"width": 16, "height": 16, "steps": 5},
            "x": {"field": "u.constant", "from": -0.1, "to": 0.05, "count": 7},
            "y": {"field": "v.diffusion", "from": 0.05, "to": 0.5, "count": 5, "scale": "log"},
            "calls": 2, "seed": 1}
    sweep = atlas.parse(spec)
    from patterna.atlas import pictures

    found = pictures.bistable(sweep)
    for j, y in enumerate(sweep.y.values):
        for i, x in enumerate(sweep.x.values):
            assert found[j, i] == (-0.075 < x < -1e-9 and y < 0.2), (x, y)
    atlas.run(sweep, tmp_path, progress=False)
    assert (tmp_path / "classes.png").stat().st_size > 0


@pytest.mark.parametrize("direction", ["up", "down"])
def test_a_sweep_that_follows_a_branch_is_reproduced_by_hand(tmp_path, monkeypatch, direction):
    import numpy as np
    import patterna
    from patterna.atlas.cell import field_hash

    spec = {"preset": "spots", "set": {"width": 24, "height": 24},
            "x": {"field": "u.constant", "from": -0.1, "to": 0.04, "count": 5},
            "y": {"field": "v.diffusion", "from": 0.12, "to": 0.12, "count": 1},
            "calls": {"max": 1500, "settle": True},
            "seed": {"first": 1, "from": "previous", "along": "x", "direction": direction}}
    sweep = atlas.parse(spec)
    # Each task names the whole chain before its cell; a process that runs
    # the cells in order takes the end state of the cell before from what
    # it already ran: n + 1 runs up the axis (the second cell runs the
    # first again), 2n - 1 down it (the first task runs the chain before
    # cell 0, from the far end), instead of n (n + 1) / 2.
    from patterna.atlas import cell
    runs = []

    def counted(*args, **kwargs):
        runs.append(args[0])
        return real_run(*args, **kwargs)

    real_run = cell._run
    monkeypatch.setattr(cell, "_run", counted)
    monkeypatch.setattr(cell, "_CHAIN_ENDS", {})
    atlas.run(sweep, tmp_path, progress=False)
    assert len(runs) == (6 if direction == "up" else 9)
    with open(tmp_path / "cells.csv", newline="") as stream:
        rows = {int(row["i"]): row for row in csv.DictReader(stream)}
    # By hand: the first cell from the preset's seeding, each next one from
    # its neighbour's end fields through set_fields, the same settle.
    order = range(5) if direction == "up" else range(4, -1, -1)
    preset = patterna.Preset.load("spots")
    fields, previous, means = None, None, {}
    for i in order:
        settings = atlas.spec.settings_of(sweep.cell_document(i, 0))
        with patterna.Model(settings) as model:
            if fields is None:
                model.seed_preset(preset, seed=1)
            else:
                model.set_fields(*fields)
            model.settle(1500)
            fields = model.fields()
        row = rows[i]
        assert (row["hash_u"], row["hash_v"]) == (field_hash(fields[0]), field_hash(fields[1]))
        assert row["start"] == ("" if previous is None else f"{previous} 0")
        means[i] = float(np.mean(fields[0]))
        previous = i
    # The two directions end on different branches where both uniform
    # states are stable (-0.075 to 0; near -0.075 the interior state's
    # basin is too narrow for the neighbour's state): extinct on the way
    # up, the interior state on the way down.
    middle = [i for i, x in enumerate(sweep.x.values) if -0.05 < x < 0]
    assert middle
    for i in middle:
        assert rows[i]["class"] == ("extinct" if direction == "up" else "uniform"), i


def test_a_branch_needs_a_known_axis_and_direction():
    base = {"preset": "spots", "x": {"field": "u.constant", "from": 0, "to": 0.1, "count": 2},
            "y": {"field": "width", "from": 16, "to": 32, "count": 2}}
    for seed, key in [({"from": "next"}, "seed.from"), ({"from": "previous", "along": "z"}, "seed.along"),
                      ({"from": "previous", "direction": "sideways"}, "seed.direction"),
                      ({"from": "previous", "direction": "both", "replicates": 0}, "seed.replicates"),
                      ({"from": "previous", "along": "y"}, "seed.along"),
                      ({"along": "x"}, "seed.along")]:
        with pytest.raises(atlas.SpecError) as caught:
            atlas.parse(dict(base, seed=seed))
        assert caught.value.key == key, seed


def test_a_branch_followed_both_ways_runs_each_way_beside_the_other(tmp_path):
    base = {"preset": "spots", "set": {"width": 24, "height": 24},
            "x": {"field": "u.constant", "from": -0.1, "to": 0.04, "count": 5},
            "y": {"field": "v.diffusion", "from": 0.12, "to": 0.12, "count": 1},
            "calls": {"max": 1500, "settle": True}}
    tables = {}
    for direction in ("up", "down", "both"):
        spec = dict(base, seed={"first": 1, "from": "previous", "along": "x",
                                "direction": direction})
        atlas.run(atlas.parse(spec), tmp_path / direction, progress=False)
        with open(tmp_path / direction / "cells.csv", newline="") as stream:
            tables[direction] = [(row["i"], row["replicate"], row["class"], row["hash_u"],
                                  row["start"]) for row in csv.DictReader(stream)]
    # Replicate 0 is the sweep up, replicate 1 the sweep down, cell for cell.
    both = tables["both"]
    assert [(i, c, h, s) for i, r, c, h, s in both if r == "0"] == \
        [(i, c, h, s) for i, r, c, h, s in tables["up"]]
    assert [(i, c, h, s) for i, r, c, h, s in both if r == "1"] == \
        [(i, c, h, s) for i, r, c, h, s in tables["down"]]
    import matplotlib.image

    picture = matplotlib.image.imread(tmp_path / "both" / "classes.png")
    single = matplotlib.image.imread(tmp_path / "up" / "classes.png")
    # Two panels side by side: wider than one, as tall.
    assert picture.shape[0] == single.shape[0] and picture.shape[1] > 1.5 * single.shape[1] - 300
