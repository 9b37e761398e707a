"""The record of a sweep: cells.zarr, an xarray Dataset saved as Zarr
with dimensions y, x and replicate, a variable per measured column and
the thumbnails, written chunk by chunk as the results arrive.

    import xarray
    cells = xarray.open_zarr("out/cells.zarr")

A chunk is a run of cells along x in one row (with every replicate), so
that the cells of a sweep, handed out row by row, fill one chunk after
another: a chunk is held in memory while its cells run, written when the
last arrives, and written as it stands every FLUSH_SECONDS, so that a
reader sees the sweep grow and a killed command loses at most those
seconds of results.
"""
import math
import os
import re
import shutil
import time
from pathlib import Path

import numpy as np

from .cell import thumbnail_array
from .classify import CLASSES
from .spec import most_calls

NAME = "cells.zarr"
FLUSH_SECONDS = 1.0
CHUNK_BYTES = 4 << 20
CHUNK_CELLS = 1024
FAILED = "failed"
KNOWN_CLASSES = CLASSES + (FAILED,)
_HEX64 = re.compile(r"[0-9a-f]{64}\Z")


def _stats(result, group, name):
    values = (result.get("stats") or {}).get(group) or {}
    return values.get(name)


def _pattern_wavelength(result):
    # A field without variation, or one that blew up, has no wavelength.
    value = (result.get("stats") or {}).get("wavelength")
    kind = result["class"]
    if kind in ("blown_up", "extinct", FAILED) or kind.startswith("uniform") or not value:
        return None
    return value


def _predicted_wavelength(result):
    value = (result.get("linear") or {}).get("wavelength")
    return value or None  # 0: the uniform mode, no wavelength


def _picture(result):
    picture = result.get("thumbnail")
    return picture if isinstance(picture, dict) else {}


def _linear(name):
    return lambda result: (result.get("linear") or {}).get(name)


# (name, dtype, what a cell not yet run holds, the value from a result).
# Floats hold NaN where a value has no meaning; cells.csv leaves those
# empty.  A column added here is stored, checked on resuming and, when
# named in outputs.CSV_COLUMNS, tabled.
VARIABLES = (
    ("done", "bool", False, lambda r: True),
    ("key", "<U64", "", lambda r: r["key"]),
    ("class", "<U16", "", lambda r: r["class"]),
    ("error", "<U240", "", lambda r: r.get("error", "")),
    ("hash_u", "<U64", "", lambda r: r.get("hash_u", "")),
    ("hash_v", "<U64", "", lambda r: r.get("hash_v", "")),
    ("wavelength", "f8", math.nan, _pattern_wavelength),
    ("predicted_wavelength", "f8", math.nan, _predicted_wavelength),
    ("linear_pattern", "<U16", "", lambda r: (r.get("linear") or {}).get("pattern", "")),
    ("max_dt", "f8", math.nan, _linear("max_dt")),
    ("u_min", "f8", math.nan, lambda r: _stats(r, "u", "min")),
    ("u_max", "f8", math.nan, lambda r: _stats(r, "u", "max")),
    ("u_mean", "f8", math.nan, lambda r: _stats(r, "u", "mean")),
    ("v_min", "f8", math.nan, lambda r: _stats(r, "v", "min")),
    ("v_max", "f8", math.nan, lambda r: _stats(r, "v", "max")),
    ("v_mean", "f8", math.nan, lambda r: _stats(r, "v", "mean")),
    ("start", "<U24", "", lambda r: "" if not r.get("start") else
     f"{r['start'][0]} {r['start'][1]}"),
    ("calls_run", "i8", -1, lambda r: (r.get("stats") or {}).get("calls_run", 0)),
    ("seconds", "f8", math.nan, lambda r: r.get("seconds")),
    ("package", "<U32", "", lambda r: (r.get("versions") or {}).get("package", "")),
    ("library", "<U32", "", lambda r: (r.get("versions") or {}).get("library", "")),
    ("thumbnail_height", "i2", 0, lambda r: _picture(r).get("height", 0)),
    ("thumbnail_width", "i2", 0, lambda r: _picture(r).get("width", 0)),
)
CELL_DIMENSIONS = ["y", "x", "replicate"]
THUMBNAIL_DIMENSIONS = CELL_DIMENSIONS + ["pixel_y", "pixel_x", "rgb"]


