"""The model: the library's one planar and one line model, driven from Python.

Model (the plane) and Line (model.line) share one base, _Simulation: what
they do alike is written once there, and each names its library functions
once, in its _CALLS.  Arrays handed out are copies unless they come from
live_planes() or live_bars(), which read the library's memory at each
access and refuse to once the model is closed.

Threads: one model is live per process, guarded by a process-wide lock
held from Model() to close(); every call into the library is made under
a second process-wide lock, so that calls from several threads run one
at a time and close() waits for a call in progress to end.
"""
import ctypes
import dataclasses
import weakref
from dataclasses import dataclass

import numpy as np

from . import _checks, _lock
from ._library import BAR_MAX, LINE_CELLS, library
from .errors import ClosedModelError, ModelError, ModelMemoryError
from .linear import linear_analysis
from .live import LiveArray, memories
from .pictures import bar_picture, png_bytes, write_png
from .recording import recording_bytes as _recording_bytes
from .recording import run as _run
from .seeding import seed_preset as _seed_preset
from .settings import Settings
from .settling import EVERY, TOLERANCE
from .settling import settle as _settle
from .stability import StabilityCheck

__all__ = ["Line", "LiveArray", "Model"]

_double_p = ctypes.POINTER(ctypes.c_double)


def _pointer(array):
    return None if array is None else array.ctypes.data_as(_double_p)


@dataclass(frozen=True)
class _Calls:
    """The library's functions for one of its two models, by what they do:
    their names, or, bound to the loaded library, the functions."""

    seed: str        # noise within the seeding ranges (ModelParams)
    zero: str
    step: str        # one call of steps x two Euler steps (ModelParams)
    set_u: str       # one cell's U, V (the cell's coordinates, the value)
    set_v: str
    read: str        # both fields out, and in (NULL skips a species)
    write: str
    paint: str       # a seeding shape over the fields (see patterna.seeding)
    render: str      # into the library's arrays below (ModelParams)
    arrays: tuple    # the getters of those arrays
    array_type: type
    noun: str        # what read and write move, for errors


_PLANE_CALLS = _Calls("SetInit", "SetZero", "RD", "SetValueU", "SetValueV",
                      "PatternaReadFields", "PatternaWriteFields", "PatternaSeedShape", "SetView",
                      ("GetViewR", "GetViewG", "GetViewB"), ctypes.c_uint8, "the fields")
_LINE_CALLS = _Calls("SetInit1", "SetZero1", "RD1", "SetValueU1", "SetValueV1",
                     "PatternaReadLine", "PatternaWriteLine", "PatternaSeedShapeLine", "SetLength",
                     ("GetLengthU", "GetLengthV"), ctypes.c_int32, "the line")


def _bind(lib, calls):
    """calls with the library's functions in place of their names: those
    that do not take the call lock, which every caller holds already.  A
    function the library may lack is None there (lib.function(name) says
    why it is missing)."""
    unlocked = lib.unlocked
    functions = {field.name: unlocked.get(getattr(calls, field.name)) for field in
                 dataclasses.fields(calls) if field.name not in ("arrays", "array_type", "noun")}
    return dataclasses.replace(calls, arrays=tuple(unlocked[name] for name in calls.arrays),
                               **functions)


