"""The model: the library's one planar and one line model, driven from Python.

Arrays handed out are copies unless they come from live_planes() or
live_bars(), which read the library's memory at each access and refuse
to once the model is closed.

Threads: one model is live per process, guarded by a process-wide lock
held from Model() to close(); every call into the library is made under
a second process-wide lock, so that calls from several threads run one
at a time and close() waits for a call in progress to end.
"""
import ctypes
import math
import numbers
import weakref
from contextlib import contextmanager

import numpy as np

from . import _lock
from ._library import LINE_CELLS, library
from .errors import ClosedModelError, ModelError, ModelMemoryError
from .settings import Settings
from .stability import StabilityCheck


def _count(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__} {value!r}")
    if value < 0:
        raise ValueError(f"{name} must be 0 or more, got {value}")
    return int(value)


def _seed_value(seed):
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral):
        raise TypeError(f"seed must be an integer, got {type(seed).__name__} {seed!r}")
    if not 0 <= seed <= 2**32 - 1:
        raise ValueError(f"seed must be 0 to 2**32 - 1, got {seed}")
    return int(seed)


def _index(name, value, size):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__} {value!r}")
    if not 0 <= value < size:
        raise IndexError(f"{name} = {value} is outside 0 .. {size - 1}")
    return int(value)


