"""The checks of the package's arguments, one function per kind of value.

Each returns the value in the form the package works with (an int, a
float, an array) or raises TypeError, ValueError or IndexError naming the
argument.  A bool is never taken for a number, although Python counts it
as one.
"""
import math
import numbers
import threading

import numpy as np

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1


def _integral(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _real(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _got(value):
    return f"{type(value).__name__} {value!r}"


def _whole(name, value, kind="an integer"):
    """value as an int, or TypeError saying it is not kind."""
    if not _integral(value):
        raise TypeError(f"{name} must be {kind}, got {_got(value)}")
    return int(value)


def instance(name, value, kind):
    """value, if it is a kind (a class), else TypeError."""
    if not isinstance(value, kind):
        raise TypeError(f"{name} must be {kind.__name__}, got {type(value).__name__}")
    return value


def number(name, value):
    """A real number as a float."""
    if not _real(value):
        raise TypeError(f"{name} must be a number, got {_got(value)}")
    return float(value)


def finite(name, value):
    """A finite real number as a float."""
    value = number(name, value)
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, got {value!r}")
    return value


def int32(name, value):
    """An integer that a signed 32-bit field holds."""
    value = _whole(name, value)
    if not INT32_MIN <= value <= INT32_MAX:
        raise ValueError(f"{name} must fit in a signed 32-bit integer, got {value}")
    return value


def color(name, value):
    """A colour 0x00BBGGRR.  The top byte is unread, so both the signed and
    the unsigned spelling of a 32-bit value are accepted."""
    value = _whole(name, value, "an integer 0x00BBGGRR")
    if not INT32_MIN <= value <= UINT32_MAX:
        raise ValueError(f"{name} must fit in 32 bits, got {value:#x}")
    return value


def count(name, value, least=0):
    """A whole number of least or more."""
    if type(value) is int and value >= least:  # the common case, without the ABC's check
        return value
    value = _whole(name, value)
    if value < least:
        raise ValueError(f"{name} must be {least} or more, got {value}")
    return value


def thread_count(n):
    """The argument of set_threads: any 32-bit integer (the library reads
    the negative ones as 1)."""
    if not _integral(n):
        raise TypeError(f"the thread count must be a whole number, not {type(n).__name__}")
    if not INT32_MIN <= n <= INT32_MAX:
        raise ValueError(f"the thread count {n} does not fit a 32-bit integer")
    return int(n)


def seed_value(seed):
    """A seed of the library's generator, 0 .. 2**32 - 1."""
    seed = _whole("seed", seed)
    if not 0 <= seed <= UINT32_MAX:
        raise ValueError(f"seed must be 0 to 2**32 - 1, got {seed}")
    return seed


def index(name, value, size):
    """A cell index 0 .. size - 1."""
    value = _whole(name, value)
    if not 0 <= value < size:
        raise IndexError(f"{name} = {value} is outside 0 .. {size - 1}")
    return value


def scale(value):
    """A picture's whole-number enlargement, 1 to 64."""
    value = _whole("scale", value, "a whole number")
    if not 1 <= value <= 64:
        raise ValueError(f"scale must be 1 to 64, got {value}")
    return value


def frame_rate(fps):
    """An animation's frames per second, above 0 and at most 1000."""
    if not _real(fps) or not 0 < fps <= 1000:
        raise ValueError(f"fps must be a number above 0 and at most 1000, got {fps!r}")
    return fps


def loop_count(loop):
    """How many times an animation plays, 0 for ever."""
    if not _integral(loop) or loop < 0:
        raise ValueError(f"loop must be a whole number 0 or more, got {loop!r}")
    return int(loop)


def wait_seconds(wait):
    """The wait= argument of Model as acquire()'s (blocking, timeout):
    False or None, True, or a number of seconds (0 included: one try)."""
    if wait is False or wait is None:
        return False, -1
    if wait is True:
        return True, -1
    if not _real(wait):
        raise TypeError(f"wait must be True, False or a number of seconds, got {_got(wait)}")
    seconds = float(wait)
    if math.isnan(seconds) or seconds < 0:
        raise ValueError(f"wait must be 0 seconds or more, got {wait!r}")
    if math.isinf(seconds):
        return True, -1
    # acquire() refuses timeouts beyond threading.TIMEOUT_MAX.
    return True, min(seconds, threading.TIMEOUT_MAX)


def field_in(name, values, shape):
    """values as a C-ordered float64 array of the shape, the values unchanged."""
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


def field_out(name, array, shape):
    """An array the library may write a field into: float64 in native byte
    order, C-contiguous, writeable, of the shape."""
    if not isinstance(array, np.ndarray):
        raise TypeError(f"{name} must be a numpy array, got {type(array).__name__}")
    if array.dtype != np.dtype("=f8"):
        raise TypeError(f"{name} must be float64 in native byte order, got dtype {array.dtype}")
    if array.shape != shape:
        raise ValueError(f"{name} must have shape {shape}, got {array.shape}")
    if not array.flags.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous (numpy.ascontiguousarray makes one)")
    if not array.flags.writeable:
        raise ValueError(f"{name} is read-only")
    return array


def fields_out(out, shape):
    """The out=(u, v) of fields(): arrays for the library to write the two
    fields into (see field_out), or None for a species not to read."""
    if not isinstance(out, (tuple, list)) or len(out) != 2:
        raise TypeError(f"out must be a pair (u, v) of arrays, got {type(out).__name__}")
    return tuple(None if array is None else field_out(name, array, shape)
                 for name, array in zip(("out[0]", "out[1]"), out))


def callback(value):
    """A function to call, or None."""
    if value is not None and not callable(value):
        raise TypeError(f"callback must be callable, got {type(value).__name__}")
    return value