class _Simulation:
    """What the plane and the line have in common.

    A subclass sets _CALLS, _WHAT (how errors name it), _LINE and
    _field_shape, and gives _owner_model() (the Model, or ClosedModelError)
    and settings.  _fns holds the functions of _CALLS, bound to the
    library: they are called with the call lock held."""

    __slots__ = ("_calls", "_time", "_stability", "_fns")
    _CALLS = None
    _WHAT = None
    _LINE = None

    def _start(self, lib):
        self._fns = _bind(lib, self._CALLS)
        self._calls, self._time = 0, 0.0
        self._stability = StabilityCheck(line=self._LINE)

    def _library(self):
        """The library, its model checked live; call with the call lock held."""
        return self._owner_model()._live_library(self._WHAT)

    # ---- time ---------------------------------------------------------

    @property
    def calls(self):
        """Step calls made since the last seed or zero."""
        return self._calls

    @calls.setter
    def calls(self, value):
        self._calls = _checks.count("calls", value)

    @property
    def time(self):
        """Simulated time since the last seed or zero: each call adds
        2 x steps x dt with the settings of that call.  Both may be set,
        say after restoring a saved state."""
        return self._time

    @time.setter
    def time(self, value):
        self._time = _checks.finite("time", value)

    def linear_report(self):
        """The library's linear analysis of the current settings on this
        grid or line (a LinearReport)."""
        model = self._owner_model()
        model._require_live(self._WHAT)
        return linear_analysis(model.settings, line=self._LINE)

    # ---- state --------------------------------------------------------

    def seed(self, seed=None):
        """Seeds U and V at random within the seeding ranges of the settings.
        With a seed (0 .. 2**32 - 1) the generator starts anew from it, and
        the fields are the same on every machine; without one it goes on
        from where it is (after creation: from the clock).  The plane and
        the line draw from the same generator.  Time and calls start again
        from 0."""
        seed = None if seed is None else _checks.seed_value(seed)
        with _lock.CALLS:
            lib = self._library()
            record, _ = self.settings._record()
            if seed is not None:
                lib.PatternaSeedRandom(seed)
            self._fns.seed(record)
            self._calls, self._time = 0, 0.0

    def zero(self):
        """Sets U and V to 0 everywhere; time and calls start again from 0."""
        with _lock.CALLS:
            self._library()
            self._fns.zero()
            self._calls, self._time = 0, 0.0

    def step(self, calls=1):
        """Advances by calls x settings.steps iterations of two Euler steps.
        Warns (StabilityWarning) when dt is beyond the bound for these
        settings."""
        calls = _checks.count("calls", calls)
        settings = self.settings
        self._stability.check(settings, stacklevel=3)
        with _lock.CALLS:
            self._library()
            step = self._fns.step
            record, _ = settings._record()
            per_call = 2 * max(settings.steps, 0) * settings.dt
            for _ in range(calls):
                step(record)
                self._calls += 1
                self._time += per_call

    def run(self, calls, every=1, record=("u", "v", "rgb"), *, callback=None, progress=None,
            max_bytes=None):
        """Steps calls times and records frames at the start and after every
        every-th call: returns a Recording (see patterna.Recording)."""
        return _run(self, calls, every, record, callback, progress, max_bytes)

    def recording_bytes(self, calls, every=1, record=("u", "v", "rgb")):
        """The bytes that run() with these arguments would take for its frames."""
        return _recording_bytes(self, calls, every, record)

    def settle(self, max_calls, every=EVERY, tolerance=TOLERANCE):
        """Steps until the field has settled, or max_calls calls: returns a
        Settling (settled, calls, time, change, reason).  See
        patterna.settling for the rule and its tolerance."""
        return _settle(self, max_calls, every, tolerance)

    def _set_cell(self, where, u, v):
        u = None if u is None else _checks.number("u", u)
        v = None if v is None else _checks.number("v", v)
        with _lock.CALLS:
            self._library()
            if u is not None:
                self._fns.set_u(*where, u)
            if v is not None:
                self._fns.set_v(*where, v)

    def _read(self, u, v):
        if self._fns.read(_pointer(u), _pointer(v)) != 0:
            raise ClosedModelError(f"the library holds no model to read {self._CALLS.noun} of")

    def fields(self, out=None):
        """(U, V): copies of the fields, float64 arrays.  out=(u, v): arrays
        of that shape (float64, C-contiguous, writeable) that the fields are
        copied into instead, and returned; None in place of one skips that
        species."""
        if out is None:
            u = np.empty(self._field_shape, dtype=np.float64)
            v = np.empty(self._field_shape, dtype=np.float64)
        else:
            u, v = _checks.fields_out(out, self._field_shape)
        with _lock.CALLS:
            self._library()
            self._read(u, v)
        return u, v

    def set_fields(self, u=None, v=None):
        """Sets U and/or V from arrays of the fields' shape, the values
        unchanged, and refreshes the border, so that the state steps on as
        one the library seeded.  None leaves that species as it is.  Time
        and calls are left as they are."""
        shape = self._field_shape
        u = None if u is None else _checks.field_in("u", u, shape)
        v = None if v is None else _checks.field_in("v", v, shape)
        with _lock.CALLS:
            self._library()
            if self._fns.write(_pointer(u), _pointer(v)) != 0:
                raise ClosedModelError(f"the library holds no model to write "
                                       f"{self._CALLS.noun} of")

    def _paint(self, shape, size, wave, u, v):
        """Paints a seeding shape (SHAPES) over the fields, its cells at u
        and v percent of the scales; the line has no wave."""
        with _lock.CALLS:
            lib = self._library()
            record, _ = self.settings._record()
            shape_size = (shape, size) if self._LINE else (shape, size, wave)
            if lib.function(self._CALLS.paint)(record, *shape_size, u, v) != 0:
                raise ValueError(f"the library refused the shape {shape}, size {size}, wave {wave}")

    # ---- the library's arrays -----------------------------------------

    def render(self):
        """Renders into the library's arrays (see live_planes, live_bars)."""
        with _lock.CALLS:
            self._library()
            self._render()

    def _render(self):
        self._fns.render(self.settings._record()[0])

    def _rendered(self):
        """The library's arrays, rendered anew, on its memory: copy them
        before the call lock is let go."""
        self._render()
        return memories(self._fns.arrays, self._array_shape, self._CALLS.array_type)

    def _live_arrays(self):
        with _lock.CALLS:
            self._library()
            model = self._owner_model()
            return tuple(LiveArray(model, getter, self._array_shape, self._CALLS.array_type)
                         for getter in self._fns.arrays)

    def _grab_frame(self, slots):
        """Copies the kinds of slots ({kind: array of one frame}) into them
        (see patterna.recording), once each, under one hold of the lock."""
        with _lock.CALLS:
            self._library()
            if "u" in slots or "v" in slots:
                self._read(slots.get("u"), slots.get("v"))
            self._grab_rendered(slots)

    # ---- pictures -----------------------------------------------------

    def to_png(self, path, scale=None):
        """Writes the picture as a PNG file, each cell scale x scale pixels
        (by default enough for a picture of a few hundred pixels)."""
        write_png(path, self._picture(), scale)

    def _repr_png_(self):
        try:
            self._owner_model()._require_live(self._WHAT)
        except ClosedModelError:
            return None
        return png_bytes(self._picture())


