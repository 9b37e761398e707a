"""Arrays in and out: every memory layout and byte order of an input gives
the same values, bit for bit; what cannot be held exactly is refused; the
arrays handed out are the caller's own; live views refuse every read once
their model is closed."""
import sys

import numpy as np
import pytest

import patterna
from conftest import small_settings

OTHER_ENDIAN = ">" if sys.byteorder == "little" else "<"


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


def values(shape, seed):
    """Distinct values of every sign and size, with -0.0, a subnormal, an
    infinity and a NaN whose payload must survive."""
    rng = np.random.default_rng(seed)
    array = rng.standard_normal(shape) * 10.0 ** rng.integers(-300, 300, shape)
    flat = array.reshape(-1)
    flat[:4] = [-0.0, 5e-324, -np.inf, np.uint64(0x7FF8_0000_DEAD_BEEF).view(np.float64)]
    return array


LAYOUTS = {
    "C order": lambda a: np.ascontiguousarray(a),
    "Fortran order": lambda a: np.asfortranarray(a),
    "transposed view": lambda a: np.ascontiguousarray(a.T).T,
    "strided": lambda a: _strided(a),
    "reversed": lambda a: np.ascontiguousarray(a[(slice(None, None, -1),) * a.ndim])[
        (slice(None, None, -1),) * a.ndim],
    "other byte order": lambda a: a.astype(OTHER_ENDIAN + "f8"),
    "other byte order, Fortran": lambda a: np.asfortranarray(a.astype(OTHER_ENDIAN + "f8")),
    "read-only": lambda a: _read_only(a),
    "nested lists": lambda a: a.tolist(),
}


def _strided(a):
    # Every third element of a larger buffer, along each axis.
    big = np.zeros(tuple(3 * n + 1 for n in a.shape))
    view = big[(slice(1, None, 3),) * a.ndim]
    view[...] = a
    assert not view.flags.c_contiguous or a.size <= 1
    return view


def _read_only(a):
    b = a.copy()
    b.flags.writeable = False
    return b


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
@pytest.mark.parametrize("on_line", [False, True], ids=["plane", "line"])
def test_every_layout_gives_the_same_bits(model, layout, on_line):
    part = model.line if on_line else model
    shape = (patterna.LINE_CELLS,) if on_line else model.shape
    u, v = values(shape, 1), values(shape, 2)
    given_u, given_v = layout(u), layout(v)
    if isinstance(given_u, np.ndarray):
        np.testing.assert_array_equal(np.asarray(given_u), u)  # the fixture is right
    part.set_fields(given_u, given_v)
    got_u, got_v = part.fields()
    np.testing.assert_array_equal(bits(got_u), bits(u))
    np.testing.assert_array_equal(bits(got_v), bits(v))
    # The input is left as it was.
    np.testing.assert_array_equal(bits(np.asarray(given_u, dtype=np.float64)), bits(u))


@pytest.mark.parametrize("on_line", [False, True], ids=["plane", "line"])
def test_fields_into_the_callers_arrays(model, on_line):
    # What set_fields wrote comes back bit for bit into the arrays given,
    # which are the ones returned; None skips a species, leaving its array
    # (here a marker) untouched.
    part = model.line if on_line else model
    shape = (patterna.LINE_CELLS,) if on_line else model.shape
    u, v = values(shape, 3), values(shape, 4)
    part.set_fields(u, v)
    out_u, out_v = np.full(shape, 7.0), np.full(shape, 7.0)
    got = part.fields(out=(out_u, out_v))
    assert got[0] is out_u and got[1] is out_v
    np.testing.assert_array_equal(bits(out_u), bits(u))
    np.testing.assert_array_equal(bits(out_v), bits(v))
    marker = np.full(shape, 7.0)
    out_v[...] = 7.0
    assert part.fields(out=(None, out_v))[0] is None
    np.testing.assert_array_equal(bits(out_v), bits(v))
    out_u[...] = 7.0
    part.fields(out=[out_u, None])
    np.testing.assert_array_equal(bits(out_u), bits(u))
    np.testing.assert_array_equal(marker, np.full(shape, 7.0))


