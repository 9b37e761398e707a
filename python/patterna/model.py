"""The model: the library's one planar and one line model, driven from Python.

Arrays handed out are copies unless they come from live_planes() or
live_bars(), which read the library's memory at each access and refuse
to once the model is closed.
"""
import ctypes
import numbers
import weakref

import numpy as np

from ._library import LINE_CELLS, library
from .errors import ClosedModelError, ModelError, ModelMemoryError
from .settings import Settings

# The model of this process, while one is live (the library holds one).
_live_model = None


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


def _field_in(name, values, shape):
    """values as a C-ordered float64 array of the shape, or an exception."""
    array = np.asarray(values)
    kind = array.dtype.kind
    if not (kind in "iu" or (kind == "f" and array.dtype.itemsize <= 8)):
        raise TypeError(f"{name} must hold real numbers (float64 or narrower), got dtype {array.dtype}")
    if array.shape != shape:
        raise ValueError(f"{name} must have shape {shape}, got {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _pointer(array):
    return None if array is None else array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


class LiveArray:
    """A read-only window on an array in the library's memory.

    It reads the memory at each access, so it shows what the last render
    left there; indexing it or converting it with numpy.asarray gives a
    copy of what was read.  Any access after the model is closed raises
    ClosedModelError.
    """

    def __init__(self, model, address, shape, ctype):
        self._model = model
        self._address = address
        self.shape = shape
        self.dtype = np.dtype(ctype)
        self._ctype = ctype

    def _memory(self):
        self._model._require_live("this live array")
        count = int(np.prod(self.shape))
        if count == 0:
            return np.empty(self.shape, dtype=self.dtype)
        buffer = (self._ctype * count).from_address(self._address)
        return np.frombuffer(buffer, dtype=self.dtype).reshape(self.shape)

    def __len__(self):
        return self.shape[0]

    def __getitem__(self, key):
        return np.array(self._memory()[key], copy=True)

    def __setitem__(self, key, value):
        raise TypeError("a live array is read-only")

    def __array__(self, dtype=None, copy=None):
        if copy is False:
            raise ValueError("a live array is read through copies only")
        return np.array(self._memory(), dtype=dtype, copy=True)

    def copy(self):
        return np.array(self._memory(), copy=True)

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

    Every call passes m.settings to the library, so a change of a rate or
    of a colour takes effect at the next call; the grid size is the one
    the model was made with.  One model can be live in a process at a time.
    """

    def __init__(self, settings):
        global _live_model
        if not isinstance(settings, Settings):
            raise TypeError(f"settings must be Settings, got {type(settings).__name__}")
        lib = library()
        if _live_model is not None and _live_model() is not None:
            raise ModelError("a model is already live in this process (the library holds "
                             "one): close it, or leave its 'with' block, first")
        if lib.PatternaGetSize(None, None) == 1:
            raise ModelError("the library already holds a model that was made outside "
                             "this package")
        width, height = settings.width, settings.height
        if lib.PatternaModelBytes(width, height) < 0:
            raise ValueError(f"the library refuses a grid of {width} x {height} cells "
                             "(negative, or too large to count in memory)")
        self._lib = lib
        self._settings = settings.copy()
        self._closed = False
        lib.Initialize(self._settings.record())
        if not lib.GetViewR():
            self._closed = True
            raise ModelMemoryError(f"the library could not allocate a model of "
                                   f"{width} x {height} cells")
        self.width, self.height = width, height
        _live_model = weakref.ref(self)
        self.line = Line(self)

    # ---- lifecycle ----------------------------------------------------

    @property
    def closed(self):
        return self._closed

    def close(self):
        """Releases the model; a second close does nothing."""
        global _live_model
        if self._closed:
            return
        self._closed = True
        self._lib.Delete()
        _live_model = None

    def __repr__(self):
        state = "closed" if self._closed else "live"
        return f"Model({self.width} x {self.height}, {state})"

    def __enter__(self):
        self._require_live("the model")
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        # A model dropped without close() gives its memory back all the same.
        if not getattr(self, "_closed", True):
            self.close()

    def _require_live(self, what):
        if self._closed:
            raise ClosedModelError(f"{what} was used after the model was closed")

    @property
    def settings(self):
        """The settings passed to every call; change their fields in place."""
        return self._settings

    @settings.setter
    def settings(self, settings):
        if not isinstance(settings, Settings):
            raise TypeError(f"settings must be Settings, got {type(settings).__name__}")
        self._settings = settings.copy()

    def _record(self):
        self._require_live("the model")
        return self._settings.record()

    @property
    def shape(self):
        """(height, width): the shape of the planar arrays."""
        return (self.height, self.width)

    # ---- planar model -------------------------------------------------

    def seed(self, seed=None):
        """Seeds U and V at random within the seeding ranges of the settings.
        With a seed (0 .. 2**32 - 1) the generator starts anew from it, and
        the fields are the same on every machine; without one it goes on
        from where it is (after creation: from the clock)."""
        record = self._record()
        if seed is not None:
            self._lib.PatternaSeedRandom(_seed_value(seed))
        self._lib.SetInit(record)

    def seed_preset(self, preset, seed=None):
        """Seeds the plane and the line as the demo seeds the preset (its
        noise, then its square or band); seed replaces the preset's value.
        See patterna.seeding."""
        from .seeding import seed_preset

        seed_preset(self, preset, seed)

    def zero(self):
        """Sets U and V to 0 everywhere."""
        self._require_live("the model")
        self._lib.SetZero()

    def step(self, calls=1):
        """Advances the plane by calls x settings.steps iterations of two Euler steps."""
        calls = _count("calls", calls)
        record = self._record()
        for _ in range(calls):
            self._lib.RD(record)

    def set_cell(self, x, y, u=None, v=None):
        """Sets U and/or V of cell (x, y).  Unlike set_fields, this leaves the
        ghost border as it was, as the library's single-cell edits do."""
        self._require_live("the model")
        x = _index("x", x, self.width)
        y = _index("y", y, self.height)
        if u is not None:
            self._lib.SetValueU(x, y, _cell_value("u", u))
        if v is not None:
            self._lib.SetValueV(x, y, _cell_value("v", v))

    def fields(self):
        """(U, V): copies of the fields, float64 arrays of shape (height, width),
        cell (x, y) at [y, x]."""
        self._require_live("the model")
        u = np.empty(self.shape, dtype=np.float64)
        v = np.empty(self.shape, dtype=np.float64)
        self._lib.PatternaReadFields(_pointer(u), _pointer(v))
        return u, v

    def set_fields(self, u=None, v=None):
        """Sets U and/or V from arrays of shape (height, width), the values
        unchanged, and refreshes the border, so that the state steps on as
        one the library seeded.  None leaves that species as it is."""
        self._require_live("the model")
        u = None if u is None else _field_in("u", u, self.shape)
        v = None if v is None else _field_in("v", v, self.shape)
        self._lib.PatternaWriteFields(_pointer(u), _pointer(v))

    def render(self):
        """Renders the colour view into the library's planes (see live_planes)."""
        self._lib.SetView(self._record())

    def view(self):
        """The colour view: a uint8 RGB array of shape (height, width, 3)."""
        self.render()
        r, g, b = self.live_planes()
        return np.stack([np.asarray(r), np.asarray(g), np.asarray(b)], axis=-1)

    def live_planes(self):
        """(R, G, B): live read-only arrays of shape (height, width) on the
        library's planes, which each render() fills anew.  A live array
        keeps its model from being collected; close() the model to release
        it."""
        self._require_live("the model")
        return tuple(
            LiveArray(self, ctypes.cast(getter(), ctypes.c_void_p).value, self.shape,
                      ctypes.c_uint8)
            for getter in (self._lib.GetViewR, self._lib.GetViewG, self._lib.GetViewB))


class Line:
    """The line model of 150 cells, reached as model.line; the same calls as
    the plane's, with bars() in place of view()."""

    cells = LINE_CELLS

    def __init__(self, model):
        # A weak reference, so that dropping the model releases it at once.
        self._owner = weakref.ref(model)

    @property
    def _model(self):
        model = self._owner()
        if model is None:
            raise ClosedModelError("the line was used after its model was closed")
        return model

    def _lib(self):
        model = self._model
        model._require_live("the line")
        return model._lib

    def seed(self, seed=None):
        """As Model.seed, for the line; its draws come from the same generator."""
        lib = self._lib()
        record = self._model._record()
        if seed is not None:
            lib.PatternaSeedRandom(_seed_value(seed))
        lib.SetInit1(record)

    def zero(self):
        self._lib().SetZero1()

    def step(self, calls=1):
        calls = _count("calls", calls)
        lib = self._lib()
        record = self._model._record()
        for _ in range(calls):
            lib.RD1(record)

    def set_cell(self, k, u=None, v=None):
        """Sets U and/or V of cell k, leaving the ghost ends as they were."""
        lib = self._lib()
        k = _index("k", k, LINE_CELLS)
        if u is not None:
            lib.SetValueU1(k, _cell_value("u", u))
        if v is not None:
            lib.SetValueV1(k, _cell_value("v", v))

    def fields(self):
        """(U, V): copies of the line fields, float64 arrays of 150 cells."""
        lib = self._lib()
        u = np.empty(LINE_CELLS, dtype=np.float64)
        v = np.empty(LINE_CELLS, dtype=np.float64)
        lib.PatternaReadLine(_pointer(u), _pointer(v))
        return u, v

    def set_fields(self, u=None, v=None):
        lib = self._lib()
        u = None if u is None else _field_in("u", u, (LINE_CELLS,))
        v = None if v is None else _field_in("v", v, (LINE_CELLS,))
        lib.PatternaWriteLine(_pointer(u), _pointer(v))

    def render(self):
        """Converts the line into bars in the library's arrays (see live_bars)."""
        lib = self._lib()
        lib.SetLength(self._model._record())

    def bars(self):
        """(U, V): the bar lengths, int32 arrays of 150 (0 .. 75 in range)."""
        self.render()
        u, v = self.live_bars()
        return np.asarray(u), np.asarray(v)

    def live_bars(self):
        lib = self._lib()
        return tuple(
            LiveArray(self._model, ctypes.cast(getter(), ctypes.c_void_p).value,
                      (LINE_CELLS,), ctypes.c_int32)
            for getter in (lib.GetLengthU, lib.GetLengthV))