class Model(_Simulation):
    """The library's model: a planar grid of settings.width x settings.height
    cells, and the line of 150 cells as model.line.

    with Model(settings) as m:
        m.seed(1)
        m.step(10)
        u, v = m.fields()      # float64 arrays of shape (height, width)
        rgb = m.view()         # uint8 array of shape (height, width, 3)

    m.settings is the settings object given, not a copy: every call passes
    its current values to the library, so a change of a rate, of dt or of
    a colour applies from the next call; width and height are fixed for
    the model's life, and changing them raises ValueError.

    One model can be live in a process at a time.  wait=False (the
    default) raises ModelError when another one is live; wait=True waits
    until it is closed; a number of seconds waits at most that long (0:
    not at all), then raises ModelError.
    """

    __slots__ = ("_lib", "_settings", "_closed", "_width", "_height", "_size", "line",
                 "__weakref__")
    _CALLS = _PLANE_CALLS
    _WHAT = "the model"
    _LINE = False

    def __init__(self, settings, *, wait=False):
        _checks.instance("settings", settings, Settings)
        _checks.wait_seconds(wait)  # a bad wait= is refused before anything waits
        self._closed = True  # until the library holds the model
        lib = library()
        width, height = settings.width, settings.height
        if lib.PatternaModelBytes(width, height) < 0:
            raise ValueError(f"the library refuses a grid of {width} x {height} cells "
                             "(negative, or too large to count in memory)")
        self._lib = lib
        self._width, self._height = width, height
        # PatternaGetSize, what it writes at each check that the library's
        # model is still this one, and the references it is called with.
        cells = (ctypes.c_int32(), ctypes.c_int32())
        self._size = (lib.unlocked["PatternaGetSize"],) + cells + tuple(
            ctypes.byref(cell) for cell in cells)
        self._settings = settings
        self._start(lib)
        _lock.take_model(wait)
        try:
            with _lock.CALLS:
                # A model inherited across fork is the parent's; Initialize
                # releases the child's copy of it.
                if lib.PatternaGetSize(None, None) == 1 and not _lock.INHERITED:
                    raise ModelError("the library already holds a model that was made "
                                     "outside this package")
                lib.Initialize(settings._record()[0])
                _lock.INHERITED = False
                if not lib.GetViewR():
                    raise ModelMemoryError(f"the library could not allocate a model of "
                                           f"{width} x {height} cells")
                self._closed = False
                _lock.set_live(self)
        except BaseException:
            _lock.OWNER.release()
            raise
        settings._bind(self)
        self.line = Line(self)
        # A dt beyond the explicit-Euler bound is told at once, on either model.
        # Where the host turns that warning into an error the model is
        # released before the error leaves: the traceback would otherwise
        # keep it, and the process-wide lock with it, alive.
        try:
            self._stability.check(settings, stacklevel=3)
            self.line._stability.check(settings, stacklevel=3)
        except BaseException:
            self.close()
            raise

    # ---- lifecycle ----------------------------------------------------

    @property
    def closed(self):
        return self._closed

    @property
    def width(self):
        return self._width

    @property
    def height(self):
        return self._height

    def close(self):
        """Releases the model; a second close does nothing.  From another
        thread it waits for a call in progress to end."""
        with _lock.CALLS:
            if self._closed:
                return
            self._closed = True
            self._lib.Delete()
            self._settings._bind(None)
            _lock.set_live(None)
            _lock.OWNER.release()

    def _forget(self):
        # In a child made by fork: this model is the parent's.  Closed here
        # without a call into the library, whose copy the next model releases.
        self._closed = True
        self._settings._bind(None)

    def __repr__(self):
        if not hasattr(self, "line"):
            return "Model(not made)"
        s = self._settings
        state = "closed" if self._closed else "live"
        return (f"Model({self._width} x {self._height} cells, {state}, dt={s.dt!r}, "
                f"steps={s.steps}, calls={self._calls}, time={self._time:g}; "
                f"line of {LINE_CELLS} cells: calls={self.line.calls}, "
                f"time={self.line.time:g})")

    def __enter__(self):
        self._require_live("the model")
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        # A model dropped without close() gives its memory back all the same.
        # At interpreter exit the modules may be gone; the library then
        # releases the model itself when it is unloaded.
        if not getattr(self, "_closed", True):
            try:
                self.close()
            except Exception:
                pass

    def _owner_model(self):
        return self

    def _require_live(self, what):
        if self._closed:
            raise ClosedModelError(f"{what} was used after the model was closed")

    def _live_library(self, what):
        """The library, once this model is checked live and still the
        library's; call with the call lock held."""
        self._require_live(what)
        get_size, width, height, width_p, height_p = self._size
        if get_size(width_p, height_p) != 1:
            raise ClosedModelError(f"{what} was used after the library's model was "
                                   "released outside this package")
        if width.value != self._width or height.value != self._height:
            raise ModelError(f"the library's model was replaced outside this package "
                             f"(by one of {width.value} x {height.value} cells)")
        return self._lib

    @property
    def settings(self):
        """The settings passed to every call: change their fields in place,
        or assign other settings of the same grid size."""
        return self._settings

    @settings.setter
    def settings(self, settings):
        _checks.instance("settings", settings, Settings)
        with _lock.CALLS:
            self._require_live("the model")
            if (settings.width, settings.height) != (self._width, self._height):
                raise ValueError(
                    f"settings of {settings.width} x {settings.height} cells cannot replace "
                    f"those of this model of {self._width} x {self._height}: the grid is "
                    f"fixed when the model is made")
            if settings is not self._settings:
                self._settings._bind(None)
                settings._bind(self)
                self._settings = settings

    @property
    def shape(self):
        """(height, width): the shape of the planar arrays."""
        return (self._height, self._width)

    _field_shape = shape
    _array_shape = shape

    # ---- the plane's own calls ----------------------------------------

    def seed_preset(self, preset, seed=None):
        """Seeds the plane and the line as the demo seeds the preset (a
        Preset, or a shipped preset's name): its noise, then its square or
        band, on this model's grid; seed replaces the preset's value.  See
        patterna.seeding."""
        _seed_preset(self, preset, seed)

    def set_cell(self, x, y, u=None, v=None):
        """Sets U and/or V of cell (x, y).  Unlike set_fields, this leaves the
        ghost border as it was, as the library's single-cell edits do."""
        x = _checks.index("x", x, self._width)
        y = _checks.index("y", y, self._height)
        self._set_cell((x, y), u, v)

    def view(self):
        """The colour view: a uint8 RGB array of shape (height, width, 3)."""
        out = np.empty(self.shape + (3,), dtype=np.uint8)
        with _lock.CALLS:
            self._library()
            self._view_into(out)
        return out

    def _view_into(self, out):
        for channel, plane in enumerate(self._rendered()):
            out[..., channel] = plane

    def live_planes(self):
        """(R, G, B): live read-only arrays of shape (height, width) on the
        library's planes, which each render() fills anew.  A live array
        keeps its model from being collected; close() the model to release
        it."""
        return self._live_arrays()

    def _frame_layout(self):
        shape = self.shape
        return {"u": (shape, np.float64), "v": (shape, np.float64),
                "rgb": (shape + (3,), np.uint8)}

    def _grab_rendered(self, slots):
        if "rgb" in slots:
            self._view_into(slots["rgb"])

    def _picture(self):
        return self.view()