BAD_OUT = {
    "not a pair": (lambda s: np.empty(s), TypeError, "pair"),
    "three arrays": (lambda s: (np.empty(s),) * 3, TypeError, "pair"),
    "a list": (lambda s: ([0.0] * s[-1], np.empty(s)), TypeError, "numpy array"),
    "float32": (lambda s: (np.empty(s, np.float32), np.empty(s)), TypeError, "float64"),
    "other byte order": (lambda s: (np.empty(s), np.empty(s, OTHER_ENDIAN + "f8")), TypeError,
                         "byte order"),
    "shape": (lambda s: (np.empty(s[:-1] + (s[-1] + 1,)), np.empty(s)), ValueError, "shape"),
    "strided": (lambda s: (np.empty(s[:-1] + (2 * s[-1],))[..., ::2], np.empty(s)), ValueError,
                "contiguous"),
    "read-only": (lambda s: (np.empty(s), np.broadcast_to(np.empty(s[-1]), s)), ValueError,
                  "contiguous|read-only"),
}


@pytest.mark.parametrize("make, error, message", BAD_OUT.values(), ids=BAD_OUT.keys())
@pytest.mark.parametrize("on_line", [False, True], ids=["plane", "line"])
def test_fields_refuse_arrays_the_library_cannot_write(model, make, error, message, on_line):
    part = model.line if on_line else model
    shape = (patterna.LINE_CELLS,) if on_line else model.shape
    out = make(shape)
    kept = [np.array(a, copy=True) for a in out] if isinstance(out, tuple) else None
    with pytest.raises(error, match=message):
        part.fields(out=out)
    if kept is not None:  # refused before anything was written
        for array, before in zip(out, kept):
            np.testing.assert_array_equal(np.asarray(array), before)


def test_fields_refuse_a_read_only_array(model):
    frozen = np.zeros(model.shape)
    frozen.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        model.fields(out=(np.empty(model.shape), frozen))
    assert not frozen.any()


NARROWER = [np.float32, np.float16, np.int8, np.uint16, np.int64, ">f4", ">i4"]


@pytest.mark.parametrize("dtype", NARROWER, ids=[str(np.dtype(d)) for d in NARROWER])
def test_narrower_types_give_their_exact_values(model, dtype):
    grid = np.arange(model.width * model.height).reshape(model.shape) % 100 - 50
    if np.dtype(dtype).kind == "u":
        grid = np.abs(grid)
    given = np.asfortranarray(grid.astype(dtype))
    model.set_fields(given, given[::-1])
    u, v = model.fields()
    np.testing.assert_array_equal(u, given.astype(np.float64))
    np.testing.assert_array_equal(v, given[::-1].astype(np.float64))


REFUSED = [
    (np.longdouble, TypeError, "float64 or narrower"),
    (np.clongdouble, TypeError, "dtype"),
    (np.complex64, TypeError, "dtype"),
    ("<m8[s]", TypeError, "dtype"),
    ("U3", TypeError, "dtype"),
]


@pytest.mark.skipif(np.dtype(np.longdouble).itemsize <= 8, reason="long double is double here")
@pytest.mark.parametrize("dtype, error, message", REFUSED, ids=[str(r[0]) for r in REFUSED])
@pytest.mark.parametrize("on_line", [False, True], ids=["plane", "line"])
def test_types_that_cannot_be_held_exactly_are_refused(model, dtype, error, message, on_line):
    part = model.line if on_line else model
    shape = (patterna.LINE_CELLS,) if on_line else model.shape
    part.seed(3)
    before = part.fields()
    # Even values float64 could hold: a wider type is refused, never rounded.
    given = np.ones(shape).astype(dtype)
    with pytest.raises(error, match=message):
        part.set_fields(given)
    with pytest.raises(error, match=message):
        part.set_fields(None, given)
    for got, want in zip(part.fields(), before):
        np.testing.assert_array_equal(bits(got), bits(want))


@pytest.mark.parametrize("dtype", [np.int64, np.uint64, ">i8"])
def test_integers_beyond_exact_doubles_are_refused(model, dtype):
    model.seed(2)
    before = model.fields()
    exact = np.full(model.shape, 2**53, dtype=dtype)
    exact[0, 0] = 2**62  # beyond 2**53 yet a double all the same
    model.set_fields(exact)
    np.testing.assert_array_equal(model.fields()[0], exact.astype(np.float64))
    inexact = exact.copy()
    inexact[1, 2] = 2**53 + 1
    with pytest.raises(ValueError, match="exactly"):
        model.set_fields(None, inexact)
    np.testing.assert_array_equal(model.fields()[1], before[1])


