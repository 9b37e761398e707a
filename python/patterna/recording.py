"""Runs that record frames: Model.run and Line.run.

A run records a frame of the chosen kinds at its start and after every
every-th call, into arrays taken once, at the start, after the size of
the whole recording has been checked against a limit; the library's
values are copied once, straight into their place in those arrays.

The target of a run is anything with step(calls), time, calls,
_frame_layout() ({kind: (shape, dtype)} of one frame) and
_grab_frame(slots) (writes the kinds of slots, {kind: array}, into those
arrays): the plane and the line of a Model.
"""
import sys

import numpy as np

from . import _checks

# The default limit of a recording's frames, in bytes; max_bytes= raises it.
DEFAULT_MAX_BYTES = 1 << 30


class Recording:
    """Frames recorded by run(): recording["u"] (or recording.u) is an array
    of frames, its first axis the frame; times and calls say when each was
    recorded (the model's time and calls then).

    Planar kinds: "u", "v" (float64, (height, width)), "rgb" (uint8,
    (height, width, 3)).  Line kinds: "u", "v" (float64, (150,)), "bars"
    (int32, (2, 150): U then V), "rgb" (the bar picture, uint8).
    """

    def __init__(self, frames, times, calls):
        self._frames = frames
        self.times = times
        self.calls = calls

    @property
    def kinds(self):
        return tuple(self._frames)

    @property
    def nbytes(self):
        return sum(a.nbytes for a in self._frames.values()) + self.times.nbytes + self.calls.nbytes

    def __len__(self):
        return len(self.times)

    def __getitem__(self, kind):
        try:
            return self._frames[kind]
        except KeyError:
            raise KeyError(f"no {kind!r} frames were recorded (recorded: "
                           f"{', '.join(self._frames) or 'none'})") from None

    def __contains__(self, kind):
        return kind in self._frames

    def __getattr__(self, kind):
        frames = self.__dict__.get("_frames", {})
        if kind in frames:
            return frames[kind]
        raise AttributeError(f"Recording has no {kind!r} (recorded: {', '.join(frames)})")

    def save(self, path):
        """Writes the recording to a numpy .npz file (compressed): one array
        per kind, with times and calls."""
        arrays = {f"frames_{kind}": a for kind, a in self._frames.items()}
        np.savez_compressed(path, times=self.times, calls=self.calls, **arrays)

    @classmethod
    def load(cls, path):
        """A recording written by save(); nothing in the file is run or unpickled."""
        with np.load(path, allow_pickle=False) as data:
            names = set(data.files)
            if not {"times", "calls"} <= names:
                raise ValueError(f"{path}: not a recording (no times and calls)")
            frames = {name[len("frames_"):]: data[name] for name in data.files
                      if name.startswith("frames_")}
            times, calls = data["times"], data["calls"]
        for kind, array in frames.items():
            if len(array) != len(times):
                raise ValueError(f"{path}: {len(array)} {kind} frames for {len(times)} times")
        if len(calls) != len(times):
            raise ValueError(f"{path}: {len(calls)} call counts for {len(times)} times")
        return cls(frames, times, calls)

    def _truncate(self, count):
        self._frames = {kind: a[:count] for kind, a in self._frames.items()}
        self.times = self.times[:count]
        self.calls = self.calls[:count]

    def __repr__(self):
        span = f", time {self.times[0]:g} .. {self.times[-1]:g}" if len(self) else ""
        return (f"Recording({len(self)} frames of {', '.join(self._frames)}{span}, "
                f"{_size_text(self.nbytes)})")


def _size_text(count):
    for unit, size in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if count >= size:
            return f"{count / size:.1f} {unit}"
    return f"{count} bytes"


def frame_layout(target):
    """{kind: (shape, dtype)} of one frame of the target (a Model or its Line)."""
    return target._frame_layout()


def _plan(target, calls, every, record):
    calls = _checks.count("calls", calls)
    every = _checks.count("every", every, 1)
    if isinstance(record, str):
        record = (record,)
    record = tuple(record)
    layout = frame_layout(target)
    for kind in record:
        if kind not in layout:
            raise ValueError(f"cannot record {kind!r}: the kinds are {', '.join(layout)}")
    if len(set(record)) != len(record):
        raise ValueError(f"record names a kind twice: {record}")
    count = calls // every + 1
    per_frame = sum(int(np.prod(layout[k][0])) * np.dtype(layout[k][1]).itemsize
                    for k in record) + 16  # the time and the call count
    return calls, every, record, layout, count, count * per_frame


def recording_bytes(target, calls, every=1, record=("u", "v", "rgb")):
    return _plan(target, calls, every, record)[5]


def _progress_bar(progress, total):
    """A tqdm bar, or None: progress=None shows one on a terminal when tqdm
    is installed; True asks for one; False for none."""
    if progress is False or total == 0:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        if progress:
            raise ImportError("progress=True needs tqdm (Debian: python3-tqdm)") from None
        return None
    if progress is None and not (hasattr(sys.stderr, "isatty") and sys.stderr.isatty()):
        return None
    return tqdm(total=total, unit="call", leave=False)


def run(target, calls, every=1, record=("u", "v", "rgb"), callback=None, progress=None,
        max_bytes=None):
    """Steps the target calls times and records a frame of each kind in
    record at the start and after every every-th call, so calls // every + 1
    frames; calls past the last whole every are stepped, not recorded.

    The frames are taken in one piece first: when they would take more
    than max_bytes (1 GiB unless given) the run is refused with
    ValueError, which says how much it would take; recording_bytes() tells
    it beforehand.  callback(index, time, frame), frame a {kind: array}
    view of the recorded frame, is called for each frame as it is
    recorded; returning False ends the run there, with the frames so far.
    progress: see _progress_bar.
    """
    calls, every, kinds, layout, count, size = _plan(target, calls, every, record)
    limit = DEFAULT_MAX_BYTES if max_bytes is None else _checks.count("max_bytes", max_bytes)
    if size > limit:
        raise ValueError(f"recording {count} frames of {', '.join(kinds) or 'nothing'} would "
                         f"take {_size_text(size)} ({size} bytes), beyond max_bytes = "
                         f"{_size_text(limit)}: record fewer frames (a larger every) or "
                         f"fewer kinds, or raise max_bytes")
    callback = _checks.callback(callback)
    frames = {k: np.empty((count,) + layout[k][0], dtype=layout[k][1]) for k in kinds}
    recording = Recording(frames, np.empty(count, dtype=np.float64),
                          np.empty(count, dtype=np.int64))
    bar = _progress_bar(progress, calls)
    try:
        for index in range(count):
            if index:
                target.step(every)
                if bar is not None:
                    bar.update(every)
            view = {kind: frames[kind][index] for kind in kinds}
            if view:
                target._grab_frame(view)
            recording.times[index] = target.time
            recording.calls[index] = target.calls
            if callback is not None:
                if callback(index, target.time, view) is False:
                    recording._truncate(index + 1)
                    return recording
        rest = calls - (count - 1) * every
        if rest:
            target.step(rest)
            if bar is not None:
                bar.update(rest)
    finally:
        if bar is not None:
            bar.close()
    return recording
