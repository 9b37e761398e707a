"""Windows on the library's memory: its colour planes and bar arrays.

The library renders into arrays it owns.  Reading them means making a
numpy array on that memory, which is sound only while the call lock is
held and the model that owns them is live; so the arrays made here never
leave this module and the model's methods but as copies.
"""
import ctypes
import math

import numpy as np

from . import _lock
from .errors import ClosedModelError


def address(pointer):
    """The address a ctypes pointer holds (None for NULL)."""
    return ctypes.cast(pointer, ctypes.c_void_p).value


def memory_at(where, shape, ctype):
    """The library's array at address where as a numpy array on that
    memory, not a copy: read it only with the call lock held."""
    count = math.prod(shape)
    if count == 0:
        return np.empty(shape, dtype=np.dtype(ctype))
    buffer = (ctype * count).from_address(where)
    return np.frombuffer(buffer, dtype=np.dtype(ctype)).reshape(shape)


def memories(getters, shape, ctype):
    """The library's arrays that getters point to, on its memory: for the
    caller to copy while it holds the call lock."""
    arrays = []
    for getter in getters:
        where = address(getter())
        if where is None:
            raise ClosedModelError("this live array's memory was released by the library")
        arrays.append(memory_at(where, shape, ctype))
    return arrays


class LiveArray:
    """A read-only window on an array in the library's memory.

    It reads the memory at each access, so it shows what the last render
    left there; indexing it or converting it with numpy.asarray gives a
    copy of what was read.  Any access after the model is closed raises
    ClosedModelError.

    model is anything with _live_library(what), which, called with the
    call lock held, returns the library or raises ClosedModelError.
    """

    __slots__ = ("_model", "_getter", "_address", "_shape", "_dtype", "_ctype")

    def __init__(self, model, getter, shape, ctype):
        self._model = model
        self._getter = getter
        self._address = address(getter())
        self._shape = tuple(shape)
        self._dtype = np.dtype(ctype)
        self._ctype = ctype

    # Read-only: the shape says how much of the library's memory is read.
    shape = property(lambda self: self._shape)
    dtype = property(lambda self: self._dtype)

    def _copy(self, key=None, dtype=None):
        # The memory is read only while the lock is held and the library
        # still has the array where it was: a model released meanwhile,
        # here or behind the package's back, is refused, never read.  What
        # leaves is a copy that owns its data, whatever the key selects.
        with _lock.CALLS:
            self._model._live_library("this live array")
            if self._address is None or address(self._getter()) != self._address:
                raise ClosedModelError("this live array's memory was released by the library")
            memory = memory_at(self._address, self._shape, self._ctype)
            part = memory if key is None else memory[key]
            return np.array(part, dtype=dtype, copy=True)

    def __len__(self):
        return self.shape[0]

    def __getitem__(self, key):
        return self._copy(key)

    def __setitem__(self, key, value):
        raise TypeError("a live array is read-only")

    def __array__(self, dtype=None, copy=None):
        if copy is False:
            raise ValueError("a live array is read through copies only")
        return self._copy(dtype=dtype)

    def copy(self):
        return self._copy()

    def __repr__(self):
        return f"LiveArray(shape={self.shape}, dtype={self.dtype})"
