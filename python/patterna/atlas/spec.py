"""The sweep description: a JSON object read, checked and turned into the
list of cell tasks.

    {
      "preset": "labyrinth",              shipped name, path, or the preset object
      "set": {"width": 64, "height": 64}, fields replaced before the sweep
      "x": {"field": "u.constant", "from": -0.05, "to": 0.1, "count": 16},
      "y": {"field": "v.diffusion", "from": 0.1, "to": 1.0, "count": 16, "scale": "log"},
      "calls": 150,                       default: the preset's; or up to N calls,
                                          ending once settled: {"max": N, "settle": true}
      "seed": 1                           or [1, 2, 3], or {"first": 1, "replicates": 3}
    }

Every fault is a SpecError naming the key at fault, as "x.count".
"""
import hashlib
import json
import math
import numbers
from pathlib import Path

from patterna import PresetError
from patterna._records import MODEL_FIELDS, SPECIES, SPECIES_FIELDS

from ._joins import preset_from_document, shipped_presets

# Changes whenever what run_cell returns for a task changes, so that
# --resume recomputes cells written by an older atlas.
CELL_FORMAT = 3

# The record's fields, read off the package's one mirror of it.
SPECIES_NUMBERS = tuple(name for name, kind in SPECIES_FIELDS.items() if kind == "number")
SPECIES_INTEGERS = tuple(name for name, kind in SPECIES_FIELDS.items() if kind == "integer")
_SCALARS = {name: kind for name, kind in MODEL_FIELDS.items() if kind != "species"}
INTEGER_FIELDS = {name for name, kind in _SCALARS.items() if kind == "integer"} | {
    f"{s}.{name}" for s in SPECIES for name in SPECIES_INTEGERS}
# The ModelParams fields an axis may run over (colours are not a scale).
AXIS_FIELDS = tuple(_SCALARS) + tuple(
    f"{s}.{name}" for s in SPECIES for name in SPECIES_NUMBERS + SPECIES_INTEGERS)
SEED_FIELDS = ("seed.mode", "seed.size", "seed.wave", "seed.u", "seed.v")
SET_FIELDS = AXIS_FIELDS + tuple(f"{s}.color" for s in SPECIES) + SEED_FIELDS

TOP_KEYS = ("description", "preset", "set", "x", "y", "calls", "seed", "thumbnail")
AXIS_KEYS = ("field", "from", "to", "count", "scale")
MAX_COUNT = 1000
MAX_CELLS = 1_000_000
MAX_SIDE = 8192
SEED_MAX = 2**32 - 1