def _cell_value(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, got {type(value).__name__} {value!r}")
    return float(value)


def _time_value(value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"time must be a number, got {type(value).__name__} {value!r}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"time must be finite, got {value!r}")
    return value


def _field_in(name, values, shape):
    """values as a C-ordered float64 array of the shape, or an exception."""
    array = np.asarray(values)
    kind = array.dtype.kind
    if not (kind in "iu" or (kind == "f" and array.dtype.itemsize <= 8)):
        raise TypeError(f"{name} must hold real numbers (float64 or narrower), got dtype {array.dtype}")
    if array.shape != shape:
        raise ValueError(f"{name} must have shape {shape}, got {array.shape}")
    # Native byte order and C order whatever the input's layout; a copy
    # whenever the input is not already exactly that.
    converted = np.ascontiguousarray(array, dtype=np.dtype("=f8"))
    if kind in "iu" and array.dtype.itemsize >= 8 and converted.size:
        # 64-bit integers beyond 2**53 have no exact double: refused, not rounded.
        if not (np.abs(converted).max() <= 2.0**53 or
                np.array_equal(converted.astype(array.dtype), array)):
            raise ValueError(f"{name} holds integers that float64 cannot hold exactly")
    return converted


def _pointer(array):
    return None if array is None else array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def _address(pointer):
    return ctypes.cast(pointer, ctypes.c_void_p).value


def _memory_at(address, shape, ctype):
    """The library's array at address as a numpy array on that memory, not
    a copy: read it only with the call lock held."""
    count = math.prod(shape)
    if count == 0:
        return np.empty(shape, dtype=np.dtype(ctype))
    buffer = (ctype * count).from_address(address)
    return np.frombuffer(buffer, dtype=np.dtype(ctype)).reshape(shape)


def _memories(getters, shape, ctype):
    """The library's arrays that getters point to, on its memory: for the
    caller to copy while it holds the call lock."""
    memories = []
    for getter in getters:
        address = _address(getter())
        if address is None:
            raise ClosedModelError("this live array's memory was released by the library")
        memories.append(_memory_at(address, shape, ctype))
    return memories


class LiveArray:
    """A read-only window on an array in the library's memory.

    It reads the memory at each access, so it shows what the last render
    left there; indexing it or converting it with numpy.asarray gives a
    copy of what was read.  Any access after the model is closed raises
    ClosedModelError.
    """

    __slots__ = ("_model", "_getter", "_address", "_shape", "_dtype", "_ctype")

    def __init__(self, model, getter, shape, ctype):
        self._model = model
        self._getter = getter
        self._address = _address(getter())
        self._shape = tuple(shape)
        self._dtype = np.dtype(ctype)
        self._ctype = ctype

    # Read-only: the shape says how much of the library's memory is read.
    shape = property(lambda self: self._shape)
    dtype = property(lambda self: self._dtype)

    @contextmanager
    def _memory(self):
        # The memory is read only while the lock is held and the library
        # still has the array where it was: a model released meanwhile,
        # here or behind the package's back, is refused, never read.
        with self._model._held("this live array"):
            if self._address is None or _address(self._getter()) != self._address:
                raise ClosedModelError("this live array's memory was released by the library")
            yield _memory_at(self._address, self._shape, self._ctype)

    def __len__(self):
        return self.shape[0]

    def __getitem__(self, key):
        with self._memory() as memory:
            return np.array(memory[key], copy=True)

    def __setitem__(self, key, value):
        raise TypeError("a live array is read-only")

    def __array__(self, dtype=None, copy=None):
        if copy is False:
            raise ValueError("a live array is read through copies only")
        with self._memory() as memory:
            return np.array(memory, dtype=dtype, copy=True)

    def copy(self):
        with self._memory() as memory:
            return np.array(memory, copy=True)

    def __repr__(self):
        return f"LiveArray(shape={self.shape}, dtype={self.dtype})"


class Model:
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
    until it is closed; a number of seconds waits at most that long, then
    raises ModelError.
    """

    __slots__ = ("_lib", "_settings", "_closed", "_width", "_height", "_calls", "_time",
                 "_stability", "line", "__weakref__")

    def __init__(self, settings, *, wait=False):
        if not isinstance(settings, Settings):
            raise TypeError(f"settings must be Settings, got {type(settings).__name__}")
        _lock.wait_seconds(wait)  # a bad wait= is refused before anything waits
        self._closed = True  # until the library holds the model
        lib = library()
        width, height = settings.width, settings.height
        if lib.PatternaModelBytes(width, height) < 0:
            raise ValueError(f"the library refuses a grid of {width} x {height} cells "
                             "(negative, or too large to count in memory)")
        self._lib = lib
        self._width, self._height = width, height
        self._calls, self._time = 0, 0.0
        self._settings = settings
        _lock.take_model(wait)
        try:
            with _lock.CALLS:
                # A model inherited across fork is the parent's; Initialize
                # releases the child's copy of it.
                if lib.PatternaGetSize(None, None) == 1 and not _lock.INHERITED:
                    raise ModelError("the library already holds a model that was made "
                                     "outside this package")
                lib.Initialize(settings.record())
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
        self._stability = StabilityCheck(line=False)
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

    def _require_live(self, what):
        if self._closed:
            raise ClosedModelError(f"{what} was used after the model was closed")

    @contextmanager
    def _held(self, what="the model"):
        """The library, with the call lock held and the model checked live
        and still the library's, for the calls of one operation."""
        with _lock.CALLS:
            self._require_live(what)
            width, height = ctypes.c_int32(), ctypes.c_int32()
            if self._lib.PatternaGetSize(ctypes.byref(width), ctypes.byref(height)) != 1:
                raise ClosedModelError(f"{what} was used after the library's model was "
                                       "released outside this package")
            if (width.value, height.value) != (self._width, self._height):
                raise ModelError(f"the library's model was replaced outside this package "
                                 f"(by one of {width.value} x {height.value} cells)")
            yield self._lib

    @property
    def settings(self):
        """The settings passed to every call: change their fields in place,
        or assign other settings of the same grid size."""
        return self._settings

    @settings.setter
    def settings(self, settings):
        if not isinstance(settings, Settings):
            raise TypeError(f"settings must be Settings, got {type(settings).__name__}")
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

    # ---- time ---------------------------------------------------------

    @property
    def calls(self):
        """Step calls (RD) made on the plane since it was last seeded or zeroed."""
        return self._calls

    @calls.setter
    def calls(self, value):
        self._calls = _count("calls", value)

    @property
    def time(self):
        """Simulated time of the plane since it was last seeded or zeroed:
        each call adds 2 x steps x dt with the settings of that call.  Both
        may be set, say after restoring a saved state."""
        return self._time

    @time.setter
    def time(self, value):
        self._time = _time_value(value)

    def linear_report(self):
        """The library's linear analysis of the current settings on this grid
        (a LinearReport)."""
        from .linear import linear_analysis

        self._require_live("the model")
        return linear_analysis(self._settings)

    # ---- planar model -------------------------------------------------

    def seed(self, seed=None):
        """Seeds U and V at random within the seeding ranges of the settings.
        With a seed (0 .. 2**32 - 1) the generator starts anew from it, and
        the fields are the same on every machine; without one it goes on
        from where it is (after creation: from the clock).  Time and calls
        start again from 0."""
        seed = None if seed is None else _seed_value(seed)
        with self._held() as lib:
            record = self._settings.record()
            if seed is not None:
                lib.PatternaSeedRandom(seed)
            lib.SetInit(record)
            self._calls, self._time = 0, 0.0

    def seed_preset(self, preset, seed=None):
        """Seeds the plane and the line as the demo seeds the preset (its
        noise, then its square or band); seed replaces the preset's value.
        See patterna.seeding."""
        from .seeding import seed_preset

        seed_preset(self, preset, seed)

    def zero(self):
        """Sets U and V to 0 everywhere; time and calls start again from 0."""
        with self._held() as lib:
            lib.SetZero()
            self._calls, self._time = 0, 0.0

    def step(self, calls=1):
        """Advances the plane by calls x settings.steps iterations of two Euler
        steps.  Warns (StabilityWarning) when dt is beyond the bound for
        these settings."""
        calls = _count("calls", calls)
        self._stability.check(self._settings, stacklevel=3)
        with self._held() as lib:
            record = self._settings.record()
            per_call = 2 * max(record.steps, 0) * record.dt
            for _ in range(calls):
                lib.RD(record)
                self._calls += 1
                self._time += per_call

    def run(self, calls, every=1, record=("u", "v", "rgb"), *, callback=None, progress=None,
            max_bytes=None):
        """Steps calls times and records frames at the start and after every
        every-th call: returns a Recording (see patterna.Recording)."""
        from .recording import run

        return run(self, calls, every, record, callback, progress, max_bytes)

    def recording_bytes(self, calls, every=1, record=("u", "v", "rgb")):
        """The bytes that run() with these arguments would take for its frames."""
        from .recording import recording_bytes

        return recording_bytes(self, calls, every, record)

    def set_cell(self, x, y, u=None, v=None):
        """Sets U and/or V of cell (x, y).  Unlike set_fields, this leaves the
        ghost border as it was, as the library's single-cell edits do."""
        x = _index("x", x, self._width)
        y = _index("y", y, self._height)
        u = None if u is None else _cell_value("u", u)
        v = None if v is None else _cell_value("v", v)
        with self._held() as lib:
            if u is not None:
                lib.SetValueU(x, y, u)
            if v is not None:
                lib.SetValueV(x, y, v)

    def fields(self):
        """(U, V): copies of the fields, float64 arrays of shape (height, width),
        cell (x, y) at [y, x]."""
        u = np.empty(self.shape, dtype=np.float64)
        v = np.empty(self.shape, dtype=np.float64)
        with self._held() as lib:
            if lib.PatternaReadFields(_pointer(u), _pointer(v)) != 0:
                raise ClosedModelError("the library holds no model to read the fields of")
        return u, v

    def set_fields(self, u=None, v=None):
        """Sets U and/or V from arrays of shape (height, width), the values
        unchanged, and refreshes the border, so that the state steps on as
        one the library seeded.  None leaves that species as it is.  Time
        and calls are left as they are."""
        u = None if u is None else _field_in("u", u, self.shape)
        v = None if v is None else _field_in("v", v, self.shape)
        with self._held() as lib:
            if lib.PatternaWriteFields(_pointer(u), _pointer(v)) != 0:
                raise ClosedModelError("the library holds no model to write the fields of")

    def render(self):
        """Renders the colour view into the library's planes (see live_planes)."""
        with self._held() as lib:
            lib.SetView(self._settings.record())

    def view(self):
        """The colour view: a uint8 RGB array of shape (height, width, 3)."""
        # One check and one lock for the render and the three reads.
        with self._held() as lib:
            lib.SetView(self._settings.record())
            planes = _memories((lib.GetViewR, lib.GetViewG, lib.GetViewB), self.shape,
                               ctypes.c_uint8)
            return np.stack(planes, axis=-1)

    def live_planes(self):
        """(R, G, B): live read-only arrays of shape (height, width) on the
        library's planes, which each render() fills anew.  A live array
        keeps its model from being collected; close() the model to release
        it."""
        with self._held() as lib:
            return tuple(LiveArray(self, getter, self.shape, ctypes.c_uint8)
                         for getter in (lib.GetViewR, lib.GetViewG, lib.GetViewB))

    # ---- pictures -----------------------------------------------------

    def to_png(self, path, scale=None):
        """Writes the colour view as a PNG file, each cell scale x scale
        pixels (by default enough for a picture of a few hundred pixels)."""
        from .pictures import write_png

        write_png(path, self.view(), scale)

    def _repr_png_(self):
        from .pictures import png_bytes

        if self._closed:
            return None
        return png_bytes(self.view())


class Line:
    """The line model of 150 cells, reached as model.line; the same calls as
    the plane's, with bars() in place of view()."""

    __slots__ = ("_owner", "_calls", "_time", "_stability")
    cells = LINE_CELLS

    def __init__(self, model):
        # A weak reference, so that dropping the model releases it at once.
        self._owner = weakref.ref(model)
        self._calls, self._time = 0, 0.0
        self._stability = StabilityCheck(line=True)

    @property
    def _model(self):
        model = self._owner()
        if model is None:
            raise ClosedModelError("the line was used after its model was closed")
        return model

    def _held(self):
        return self._model._held("the line")

    def __repr__(self):
        model = self._owner()
        if model is None:
            return f"Line({LINE_CELLS} cells, its model gone)"
        state = "closed" if model.closed else "live"
        return (f"Line({LINE_CELLS} cells of the model of {model.width} x {model.height}, "
                f"{state}, calls={self._calls}, time={self._time:g})")

    @property
    def calls(self):
        """Step calls (RD1) made on the line since it was last seeded or zeroed."""
        return self._calls

    @calls.setter
    def calls(self, value):
        self._calls = _count("calls", value)

    @property
    def time(self):
        """Simulated time of the line since it was last seeded or zeroed."""
        return self._time

    @time.setter
    def time(self, value):
        self._time = _time_value(value)

    @property
    def settings(self):
        """The model's settings, which the line's calls pass too."""
        return self._model.settings

    def linear_report(self):
        """The library's linear analysis of the current settings on the line."""
        from .linear import linear_analysis

        model = self._model
        model._require_live("the line")
        return linear_analysis(model.settings, line=True)

    def seed(self, seed=None):
        """As Model.seed, for the line; its draws come from the same generator."""
        seed = None if seed is None else _seed_value(seed)
        with self._held() as lib:
            record = self._model.settings.record()
            if seed is not None:
                lib.PatternaSeedRandom(seed)
            lib.SetInit1(record)
            self._calls, self._time = 0, 0.0

    def zero(self):
        with self._held() as lib:
            lib.SetZero1()
            self._calls, self._time = 0, 0.0

    def step(self, calls=1):
        calls = _count("calls", calls)
        settings = self._model.settings
        self._stability.check(settings, stacklevel=3)
        with self._held() as lib:
            record = settings.record()
            per_call = 2 * max(record.steps, 0) * record.dt
            for _ in range(calls):
                lib.RD1(record)
                self._calls += 1
                self._time += per_call

    def run(self, calls, every=1, record=("u", "v", "rgb"), *, callback=None, progress=None,
            max_bytes=None):
        """As Model.run, for the line; frames "u", "v", "bars" and "rgb" (the
        bar picture)."""
        from .recording import run

        return run(self, calls, every, record, callback, progress, max_bytes)

    def recording_bytes(self, calls, every=1, record=("u", "v", "rgb")):
        from .recording import recording_bytes

        return recording_bytes(self, calls, every, record)

    def set_cell(self, k, u=None, v=None):
        """Sets U and/or V of cell k, leaving the ghost ends as they were."""
        k = _index("k", k, LINE_CELLS)
        u = None if u is None else _cell_value("u", u)
        v = None if v is None else _cell_value("v", v)
        with self._held() as lib:
            if u is not None:
                lib.SetValueU1(k, u)
            if v is not None:
                lib.SetValueV1(k, v)

    def fields(self):
        """(U, V): copies of the line fields, float64 arrays of 150 cells."""
        u = np.empty(LINE_CELLS, dtype=np.float64)
        v = np.empty(LINE_CELLS, dtype=np.float64)
        with self._held() as lib:
            if lib.PatternaReadLine(_pointer(u), _pointer(v)) != 0:
                raise ClosedModelError("the library holds no model to read the line of")
        return u, v

    def set_fields(self, u=None, v=None):
        u = None if u is None else _field_in("u", u, (LINE_CELLS,))
        v = None if v is None else _field_in("v", v, (LINE_CELLS,))
        with self._held() as lib:
            if lib.PatternaWriteLine(_pointer(u), _pointer(v)) != 0:
                raise ClosedModelError("the library holds no model to write the line of")

    def render(self):
        """Converts the line into bars in the library's arrays (see live_bars)."""
        with self._held() as lib:
            lib.SetLength(self._model.settings.record())

    def bars(self):
        """(U, V): the bar lengths, int32 arrays of 150 (0 .. 75 in range)."""
        with self._held() as lib:
            lib.SetLength(self._model.settings.record())
            return tuple(np.array(memory, copy=True) for memory in
                         _memories((lib.GetLengthU, lib.GetLengthV), (LINE_CELLS,),
                                   ctypes.c_int32))

    def live_bars(self):
        with self._held() as lib:
            return tuple(LiveArray(self._model, getter, (LINE_CELLS,), ctypes.c_int32)
                         for getter in (lib.GetLengthU, lib.GetLengthV))

    def picture(self):
        """The bars as an RGB picture, U above V, each bar in its species' colour."""
        from .pictures import bar_picture

        settings = self._model.settings
        u, v = self.bars()
        return bar_picture(u, v, settings.u.color, settings.v.color)

    def to_png(self, path, scale=None):
        """Writes picture() as a PNG file."""
        from .pictures import write_png

        write_png(path, self.picture(), scale)

    def _repr_png_(self):
        from .pictures import png_bytes

        model = self._owner()
        if model is None or model.closed:
            return None
        return png_bytes(self.picture())
