"""A preset's first state, seeded exactly as the demo and the viewer seed it.

For each of the plane and the line: the library's noise (SetInit, after
PatternaSeedRandom(value) unless the mode is "random"), then the seeding
shape, "square" or "band", painted into a copy of the fields and written
back whole with PatternaWriteFields / PatternaWriteLine, which refreshes
the border as seeding does.  The band's wavy edge is computed from + - * /
alone (sine_of_turn), so that every host paints the same cells.

The model is duck-typed: anything with settings, seed(), fields(),
set_fields() and a line of the same calls.
"""
import math
import os

from . import _checks
from ._library import LINE_CELLS
from .preset import Preset, PresetError, seed_fault


def sine_of_turn(t):
    """sin(2 pi t) for t in [0, 1), from + - * / alone.

    The hosts' sin functions differ in the last bit, which would move a
    band's edge across a cell now and then; these operations round the same
    everywhere.  The turn is folded to within a quarter of 0, where the
    series to t^21 is exact to a unit in the last place or so."""
    r = t
    if t > 0.75:
        r = t - 1.0
    elif t > 0.25:
        r = 0.5 - t
    a = r * 6.283185307179586
    a2 = a * a
    return a * (1.0 + a2 * (-0.16666666666666666 + a2 * (0.008333333333333333 + a2 * (
        -0.0001984126984126984 + a2 * (2.7557319223985893e-06 + a2 * (-2.505210838544172e-08 + a2 * (
            1.6059043836821613e-10 + a2 * (-7.647163731819816e-13 + a2 * (2.8114572543455206e-15 + a2 * (
                -8.22063524662433e-18 + a2 * 1.9572941063391263e-20))))))))))


def _trunc_half(n):
    """n / 2 rounded toward zero, as C does."""
    return -((-n) // 2) if n < 0 else n // 2


def planar_shape_row(seed, width, height, y):
    """(x0, x1): the cells x0 <= x < x1 of row y that the shape covers."""
    size = seed["size"]
    if seed["mode"] == "square":
        x0, y0 = _trunc_half(width - size), _trunc_half(height - size)
        if not y0 <= y < y0 + size:
            return 0, 0
        return max(0, x0), min(width, x0 + size)
    edge = size + seed["wave"] * 0.5 * (1.0 + sine_of_turn(y / height))
    return 0, min(width, math.ceil(edge))  # the cells x < edge


def line_shape(seed):
    """(k0, k1): the cells of the line the shape covers."""
    size = seed["size"]
    k0 = _trunc_half(LINE_CELLS - size) if seed["mode"] == "square" else 0
    return max(0, k0), min(LINE_CELLS, k0 + size)


def _preset(preset):
    """A Preset, or the shipped preset (or preset file) that preset names."""
    if isinstance(preset, (str, os.PathLike)):
        return Preset.load(preset)
    return _checks.instance("preset", preset, Preset)


def seed_preset(model, preset, seed=None):
    """Seeds the plane and the line of a live model as the demo seeds the
    preset (a Preset, or the name of a shipped one).  The shapes are
    painted on the model's own grid, which need not be the preset's; a
    seed.size or seed.wave that does not fit it is refused (PresetError,
    its key named).  The model's settings give the noise's ranges and the
    scales.  A seed replaces the preset's seed.value (and makes "random"
    repeatable)."""
    preset = _preset(preset)
    seed = None if seed is None else _checks.seed_value(seed)
    settings = model.settings
    shape = preset.seed_settings()
    fault = seed_fault(shape, preset.model, settings.width, settings.height)
    if fault is not None:
        key, text = fault
        origin = preset.name or "the preset"
        raise PresetError(f"{origin}: field '{key}' does not fit the model's grid of "
                          f"{settings.width} x {settings.height} cells: {text}", key)
    if seed is not None:
        shape["value"] = seed
        if shape["mode"] == "random":
            shape["mode"] = "noise"
    painted = shape["mode"] in ("square", "band")
    inside_u = (shape["u"] * settings.u.scale) / 100.0
    inside_v = (shape["v"] * settings.v.scale) / 100.0
    value = shape["value"] if shape["mode"] != "random" else None

    model.seed(value)
    if painted:
        u, v = model.fields()
        for y in range(settings.height):
            x0, x1 = planar_shape_row(shape, settings.width, settings.height, y)
            u[y, x0:x1] = inside_u
            v[y, x0:x1] = inside_v
        model.set_fields(u, v)

    model.line.seed(value)
    if painted:
        u, v = model.line.fields()
        k0, k1 = line_shape(shape)
        u[k0:k1] = inside_u
        v[k0:k1] = inside_v
        model.line.set_fields(u, v)