class SpecError(ValueError):
    """A sweep description that cannot be run; .key is the dotted key at fault."""

    def __init__(self, key, problem):
        super().__init__(f"{key}: {problem}")
        self.key = key
        self.problem = problem


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _is_integer(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _show(value):
    text = json.dumps(value) if not isinstance(value, float) else repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def _integer(key, value, low, high):
    if not _is_integer(value):
        raise SpecError(key, f"expected an integer, got {_show(value)}")
    if not low <= value <= high:
        raise SpecError(key, f"must be {low} to {high}, got {value}")
    return int(value)


def _finite(key, value):
    if not _is_number(value):
        raise SpecError(key, f"expected a number, got {_show(value)}")
    value = float(value)
    if not math.isfinite(value):
        raise SpecError(key, f"must be finite, got {value}")
    return value


def axis_point(start, stop, t, count, scale):
    """The value at index t (whole or fractional) of count values from
    start to stop, evenly spaced (linear) or evenly spaced in their
    logarithms (log); count is 2 or more."""
    if scale == "log":
        return math.exp(math.log(start) + (math.log(stop) - math.log(start)) * t / (count - 1))
    return start + (stop - start) * t / (count - 1)


def axis_values(start, stop, count, scale):
    """count values from start to stop, evenly spaced (linear) or evenly
    spaced in their logarithms (log), both ends exact."""
    if count == 1:
        return [start]
    values = [axis_point(start, stop, k, count, scale) for k in range(count)]
    values[0], values[-1] = start, stop
    return values


class Axis:
    """One axis of the sweep: the field and its values."""

    def __init__(self, field, values, scale, start, stop):
        self.field = field
        self.values = values
        self.scale = scale
        self.start = start
        self.stop = stop

    def document(self):
        return {"field": self.field, "from": self.start, "to": self.stop,
                "count": len(self.values), "scale": self.scale, "values": self.values}


def _axis(name, document):
    if not isinstance(document, dict):
        raise SpecError(name, f"expected an object with {', '.join(AXIS_KEYS)}")
    for key in document:
        if key not in AXIS_KEYS:
            raise SpecError(f"{name}.{key}", f"unknown key (an axis has {', '.join(AXIS_KEYS)})")
    for key in ("field", "from", "to", "count"):
        if key not in document:
            raise SpecError(f"{name}.{key}", "missing")
    field = document["field"]
    if not isinstance(field, str) or field not in AXIS_FIELDS:
        raise SpecError(f"{name}.field", f"{_show(field)} is not a settings field an axis can "
                        f"run over (one of {', '.join(AXIS_FIELDS)})")
    start = _finite(f"{name}.from", document["from"])
    stop = _finite(f"{name}.to", document["to"])
    count = _integer(f"{name}.count", document["count"], 1, MAX_COUNT)
    scale = document.get("scale", "linear")
    if scale not in ("linear", "log"):
        raise SpecError(f"{name}.scale", f'expected "linear" or "log", got {_show(scale)}')
    if scale == "log":
        for key, value in (("from", start), ("to", stop)):
            if value <= 0:
                raise SpecError(f"{name}.{key}", f"a log axis needs values above 0, got {value}")
    if count == 1 and start != stop:
        raise SpecError(f"{name}.count", "1 value, but from and to differ")
    try:
        values = axis_values(start, stop, count, scale)
    except OverflowError:
        values = [math.inf]
    # Finite ends can still span more than a double holds.
    if not all(math.isfinite(value) for value in values):
        raise SpecError(f"{name}.to", f"the {count} values from {start} to {stop} are not all "
                        f"finite numbers: the span is too wide for a double")
    if field in INTEGER_FIELDS:
        rounded = [int(round(value)) for value in values]
        if len(set(rounded)) != len(rounded):
            raise SpecError(f"{name}.count", f"{field} takes whole values, and {count} values "
                            f"from {start} to {stop} repeat some when rounded")
        low = 1 if field in ("width", "height", "steps") else -2**31
        high = MAX_SIDE if field in ("width", "height") else 2**31 - 1
        for key, value in (("from", rounded[0]), ("to", rounded[-1])):
            if not low <= value <= high:
                raise SpecError(f"{name}.{key}", f"{field} must be {low} to {high}, got {value}")
        values = rounded
    return Axis(field, values, scale, start, stop)


def _seeds(document, preset):
    if document is None:
        return [int(preset.seed.get("value", 1))]
    if _is_integer(document):
        return [_integer("seed", document, 0, SEED_MAX)]
    if isinstance(document, list):
        if not document:
            raise SpecError("seed", "an empty list of seeds")
        seeds = [_integer(f"seed[{k}]", value, 0, SEED_MAX) for k, value in enumerate(document)]
        if len(set(seeds)) != len(seeds):
            raise SpecError("seed", "a seed is listed twice")
        return seeds
    if isinstance(document, dict):
        for key in document:
            if key not in SEED_KEYS:
                raise SpecError(f"seed.{key}", f"unknown key (seed has {', '.join(SEED_KEYS)})")
        for key in ("along", "direction"):
            if key in document and "from" not in document:
                raise SpecError(f"seed.{key}", 'only with "from": "previous"')
        if "from" in document:
            replicates = _integer("seed.replicates", document.get("replicates", 1), 1, MAX_COUNT)
            first = _integer("seed.first", document.get("first", 1), 0, SEED_MAX - replicates + 1)
            return list(range(first, first + replicates))
        if "replicates" not in document:
            raise SpecError("seed.replicates", "missing")
        replicates = _integer("seed.replicates", document["replicates"], 1, MAX_COUNT)
        first = _integer("seed.first", document.get("first", 1), 0, SEED_MAX - replicates + 1)
        return list(range(first, first + replicates))
    raise SpecError("seed", f"expected an integer, a list of integers or "
                    f'{{"first": N, "replicates": K}}, got {_show(document)}')


SEED_KEYS = ("first", "replicates", "from", "along", "direction")


def _branch(document, x, y):
    """{"along": "x" or "y", "direction": "up" or "down"} of a seed object
    that follows a branch, or None."""
    # _seeds has refused "along" and "direction" without "from".
    if not isinstance(document, dict) or "from" not in document:
        return None
    if document["from"] != "previous":
        raise SpecError("seed.from", f'expected "previous", got {_show(document["from"])}')
    along = document.get("along", "x")
    if along not in ("x", "y"):
        raise SpecError("seed.along", f'expected "x" or "y", got {_show(along)}')
    direction = document.get("direction", "up")
    if direction not in ("up", "down", "both"):
        raise SpecError("seed.direction", f'expected "up", "down" or "both", '
                        f"got {_show(direction)}")
    axis = x if along == "x" else y
    if axis.field in ("width", "height"):
        raise SpecError("seed.along", f"the cells along {along} have grids of other sizes "
                        f"({axis.field}): one cannot start from another's end state")
    return {"along": along, "direction": direction}


def _calls(document):
    """A whole number of calls, or {"max": N, "settle": true} (as given,
    with settle false said as a whole number)."""
    if isinstance(document, dict):
        for key in document:
            if key not in ("max", "settle"):
                raise SpecError(f"calls.{key}", "unknown key (calls has max and settle)")
        if "max" not in document:
            raise SpecError("calls.max", "missing")
        most = _integer("calls.max", document["max"], 1, 10**9)
        settle = document.get("settle", False)
        if not isinstance(settle, bool):
            raise SpecError("calls.settle", f"expected true or false, got {_show(settle)}")
        return {"max": most, "settle": True} if settle else most
    if not _is_integer(document):
        raise SpecError("calls", f'expected an integer or {{"max": N, "settle": true}}, '
                        f"got {_show(document)}")
    return _integer("calls", document, 1, 10**9)


def most_calls(calls):
    """The most calls a cell of a sweep's calls makes."""
    return calls["max"] if isinstance(calls, dict) else calls


def calls_text(calls):
    """The calls of a sweep in words, for its pictures."""
    if isinstance(calls, dict):
        return f"until settled, at most {calls['max']} calls"
    return f"after {calls} calls"


def _load_preset(document, base):
    """The base Preset: a shipped name, a path (relative to the sweep file's
    folder), or the preset object itself."""
    import patterna

    if isinstance(document, dict):
        try:
            return preset_from_document(document)
        except PresetError as error:
            raise SpecError("preset", f"not a valid preset: {error}") from None
    if not isinstance(document, str) or not document:
        raise SpecError("preset", f"expected a preset name, a path or a preset object, "
                        f"got {_show(document)}")
    if document in shipped_presets():
        return patterna.Preset.load(document)
    path = Path(document)
    if not path.is_absolute() and base is not None:
        path = base / path
    if not path.is_file():
        names = shipped_presets()
        shipped = f" nor one of the shipped presets ({', '.join(names)})" if names else ""
        raise SpecError("preset", f"{document!r} is no preset file{shipped}")
    try:
        return patterna.Preset.load(path)
    except PresetError as error:
        raise SpecError("preset", str(error)) from None


def set_field(preset_document, field, value):
    """Writes value into a preset's JSON object at the dotted field."""
    group, _, name = field.partition(".")
    if name:
        preset_document.setdefault(group, {})[name] = value
    else:
        preset_document[group] = value


def _check_value(key, field, value):
    if field in ("u.color", "v.color"):
        if not isinstance(value, str):
            raise SpecError(key, f'expected a colour "#rrggbb", got {_show(value)}')
        return value
    if field == "seed.mode":
        if value not in ("random", "noise", "square", "band"):
            raise SpecError(key, f'expected "random", "noise", "square" or "band", '
                            f"got {_show(value)}")
        return value
    if field in INTEGER_FIELDS or field in ("seed.size", "seed.wave"):
        if field in ("width", "height"):
            return _integer(key, value, 1, MAX_SIDE)
        if field == "steps":
            return _integer(key, value, 1, 2**31 - 1)
        return _integer(key, value, -2**31, 2**31 - 1)
    return _finite(key, value)


class Sweep:
    """A checked sweep: the base preset's object, the axes, seeds, calls."""

    def __init__(self, spec, preset, x, y, seeds, calls, thumbnail, branch=None):
        self.spec = spec
        self.branch = branch      # None, or {"along", "direction"}: see chain()
        self.preset = preset      # the base preset's JSON object, overrides applied
        self.x = x
        self.y = y
        self.seeds = seeds
        self.calls = calls
        self.thumbnail = thumbnail

    @property
    def model(self):
        return self.preset["model"]

    def tasks(self, threads=1):
        """The cell tasks, row by row along y, then x, then seed."""
        return list(self.iter_tasks(threads))

    def iter_tasks(self, threads=1, rows=None, columns=None):
        """The cell tasks one at a time, in the order of tasks(), made as
        they are asked for; rows and columns (ranges of j and i) limit
        them to a block of the plane."""
        for j in rows if rows is not None else range(len(self.y.values)):
            for i in columns if columns is not None else range(len(self.x.values)):
                yield from self.cell_tasks(i, j, threads)

    def cell_document(self, i, j):
        """The preset object of cell (i, j)."""
        document = json.loads(json.dumps(self.preset))
        set_field(document, self.x.field, self.x.values[i])
        set_field(document, self.y.field, self.y.values[j])
        return document

    def direction(self, r):
        """The direction replicate r follows its branch in: with "both",
        the first half of the replicates go up and the second half down."""
        direction = self.branch["direction"]
        if direction != "both":
            return direction
        return "up" if r < len(self.seeds) // 2 else "down"

    def chain(self, i, j, direction="up"):
        """The cells (i, j) starts from, first to last, when the sweep
        follows a branch: every cell before it along the axis, in the
        direction of the sweep; the first of them (or (i, j) itself when
        the list is empty) starts from the preset's seeding."""
        if self.branch is None:
            return []
        along_x = self.branch["along"] == "x"
        k, n = (i, len(self.x.values)) if along_x else (j, len(self.y.values))
        before = range(k) if direction == "up" else range(n - 1, k, -1)
        return [(m, j) if along_x else (i, m) for m in before]

    def cell_tasks(self, i, j, threads=1):
        """The tasks of cell (i, j), one per seed."""
        x_value, y_value = self.x.values[i], self.y.values[j]
        document = self.cell_document(i, j)
        tasks = []
        for r, seed in enumerate(self.seeds):
            chain = [] if self.branch is None else self.chain(i, j, self.direction(r))
            task = {"preset": document, "seed": seed, "calls": self.calls,
                    "thumbnail": self.thumbnail}
            if chain:
                # Each cell names its whole chain: a task stands alone, on
                # any worker, after any resume; a process that holds the
                # end of the chain's cells already runs only the rest.
                task["chain"] = [self.cell_document(a, b) for a, b in chain]
            task["key"] = task_key(task)
            task.update(index=[i, j, r], x=[self.x.field, x_value],
                        y=[self.y.field, y_value], threads=threads)
            if chain:
                task["start"] = [chain[-1][0], chain[-1][1], r]
            tasks.append(task)
        return tasks

    def document(self):
        return {"spec": self.spec, "preset": self.preset, "x": self.x.document(),
                "y": self.y.document(), "seeds": self.seeds, "calls": self.calls,
                "branch": self.branch,
                "thumbnail": self.thumbnail,
                "cells": len(self.x.values) * len(self.y.values) * len(self.seeds)}


def task_key(task):
    """The hash that names a task's result: what decides the result, and
    the format of the result."""
    decisive = {name: task[name] for name in ("preset", "seed", "calls", "thumbnail")}
    if "chain" in task:
        decisive["chain"] = task["chain"]
    decisive["format"] = CELL_FORMAT
    text = json.dumps(decisive, sort_keys=True, separators=(",", ":"), allow_nan=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def parse(spec, base=None):
    """A Sweep from the sweep file's JSON object; base is the folder that
    relative preset paths start from."""
    try:
        return _parse(spec, base)
    except RecursionError:
        raise SpecError("(top)", "nested too deeply to read") from None


def _parse(spec, base):
    if not isinstance(spec, dict):
        raise SpecError("(top)", "a sweep is a JSON object")
    for key in spec:
        if key not in TOP_KEYS:
            raise SpecError(key, f"unknown key (a sweep has {', '.join(TOP_KEYS)})")
    for key in ("preset", "x", "y"):
        if key not in spec:
            raise SpecError(key, "missing")
    if "description" in spec and not isinstance(spec["description"], str):
        raise SpecError("description", "expected a string")
    preset = _load_preset(spec["preset"], base)
    document = preset.document()
    overrides = spec.get("set", {})
    if not isinstance(overrides, dict):
        raise SpecError("set", "expected an object of settings fields and their values")
    for field, value in overrides.items():
        key = f"set.{field}"
        if field == "seed.value":
            raise SpecError(key, 'the sweep\'s seeds come from its "seed" key')
        if field not in SET_FIELDS:
            raise SpecError(key, f"unknown field (one of {', '.join(SET_FIELDS)})")
        set_field(document, field, _check_value(key, field, value))
    x = _axis("x", spec["x"])
    y = _axis("y", spec["y"])
    if x.field == y.field:
        raise SpecError("y.field", f"both axes run over {x.field}")
    for axis, name in ((x, "x"), (y, "y")):
        if axis.field in overrides:
            raise SpecError(f"set.{axis.field}", f"is the field of axis {name}")
    calls = _calls(spec.get("calls", preset.calls))
    seeds = _seeds(spec.get("seed"), preset)
    branch = _branch(spec.get("seed"), x, y)
    if branch is not None and branch["direction"] == "both":
        # Each seed twice: the first half of the replicates sweeps up,
        # the second half down.
        seeds = seeds + seeds
    thumbnail = _integer("thumbnail", spec.get("thumbnail", 40), 4, 256)
    cells = len(x.values) * len(y.values) * len(seeds)
    if cells > MAX_CELLS:
        raise SpecError("seed" if len(seeds) > 1 else "y.count",
                        f"{cells} cells; a sweep has at most {MAX_CELLS}")
    # Seeding a shape the grid cannot hold is the preset's fault, found
    # once here rather than in every cell.
    if document.get("seed", {}).get("mode") == "random":
        # A chosen seed turns the clock-seeded mode into repeatable noise.
        document["seed"]["mode"] = "noise"
    document.get("seed", {}).pop("value", None)
    # What does not change a cell's result stays out of its task, and so
    # out of its key: a new description keeps the cells of a sweep.
    document.pop("description", None)
    document.pop("output", None)
    document["calls"] = most_calls(calls)
    _check_cells(document, x, y, overrides)
    return Sweep(spec, document, x, y, seeds, calls, thumbnail, branch)


def _check_cells(document, x, y, overrides):
    """Every corner of the sweep is a preset the readers accept; a fault
    is laid at the key that set the field at fault."""
    for x_end, x_value in (("from", x.values[0]), ("to", x.values[-1])):
        for y_end, y_value in (("from", y.values[0]), ("to", y.values[-1])):
            corner = json.loads(json.dumps(document))
            set_field(corner, x.field, x_value)
            set_field(corner, y.field, y_value)
            try:
                preset_from_document(corner)
            except PresetError as error:
                field = getattr(error, "key", "")
                key = (f"x.{x_end}" if field == x.field else f"y.{y_end}" if field == y.field
                       else f"set.{field}" if field in overrides else "preset")
                raise SpecError(key, f"at {x.field} = {x_value}, {y.field} = {y_value} the "
                                f"preset is not valid: {error}") from None


def load(path):
    """A Sweep from a spec file."""
    path = Path(path)
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as error:
        raise SpecError("(file)", f"cannot read {path}: {error.strerror}") from None
    try:
        spec = json.loads(text)
    except RecursionError:
        raise SpecError("(file)", f"{path} is nested too deeply to read") from None
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise SpecError("(file)", f"{path} is not valid JSON: {error}") from None
    return parse(spec, base=path.resolve().parent)


def settings_of(document):
    """The Settings of a preset's JSON object."""
    return preset_from_document(document).settings


__all__ = ["Axis", "SpecError", "Sweep", "axis_values", "load", "parse",
           "set_field", "settings_of", "task_key"]