class Line(_Simulation):
    """The line model of 150 cells, reached as model.line; the same calls as
    the plane's, with bars() in place of view()."""

    __slots__ = ("_owner",)
    cells = LINE_CELLS
    _CALLS = _LINE_CALLS
    _WHAT = "the line"
    _LINE = True
    _field_shape = (LINE_CELLS,)
    _array_shape = (LINE_CELLS,)

    def __init__(self, model):
        # A weak reference, so that dropping the model releases it at once.
        self._owner = weakref.ref(model)
        self._start(model._lib)

    def _owner_model(self):
        model = self._owner()
        if model is None:
            raise ClosedModelError("the line was used after its model was closed")
        return model

    def __repr__(self):
        model = self._owner()
        if model is None:
            return f"Line({LINE_CELLS} cells, its model gone)"
        state = "closed" if model.closed else "live"
        return (f"Line({LINE_CELLS} cells of the model of {model.width} x {model.height}, "
                f"{state}, calls={self._calls}, time={self._time:g})")

    @property
    def settings(self):
        """The model's settings, which the line's calls pass too."""
        return self._owner_model().settings

    def set_cell(self, k, u=None, v=None):
        """Sets U and/or V of cell k, leaving the ghost ends as they were."""
        self._set_cell((_checks.index("k", k, LINE_CELLS),), u, v)

    def bars(self):
        """(U, V): the bar lengths, int32 arrays of 150 (0 .. 75 in range)."""
        with _lock.CALLS:
            self._library()
            return tuple(np.array(memory, copy=True) for memory in self._rendered())

    def live_bars(self):
        """(U, V): live read-only arrays on the library's bars, which each
        render() fills anew."""
        return self._live_arrays()

    def picture(self):
        """The bars as an RGB picture, U above V, each bar in its species' colour."""
        settings = self.settings
        u, v = self.bars()
        return bar_picture(u, v, settings.u.color, settings.v.color)

    def _frame_layout(self):
        return {"u": ((LINE_CELLS,), np.float64), "v": ((LINE_CELLS,), np.float64),
                "bars": ((2, LINE_CELLS), np.int32),
                "rgb": ((2 * (BAR_MAX + 1), LINE_CELLS, 3), np.uint8)}

    def _grab_rendered(self, slots):
        if "bars" not in slots and "rgb" not in slots:
            return
        u, v = self._rendered()
        if "bars" in slots:
            slots["bars"][0], slots["bars"][1] = u, v
        if "rgb" in slots:
            settings = self.settings
            bar_picture(u, v, settings.u.color, settings.v.color, out=slots["rgb"])

    def _picture(self):
        return self.picture()
