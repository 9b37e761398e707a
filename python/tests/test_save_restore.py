"""A run saved with numpy.save, loaded into a new model and continued ends
bit for bit where the uninterrupted run ends."""
import numpy as np
import pytest

import patterna
from conftest import small_settings

SEED = 4242
FIRST, SECOND = 3, 4  # step calls before and after the break


def bits(array):
    return np.ascontiguousarray(array).view(np.uint64 if array.dtype == np.float64 else np.uint8)


@pytest.mark.parametrize("on_line", [False, True], ids=["plane", "line"])
def test_saved_run_continues_as_the_uninterrupted_one(tmp_path, on_line):
    settings = small_settings(width=33, height=21)
    # Wide seeding ranges: every cell starts from its own value.
    settings.u.seedMin, settings.u.seedMax = 20, 180
    settings.v.seedMin, settings.v.seedMax = 60, 140

    def part(model):
        return model.line if on_line else model

    with patterna.Model(settings) as model:
        part(model).seed(SEED)
        part(model).step(FIRST + SECOND)
        expected_fields = part(model).fields()
        expected_picture = model.line.bars() if on_line else (model.view(),)

    with patterna.Model(settings) as model:
        part(model).seed(SEED)
        part(model).step(FIRST)
        u, v = part(model).fields()
        np.save(tmp_path / "u.npy", u)
        np.save(tmp_path / "v.npy", v)
        halfway = u.copy()

    with patterna.Model(settings) as model:
        # A fresh model holds other values until the state is written in.
        part(model).zero()
        part(model).set_fields(np.load(tmp_path / "u.npy"), np.load(tmp_path / "v.npy"))
        part(model).step(SECOND)
        fields = part(model).fields()
        picture = model.line.bars() if on_line else (model.view(),)

    assert not np.array_equal(halfway, fields[0]), "the second half changed nothing"
    for got, want in zip(fields, expected_fields):
        np.testing.assert_array_equal(bits(got), bits(want))
    for got, want in zip(picture, expected_picture):
        np.testing.assert_array_equal(got, want)


def test_fields_written_read_back_unchanged_bits(model):
    # Values whose bits a conversion would lose: a NaN payload, -0.0, a
    # subnormal, infinities.
    u = np.linspace(-1.0, 1.0, model.width * model.height).reshape(model.shape)
    special = np.array([0x7FF8000000000123, 0x8000000000000000, 0x0000000000000001,
                        0x7FF0000000000000, 0xFFF0000000000000], dtype=np.uint64).view(np.float64)
    u.flat[:special.size] = special
    v = -u[::-1].copy()
    model.set_fields(u, v)
    got_u, got_v = model.fields()
    np.testing.assert_array_equal(bits(got_u), bits(u))
    np.testing.assert_array_equal(bits(got_v), bits(v))

    # None leaves a species as it is.
    model.set_fields(v=np.zeros(model.shape))
    again_u, again_v = model.fields()
    np.testing.assert_array_equal(bits(again_u), bits(u))
    assert not again_v.any()


def test_fields_are_copies(model):
    model.zero()
    u, _ = model.fields()
    u[:] = 7.0
    assert not model.fields()[0].any()
    picture = model.view()
    picture[:] = 1
    assert not model.view().any()