class StoreError(RuntimeError):
    """A store that this sweep cannot use."""


def _zarr():
    try:
        import zarr
    except ImportError:
        raise StoreError("the atlas writes its cells with Zarr (Debian: python3-zarr)") from None
    return zarr


def chunk_columns(sweep):
    """Cells along x in one chunk."""
    side = sweep.thumbnail
    cells = max(1, min(CHUNK_CELLS, CHUNK_BYTES // (side * side * 3)))
    return max(1, min(len(sweep.x.values), cells // len(sweep.seeds)))


class Store:
    """cells.zarr of one sweep, open for writing.

    open() makes it (or, resuming, keeps it when its shape fits the
    sweep); rows and chunks are visited in the order the cells run;
    begin(j, columns, tasks) checks the kept cells of a chunk against
    their tasks and returns the tasks still to run; put(result) files a
    result; close() writes what is held."""

    def __init__(self, path, sweep, group, repaired=0, fresh=False):
        self.path = Path(path)
        self.sweep = sweep
        self.group = group
        self.columns = group.attrs["chunk_columns"]
        self.arrays = {name: group[name] for name, *_ in VARIABLES}
        self.arrays["thumbnail"] = group["thumbnail"]
        self.held = {}          # (j, first column) -> _Chunk
        self.last_flush = time.monotonic()
        self.kept = 0
        self.repaired = repaired
        self.other_version = 0
        self.problems = {}
        # A store made by this command holds nothing to read back.
        self.fresh = fresh

    @classmethod
    def open(cls, path, sweep, resume, wanted):
        zarr = _zarr()
        path = Path(path)
        if resume and path.exists():
            try:
                group = zarr.open_group(str(path), mode="r+")
                if _fits(group, sweep):
                    return cls(path, sweep, group)
            except Exception:  # a store too damaged to open is started again
                pass
            shutil.rmtree(path)
            store = cls(path, sweep, _create(zarr, path, sweep, wanted), fresh=True)
            store.problems["a store that does not fit this sweep, started again"] = 1
            return store
        if path.exists():
            shutil.rmtree(path)
        return cls(path, sweep, _create(zarr, path, sweep, wanted), fresh=True)

    def chunks(self):
        """(j, range of i) of every chunk, in the order the cells run."""
        nx = len(self.sweep.x.values)
        for j in range(len(self.sweep.y.values)):
            for first in range(0, nx, self.columns):
                yield j, range(first, min(nx, first + self.columns))

    def begin(self, j, columns, tasks, wanted):
        """The tasks of chunk (j, columns) whose cells are not kept: a kept
        cell must be a finished result of the very task at its place, made
        by this version; any other is dropped and run again."""
        if self.fresh:
            chunk = _Chunk(self, j, columns, _empty(len(columns), len(self.sweep.seeds),
                                                    self.sweep.thumbnail))
            self.held[(j, columns.start)] = chunk
            chunk.waiting = len(tasks)
            return tasks
        region = (slice(j, j + 1), slice(columns.start, columns.stop))
        chunk = _Chunk(self, j, columns, {name: array[region] for name, array in
                                          self.arrays.items()})
        todo = []
        cleared = False
        for task in tasks:
            i, _, r = task["index"]
            problem = chunk.check(i - columns.start, r, task, wanted)
            if problem is None:
                self.kept += 1
                continue
            if problem != "not run":
                if problem == "of another version":
                    self.other_version += 1
                else:
                    self.problems[problem] = self.problems.get(problem, 0) + 1
                chunk.clear(i - columns.start, r)
                cleared = True
            todo.append(task)
        if todo:
            chunk.waiting = len(todo)
            chunk.dirty = cleared
            self.held[(j, columns.start)] = chunk
        return todo

    def put(self, result):
        i, j, r = result["index"]
        first = i - i % self.columns
        chunk = self.held[(j, first)]
        chunk.fill(i - first, r, result)
        if chunk.waiting == 0:
            chunk.write()
            del self.held[(j, first)]
        elif time.monotonic() - self.last_flush >= FLUSH_SECONDS:
            self.flush()

    def flush(self):
        for chunk in self.held.values():
            if chunk.dirty:
                chunk.write()
        self.last_flush = time.monotonic()

    def close(self):
        self.flush()
        self.held.clear()

    def report(self):
        """One line on what resuming dropped, or None."""
        parts = [f"{count} {problem}" for problem, count in sorted(self.problems.items())]
        if self.other_version:
            parts.append(f"{self.other_version} made by another version of patterna")
        if not parts:
            return None
        return (f"{self.path}: {', '.join(parts)}; those cells are run again "
                f"({self.kept} kept)")


class _Chunk:
    def __init__(self, store, j, columns, values):
        self.store = store
        self.j = j
        self.columns = columns
        self.values = values
        self.waiting = 0
        self.dirty = False

    def check(self, c, r, task, wanted):
        """None for a kept cell that is the task's finished result; else why not."""
        v = {name: array[0, c, r] for name, array in self.values.items() if name != "thumbnail"}
        if not v["done"]:
            return "not run"
        if str(v["key"]) != task["key"]:
            return "kept for another cell or another sweep"
        if (str(v["package"]), str(v["library"])) != (wanted["package"], wanted["library"]):
            return "of another version"
        kind = str(v["class"])
        if kind not in KNOWN_CLASSES:
            return "of an unknown class"
        if kind == FAILED:
            # A failure is kept as the cell's result until --resume runs it again.
            return "failed before"
        if not (_HEX64.match(str(v["hash_u"])) and _HEX64.match(str(v["hash_v"]))):
            return "with a malformed hash"
        side = task["thumbnail"]
        if not (1 <= v["thumbnail_height"] <= side and 1 <= v["thumbnail_width"] <= side):
            return "with a thumbnail of the wrong size"
        if not 0 <= v["calls_run"] <= most_calls(task["calls"]):
            return "with a call count beyond the sweep's"
        if not (math.isfinite(v["seconds"]) and v["seconds"] >= 0):
            return "with a bad time"
        return None

    def clear(self, c, r):
        for name, _, empty, _ in VARIABLES:
            self.values[name][0, c, r] = empty
        self.values["thumbnail"][0, c, r] = 0

    def fill(self, c, r, result):
        for name, _, empty, value in VARIABLES:
            found = value(result)
            self.values[name][0, c, r] = empty if found is None else found
        picture = thumbnail_array(result["thumbnail"]) if _picture(result) else None
        self.values["thumbnail"][0, c, r] = 0
        if picture is not None:
            self.values["thumbnail"][0, c, r, :picture.shape[0], :picture.shape[1]] = picture
        self.waiting -= 1
        self.dirty = True

    def write(self):
        region = (slice(self.j, self.j + 1), slice(self.columns.start, self.columns.stop))
        # done last: a command killed halfway through leaves no cell
        # marked done without its values.
        for name, array in self.store.arrays.items():
            if name != "done":
                array[region] = self.values[name]
        self.store.arrays["done"][region] = self.values["done"]
        self.dirty = False


def _empty(columns, replicates, side):
    """The values of a chunk of columns cells along x before any has run."""
    values = {name: np.full((1, columns, replicates), empty, dtype=dtype)
              for name, dtype, empty, _ in VARIABLES}
    values["thumbnail"] = np.zeros((1, columns, replicates, side, side, 3), dtype="u1")
    return values


def _fits(group, sweep):
    attrs = group.attrs
    return (attrs.get("shape") == _shape(sweep) and attrs.get("thumbnail") == sweep.thumbnail
            and attrs.get("chunk_columns") == chunk_columns(sweep)
            and all(name in group for name, *_ in VARIABLES) and "thumbnail" in group)


def _shape(sweep):
    return [len(sweep.y.values), len(sweep.x.values), len(sweep.seeds)]


def _create(zarr, path, sweep, wanted):
    """An empty store of the sweep's shape, every chunk written once, so
    that a reader finds the empty values before the cells arrive.  It is
    made beside path and renamed into place whole: a reader finds no store
    until then, never one whose chunks are not yet written (those without
    a fill value would read as whatever memory held)."""
    building = path.with_name(f".{path.name}.tmp")
    if building.exists():  # left by a command that died making it
        shutil.rmtree(building)
    group = zarr.open_group(str(building), mode="w")
    shape = _shape(sweep)
    ny, nx, nr = shape
    columns = chunk_columns(sweep)
    chunks = (1, columns, nr)
    side = sweep.thumbnail
    for name, dtype, empty, _ in VARIABLES:
        # Floats mark a missing value with NaN, which xarray reads as
        # missing; the others keep no fill value, so that xarray leaves
        # their type alone, and are written whole here.
        fill = empty if dtype == "f8" else None
        array = group.create_dataset(name, shape=shape, chunks=chunks, dtype=dtype,
                                     fill_value=fill)
        array.attrs["_ARRAY_DIMENSIONS"] = CELL_DIMENSIONS
        if fill is None:
            row = np.full((1, nx, nr), empty, dtype=dtype)
            for j in range(ny):
                array[j:j + 1] = row
    thumbnails = group.create_dataset("thumbnail", shape=shape + [side, side, 3],
                                      chunks=chunks + (side, side, 3), dtype="u1",
                                      fill_value=None)
    thumbnails.attrs["_ARRAY_DIMENSIONS"] = THUMBNAIL_DIMENSIONS
    empty = np.zeros((1, columns, nr, side, side, 3), dtype="u1")
    for j in range(ny):
        for first in range(0, nx, columns):
            last = min(nx, first + columns)
            thumbnails[j:j + 1, first:last] = empty[:, :last - first]
    coordinates = []
    for dimension, axis in (("y", sweep.y), ("x", sweep.x)):
        values = np.asarray(axis.values, dtype="f8")
        array = group.create_dataset(dimension, data=values, fill_value=None)
        array.attrs.update(_ARRAY_DIMENSIONS=[dimension], field=axis.field, scale=axis.scale)
        named = group.create_dataset(axis.field, data=values, fill_value=None)
        named.attrs["_ARRAY_DIMENSIONS"] = [dimension]
        coordinates.append(axis.field)
    replicate = group.create_dataset("replicate", data=np.arange(nr, dtype="i8"),
                                     fill_value=None)
    replicate.attrs["_ARRAY_DIMENSIONS"] = ["replicate"]
    seed = group.create_dataset("seed", data=np.asarray(sweep.seeds, dtype="i8"), fill_value=None)
    seed.attrs["_ARRAY_DIMENSIONS"] = ["replicate"]
    coordinates.append("seed")
    group.attrs.update(coordinates=" ".join(coordinates), shape=shape, thumbnail=side,
                       chunk_columns=columns, calls=sweep.calls, x_field=sweep.x.field,
                       y_field=sweep.y.field, package=wanted["package"],
                       library=wanted["library"])
    zarr.consolidate_metadata(str(building))
    os.replace(building, path)
    return zarr.open_group(str(path), mode="r+")


def read(path):
    """The store at path for reading (a zarr group)."""
    return _zarr().open_group(str(path), mode="r")


def rows(group, names=None):
    """Each row j of the plane as a dict of arrays (x, replicate) of the
    variables named (all but the thumbnails), one row in memory at a time."""
    names = names or [name for name, *_ in VARIABLES]
    ny = group.attrs["shape"][0]
    for j in range(ny):
        yield j, {name: group[name][j] for name in names}


def thumbnails(group, j, replicate=0):
    """Row j's thumbnails of one replicate: (x, side, side, 3) uint8, and
    their heights and widths."""
    return (group["thumbnail"][j, :, replicate], group["thumbnail_height"][j, :, replicate],
            group["thumbnail_width"][j, :, replicate])
