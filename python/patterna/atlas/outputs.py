"""The files of a sweep's folder: each written whole to a temporary file
beside it and renamed over the old one, but for cells.jsonl, to which a
line is appended (and flushed) as each cell finishes."""
import csv
import io
import json
import os
import tempfile
from pathlib import Path

SWEEP = "sweep.json"
CELLS = "cells.jsonl"
TABLE = "cells.csv"
SHEET = "sheet.png"
CLASSES = "classes.png"

CSV_COLUMNS = ("i", "j", "replicate", "x_field", "x_value", "y_field", "y_value", "seed",
               "class", "wavelength", "predicted_wavelength", "linear_pattern", "hash_u",
               "hash_v", "seconds")


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def replace(path, data):
    """Writes data (bytes) to path through a temporary file in its folder."""
    path = Path(path)
    handle, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".tmp")
    try:
        # mkstemp makes the file private; the outputs get the usual mode.
        os.chmod(temporary, 0o666 & ~_umask())
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
            stream.flush()
            os.fsync(stream.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def json_line(result):
    return json.dumps(result, sort_keys=True, separators=(",", ":"), allow_nan=False) + "\n"


def read_cells(path, keys):
    """The results in a cells.jsonl whose keys are among keys, first of
    each key kept; a line cut short by a kill is left out."""
    found = {}
    try:
        text = Path(path).read_text(encoding="utf-8")
    except FileNotFoundError:
        return found
    for line in text.splitlines():
        try:
            result = json.loads(line)
        except json.JSONDecodeError:
            continue
        if isinstance(result, dict) and result.get("key") in keys:
            found.setdefault(result["key"], result)
    return found


class CellLog:
    """cells.jsonl open for appending, one flushed line per result."""

    def __init__(self, path, results):
        # Start from the results kept, so that a torn last line goes.
        replace(path, "".join(json_line(r) for r in results).encode("utf-8"))
        self._stream = open(path, "a", encoding="utf-8")

    def append(self, result):
        self._stream.write(json_line(result))
        self._stream.flush()

    def close(self):
        self._stream.close()


def _number(value):
    if value is None:
        return ""
    return repr(float(value)) if isinstance(value, float) else str(value)


def table(results):
    """cells.csv of the results, in cell order."""
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow(CSV_COLUMNS)
    for r in results:
        linear = r.get("linear") or {}
        i, j, replicate = r["index"]
        writer.writerow([
            i, j, replicate, r["x"][0], _number(r["x"][1]), r["y"][0], _number(r["y"][1]),
            r["seed"], r["class"], _number(r["stats"].get("wavelength")),
            _number(linear.get("wavelength")), linear.get("pattern", ""), r["hash_u"],
            r["hash_v"], f"{r['seconds']:.4f}"])
    return buffer.getvalue().encode("utf-8")