@pytest.mark.parametrize("on_line", [False, True], ids=["plane", "line"])
def test_arrays_handed_out_are_the_callers_own(model, on_line):
    part = model.line if on_line else model
    part.seed(4)
    u, v = part.fields()
    for array in (u, v):
        assert array.dtype == np.dtype("=f8") and array.flags.c_contiguous
        assert array.flags.writeable and array.flags.owndata
    kept = u.copy()
    u[...] = 123.0
    again, _ = part.fields()
    np.testing.assert_array_equal(again, kept)
    assert not np.shares_memory(again, u)
    pictures = [part.bars()[0]] if on_line else [part.view()]
    for picture in pictures:
        assert picture.flags.writeable
        picture[...] = 0
    part.render()
    redone = part.bars()[0] if on_line else part.view()
    assert redone.any()


KEYS = {
    "element": (1, 2),
    "row": 0,
    "slice": slice(1, 3),
    "reversed": slice(None, None, -1),
    "ellipsis": Ellipsis,
    "mask": "mask",
    "fancy": ([0, 1], [2, 0]),
}


def key_for(key, shape):
    if isinstance(key, str):
        return np.arange(np.prod(shape)).reshape(shape) % 2 == 0
    if isinstance(key, tuple) and len(shape) == 1:
        return key[0]
    return key


@pytest.mark.parametrize("key", KEYS.values(), ids=KEYS.keys())
@pytest.mark.parametrize("which", ["plane", "bars"])
def test_live_views_read_copies_and_refuse_every_read_after_close(settings, key, which):
    model = patterna.Model(settings)
    model.seed(6)
    model.line.seed(6)
    model.render()
    model.line.render()
    live = model.live_planes()[0] if which == "plane" else model.line.live_bars()[0]
    key = key_for(key, live.shape)
    taken = live[key]
    expected = np.asarray(live)[key].copy()
    np.testing.assert_array_equal(taken, expected)
    assert isinstance(taken, np.ndarray) or np.isscalar(taken)
    # What indexing hands out lies outside the library's memory, so that a
    # render (or the release of the model) cannot change it under the caller.
    if isinstance(taken, np.ndarray) and taken.size:
        low, high = np.byte_bounds(taken)
        start = live._address
        assert high <= start or low >= start + live.shape[0] * int(np.prod(live.shape[1:])) * live.dtype.itemsize
    model.zero()
    model.line.zero()
    model.render()
    model.line.render()
    np.testing.assert_array_equal(taken, expected)
    model.close()
    with pytest.raises(patterna.ClosedModelError):
        live[key]
    for read in (np.asarray, lambda a: a.copy(), lambda a: np.array(a), lambda a: a[...]):
        with pytest.raises(patterna.ClosedModelError):
            read(live)
    # A copy taken before is the caller's, and still there.
    np.asarray(taken).copy()
    # A new model, even of the same size where the planes may land at the
    # same addresses, is not read through the old views.
    with patterna.Model(small_settings()) as other:
        other.zero()
        other.render()
        with pytest.raises(patterna.ClosedModelError):
            live[key]


def test_live_views_cannot_be_written_or_read_without_a_copy(model):
    red = model.live_planes()[0]
    model.render()
    for write in (lambda: red.__setitem__((0, 0), 1), lambda: red.__setitem__(slice(None), 0)):
        with pytest.raises(TypeError, match="read-only"):
            write()
    with pytest.raises(ValueError, match="copies"):
        red.__array__(copy=False)
    # The shape says how much memory is read: it cannot be changed.
    for name, value in (("shape", (1000, 1000)), ("dtype", np.float64)):
        with pytest.raises(AttributeError):
            setattr(red, name, value)
    assert red.shape == model.shape and np.asarray(red).shape == model.shape


def test_a_live_array_whose_memory_moved_refuses_to_read(model):
    # The library's arrays moved (a model released and made again outside
    # the package, of the same size): the window must not read the old place.
    import ctypes

    buffers = [(ctypes.c_uint8 * 6)(*range(6)), (ctypes.c_uint8 * 6)()]
    where = [0]

    def getter():
        return ctypes.cast(buffers[where[0]], ctypes.POINTER(ctypes.c_uint8))

    live = patterna.LiveArray(model, getter, (2, 3), ctypes.c_uint8)
    np.testing.assert_array_equal(live[...], np.arange(6).reshape(2, 3))
    where[0] = 1
    with pytest.raises(patterna.ClosedModelError, match="released"):
        live[0]
