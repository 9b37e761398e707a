"""The files of a sweep's folder: each written whole to a temporary file
beside it and renamed over the old one (cells.zarr, the record, is
written chunk by chunk: store.py), and the lock that keeps a folder to
one command."""
import csv
import errno
import fcntl
import io
import math
import os
import shutil
import tempfile
from pathlib import Path

from . import store as _store

SWEEP = "sweep.json"
STORE = _store.NAME
TABLE = "cells.csv"
SHEET = "sheet.png"
CLASSES = "classes.png"
LOCK = ".lock"
# The log of earlier versions of the atlas; a folder holding one holds a sweep.
OLD_LOG = "cells.jsonl"

CSV_COLUMNS = ("i", "j", "replicate", "x_field", "x_value", "y_field", "y_value", "seed",
               "class", "wavelength", "predicted_wavelength", "linear_pattern", "u_mean",
               "v_mean", "hash_u", "hash_v", "calls_run", "start", "seconds", "error")


class FolderError(RuntimeError):
    """A --out that cannot be the sweep's folder, or one in use."""


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def replace(path, data):
    """Writes data (bytes, or an iterable of bytes) to path through a
    temporary file in its folder."""
    path = Path(path)
    handle, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".tmp")
    try:
        # mkstemp makes the file private; the outputs get the usual mode.
        os.chmod(temporary, 0o666 & ~_umask())
        with os.fdopen(handle, "wb") as stream:
            if isinstance(data, (bytes, bytearray)):
                stream.write(data)
            else:
                for part in data:
                    stream.write(part)
            stream.flush()
            os.fsync(stream.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def make_folder(out):
    """Makes the folder out, with a message a user can act on where it
    cannot be one."""
    out = Path(out)
    if out.is_symlink() and not out.exists():
        raise FolderError(f"--out {out} is a link to {os.readlink(out)}, which does not exist")
    if out.exists() and not out.is_dir():
        raise FolderError(f"--out {out} is a file, not a folder")
    try:
        out.mkdir(parents=True, exist_ok=True)
    except (FileExistsError, NotADirectoryError):
        raise FolderError(f"--out {out}: a part of the path is a file, not a folder") from None


class FolderLock:
    """An exclusive lock on out/.lock for the life of a command: a second
    command on the same folder is refused, named by the first's process.
    The system drops the lock when the process ends, however it ends."""

    def __init__(self, out):
        path = Path(out) / LOCK
        self._stream = open(path, "a+", encoding="utf-8")
        try:
            fcntl.flock(self._stream.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as error:
            self._stream.seek(0)
            holder = self._stream.read().strip() or "unknown"
            self._stream.close()
            if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN, errno.EACCES):
                raise FolderError(f"{out} is in use by another patterna-atlas command "
                                  f"(process {holder}); wait for it to end or stop it") from None
            raise
        self._stream.seek(0)
        # What the last command left: the key of a cell it was running
        # when it ended, if it ended without closing.
        self.previous = None
        for line in self._stream.read().splitlines():
            if line.startswith("running "):
                self.previous = line.split()[1]
        self._stream.seek(0)
        self._stream.truncate()
        self._stream.write(f"{os.getpid()}\n")
        self._stream.flush()
        self._mark = self._stream.tell()

    def running(self, key):
        """Notes the cell this process runs now (None: none), so that the
        next command knows which cell was running if this one dies."""
        self._stream.seek(self._mark)
        self._stream.truncate()
        if key is not None:
            self._stream.write(f"running {key}\n")
        self._stream.flush()

    def release(self):
        if not self._stream.closed:
            self.running(None)
            self._stream.close()  # closing drops the lock


def holds_sweep(out):
    out = Path(out)
    return any((out / name).exists() for name in (STORE, OLD_LOG, TABLE))


def clear(out):
    """Removes the files of an earlier sweep from out."""
    out = Path(out)
    for name in (STORE,):
        if (out / name).exists():
            shutil.rmtree(out / name)
    for name in (OLD_LOG, TABLE, SHEET, CLASSES):
        try:
            (out / name).unlink()
        except FileNotFoundError:
            pass


def _number(value):
    if isinstance(value, float) and math.isnan(value):
        return ""
    return repr(float(value)) if isinstance(value, float) else str(value)


def table_rows(sweep, group):
    """cells.csv as bytes, a row at a time, in cell order, from the store."""
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow(CSV_COLUMNS)
    yield buffer.getvalue().encode("utf-8")
    for j, row in _store.rows(group):
        buffer.seek(0)
        buffer.truncate()
        y_value = sweep.y.values[j]
        for i, x_value in enumerate(sweep.x.values):
            for r, seed in enumerate(sweep.seeds):
                cell = {name: row[name][i, r] for name in row}
                failed = cell["class"] == _store.FAILED
                writer.writerow([
                    i, j, r, sweep.x.field, _number(x_value), sweep.y.field, _number(y_value),
                    seed, cell["class"], _number(float(cell["wavelength"])),
                    _number(float(cell["predicted_wavelength"])), cell["linear_pattern"],
                    _number(float(cell["u_mean"])), _number(float(cell["v_mean"])),
                    cell["hash_u"], cell["hash_v"],
                    "" if failed else int(cell["calls_run"]), cell["start"],
                    f"{float(cell['seconds']):.4f}", cell["error"]])
        yield buffer.getvalue().encode("utf-8")
