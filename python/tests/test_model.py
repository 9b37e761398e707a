"""The model's lifecycle and its refusals: one live model, no use after close,
bad arguments raise before anything reaches the library."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import patterna
from conftest import small_settings


def test_second_live_model_is_refused(settings):
    with patterna.Model(settings) as first:
        with pytest.raises(patterna.ModelError, match="already live"):
            patterna.Model(settings)
        # The refusal left the first model as it was.
        first.zero()
        assert not first.fields()[0].any()
    with patterna.Model(settings) as second:
        assert second.shape == (settings.height, settings.width)


def test_dropped_model_is_released(settings):
    patterna.Model(settings)  # dropped at once, released by the collector
    with patterna.Model(settings):
        pass


def test_settings_changed_in_place_reach_the_library(model):
    model.seed(3)
    model.settings.u.scale = 1e9  # U too faint to show
    model.settings.v.scale = 1e9
    assert not model.view().any()
    model.settings.u.scale = 1e-9  # saturated
    assert model.view().any()


def test_step_calls_add_up(model):
    model.seed(11)
    model.step(0)
    start = model.fields()
    model.step(3)
    three = model.fields()
    model.seed(11)
    for _ in range(3):
        model.step()
    one_by_one = model.fields()
    assert not np.array_equal(start[0], three[0])
    np.testing.assert_array_equal(three, one_by_one)


def test_seed_repeats_and_differs(model):
    model.seed(5)
    first = model.fields()
    model.seed(6)
    other = model.fields()
    model.seed(5)
    np.testing.assert_array_equal(model.fields(), first)
    assert not np.array_equal(first, other)
    lo, hi = model.settings.u.seedMin, model.settings.u.seedMax
    scale = model.settings.u.scale
    assert lo * scale / 100 <= first[0].min() and first[0].max() <= hi * scale / 100


def test_set_cell_sets_one_cell(model):
    model.zero()
    model.set_cell(model.width - 1, 2, u=1.5)
    model.set_cell(0, model.height - 1, v=-2.0)
    u, v = model.fields()
    assert u[2, model.width - 1] == 1.5 and np.count_nonzero(u) == 1
    assert v[model.height - 1, 0] == -2.0 and np.count_nonzero(v) == 1
    model.line.zero()
    model.line.set_cell(149, u=4.0, v=5.0)
    line_u, line_v = model.line.fields()
    assert (line_u[149], line_v[149]) == (4.0, 5.0)
    assert np.count_nonzero(line_u) == np.count_nonzero(line_v) == 1


def test_view_and_bars_shapes(model):
    model.seed(2)
    model.line.seed(2)
    picture = model.view()
    assert picture.shape == (model.height, model.width, 3) and picture.dtype == np.uint8
    u_bars, v_bars = model.line.bars()
    assert u_bars.shape == v_bars.shape == (150,) and u_bars.dtype == np.int32
    assert 0 <= u_bars.min() and u_bars.max() <= patterna.BAR_MAX


def test_live_arrays_follow_renders_and_are_read_only(model):
    red, green, blue = model.live_planes()
    line_u, line_v = model.line.live_bars()
    model.zero()
    model.line.zero()
    model.render()
    model.line.render()
    assert not np.asarray(red).any() and not line_u[:].any()
    model.settings.u.color = 0x0000FF
    model.set_cell(3, 4, u=model.settings.u.scale)
    model.line.set_cell(7, u=model.settings.u.scale)
    model.render()
    model.line.render()
    assert red[4, 3] == 255 and np.count_nonzero(np.asarray(red)) == 1
    assert line_u[7] == patterna.BAR_MAX
    np.testing.assert_array_equal(np.stack([red, green, blue], axis=-1), model.view())
    with pytest.raises(TypeError, match="read-only"):
        red[0, 0] = 1
    copy = red.copy()
    copy[:] = 9
    assert red[0, 0] == 0


def test_live_arrays_refuse_use_after_close(settings):
    with patterna.Model(settings) as model:
        red, _, _ = model.live_planes()
        bars, _ = model.line.live_bars()
        model.render()
        kept = red.copy()
    for use in (lambda: red[0, 0], lambda: np.asarray(red), lambda: bars[:], lambda: bars.copy()):
        with pytest.raises(patterna.ClosedModelError, match="closed"):
            use()
    assert kept.shape == (settings.height, settings.width)  # copies stay usable


CLOSED_CALLS = {
    "seed": lambda m: m.seed(1),
    "zero": lambda m: m.zero(),
    "step": lambda m: m.step(),
    "set_cell": lambda m: m.set_cell(0, 0, u=1.0),
    "fields": lambda m: m.fields(),
    "set_fields": lambda m: m.set_fields(np.zeros(m.shape)),
    "view": lambda m: m.view(),
    "render": lambda m: m.render(),
    "live_planes": lambda m: m.live_planes(),
    "enter": lambda m: m.__enter__(),
    "line.seed": lambda m: m.line.seed(1),
    "line.zero": lambda m: m.line.zero(),
    "line.step": lambda m: m.line.step(),
    "line.set_cell": lambda m: m.line.set_cell(0, u=1.0),
    "line.fields": lambda m: m.line.fields(),
    "line.set_fields": lambda m: m.line.set_fields(np.zeros(150)),
    "line.bars": lambda m: m.line.bars(),
    "line.live_bars": lambda m: m.line.live_bars(),
}


@pytest.mark.parametrize("call", CLOSED_CALLS.values(), ids=CLOSED_CALLS.keys())
def test_calls_after_close_raise(settings, call):
    model = patterna.Model(settings)
    model.close()
    model.close()  # a second close does nothing
    with pytest.raises(patterna.ClosedModelError):
        call(model)


BAD_CALLS = [
    ("set_fields 1-D", lambda m: m.set_fields(np.zeros(m.width * m.height)), ValueError, "shape"),
    ("set_fields transposed", lambda m: m.set_fields(v=np.zeros((m.width, m.height))),
     ValueError, "shape"),
    ("set_fields complex", lambda m: m.set_fields(np.zeros(m.shape, complex)), TypeError, "complex"),
    ("set_fields text", lambda m: m.set_fields(np.full(m.shape, "1")), TypeError, "dtype"),
    ("set_fields bool", lambda m: m.set_fields(np.zeros(m.shape, bool)), TypeError, "bool"),
    ("set_fields object", lambda m: m.set_fields(np.full(m.shape, None)), TypeError, "object"),
    ("line.set_fields short", lambda m: m.line.set_fields(np.zeros(149)), ValueError, "150"),
    ("line.set_fields 2-D", lambda m: m.line.set_fields(None, np.zeros((1, 150))),
     ValueError, "shape"),
    ("step negative", lambda m: m.step(-1), ValueError, "calls"),
    ("step float", lambda m: m.step(2.0), TypeError, "calls"),
    ("line.step text", lambda m: m.line.step("3"), TypeError, "calls"),
    ("seed negative", lambda m: m.seed(-1), ValueError, "seed"),
    ("seed too large", lambda m: m.line.seed(2**32), ValueError, "seed"),
    ("seed float", lambda m: m.seed(1.0), TypeError, "seed"),
    ("set_cell x off", lambda m: m.set_cell(m.width, 0, u=1.0), IndexError, "x"),
    ("set_cell y negative", lambda m: m.set_cell(0, -1, v=1.0), IndexError, "y"),
    ("set_cell value", lambda m: m.set_cell(0, 0, u="1"), TypeError, "u"),
    ("line.set_cell k off", lambda m: m.line.set_cell(150, u=1.0), IndexError, "k"),
    ("settings type", lambda m: setattr(m, "settings", {"dt": 0.1}), TypeError, "Settings"),
]


@pytest.mark.parametrize("call, error, message", [c[1:] for c in BAD_CALLS],
                         ids=[c[0] for c in BAD_CALLS])
def test_bad_input_raises_and_changes_nothing(model, call, error, message):
    model.seed(8)
    model.line.seed(8)
    before = (*model.fields(), *model.line.fields())
    with pytest.raises(error, match=message):
        call(model)
    for got, want in zip((*model.fields(), *model.line.fields()), before):
        np.testing.assert_array_equal(got, want)


def _cell_set(m, x, y):
    m.zero()
    m.set_cell(x, y, u=2.5)
    u, _ = m.fields()
    return u[y, x] == 2.5 and np.count_nonzero(u) == 1


def _line_cell_set(m, k):
    m.line.zero()
    m.line.set_cell(k, v=-1.5)
    _, v = m.line.fields()
    return v[k] == -1.5 and np.count_nonzero(v) == 1


def _seed_repeats(part, seed):
    part.seed(seed)
    first = part.fields()
    part.seed(seed)
    return all(np.array_equal(a, b) for a, b in zip(first, part.fields()))


def _steps_nothing(part, zero=0):
    part.seed(8)
    before = part.fields()
    part.step(zero)
    return part.calls == 0 and all(np.array_equal(a, b) for a, b in zip(before, part.fields()))


# The values at the edge of each range, just inside the refusals above: each
# is taken, and does what it says.
EDGE_CALLS = [
    ("step 0", lambda m: _steps_nothing(m)),
    ("line.step 0", lambda m: _steps_nothing(m.line)),
    ("step numpy 0", lambda m: _steps_nothing(m, np.int64(0))),
    ("seed numpy 2**32 - 1", lambda m: _seed_repeats(m, np.uint32(2**32 - 1))),
    ("seed 0", lambda m: _seed_repeats(m, 0)),
    ("seed 2**32 - 1", lambda m: _seed_repeats(m, 2**32 - 1)),
    ("line.seed 2**32 - 1", lambda m: _seed_repeats(m.line, 2**32 - 1)),
    ("set_cell last cell", lambda m: _cell_set(m, m.width - 1, m.height - 1)),
    ("set_cell first cell", lambda m: _cell_set(m, 0, 0)),
    ("line.set_cell 149", lambda m: _line_cell_set(m, 149)),
    ("line.set_cell 0", lambda m: _line_cell_set(m, 0)),
    ("calls 0", lambda m: (setattr(m, "calls", 0), m.calls)[1] == 0),
    ("run of 0 calls", lambda m: len(m.run(0, every=1, record=("u",), progress=False)) == 1),
    ("run every 1", lambda m: len(m.run(3, every=1, record=(), progress=False)) == 4),
]


@pytest.mark.parametrize("call", [c[1] for c in EDGE_CALLS], ids=[c[0] for c in EDGE_CALLS])
def test_the_edges_of_each_range_are_taken(model, call):
    assert call(model)


def test_narrower_numbers_are_taken_as_float64(model):
    values = np.arange(model.width * model.height, dtype=np.int32).reshape(model.shape)
    model.set_fields(values.astype(np.float32), values.tolist())
    u, v = model.fields()
    np.testing.assert_array_equal(u, values)
    np.testing.assert_array_equal(v, values)


@pytest.mark.parametrize("width, height, error", [
    (-1, 10, ValueError),
    (10, -5, ValueError),
    (2**31 - 1, 10, ValueError),
    (2**31 - 2, 2**31 - 2, ValueError),
    (2**31, 10, ValueError),   # refused by the settings already
    (10.0, 10, TypeError),
])
def test_sizes_the_library_refuses(width, height, error):
    with pytest.raises(error):
        patterna.Model(small_settings(width, height))
    with patterna.Model(small_settings()):  # nothing was left behind
        pass


def test_empty_grid_is_a_model():
    with patterna.Model(small_settings(0, 7)) as model:
        model.seed(1)
        model.step()
        assert model.fields()[0].shape == (7, 0) and model.view().shape == (7, 0, 3)


def test_allocation_failure_raises_memory_error():
    # A process limited to 1 GiB of address space asks for a grid of about 13 GB.
    program = textwrap.dedent("""
        import resource
        import patterna
        settings = patterna.Settings(width=20000, height=20000)
        patterna.library_path()  # loaded before the limit
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        try:
            patterna.Model(settings)
        except MemoryError as error:
            print("refused:", type(error).__name__, error)
        with patterna.Model(patterna.Settings(width=8, height=8)) as model:
            model.seed(1)
            print("then", model.fields()[0].shape)
    """)
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert "refused: ModelMemoryError" in done.stdout and "20000 x 20000" in done.stdout
    assert "then (8, 8)" in done.stdout


def test_model_made_outside_the_package_is_detected(settings):
    from patterna._library import library

    lib = library()
    lib.Initialize(settings.record())
    try:
        with pytest.raises(patterna.ModelError, match="outside"):
            patterna.Model(settings)
    finally:
        lib.Delete()


def test_thread_counts_give_the_same_bits():
    # Large enough for the library to split the grid over its threads.
    settings = small_settings(256, 200)
    results = []
    try:
        for n in (1, 3, 0):
            assert patterna.set_threads(n) == patterna.threads() >= 1
            with patterna.Model(settings) as m:
                m.seed(5)
                m.step(3)
                u, v = m.fields()
                results.append((u.tobytes(), v.tobytes(), m.view().tobytes()))
    finally:
        patterna.set_threads(1)
    assert results[0] == results[1] == results[2]


@pytest.mark.parametrize("n, error", [(2.0, TypeError), ("3", TypeError), (True, TypeError),
                                      (2**31, ValueError)])
def test_bad_thread_counts_raise(n, error):
    with pytest.raises(error):
        patterna.set_threads(n)
    assert patterna.threads() == 1


def test_negative_thread_count_means_one():
    assert patterna.set_threads(-4) == 1
