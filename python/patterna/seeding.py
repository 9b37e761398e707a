"""A preset's first state, seeded exactly as the demo and the viewer seed it.

For each of the plane and the line: the library's noise (SetInit, after
PatternaSeedRandom(value) unless the mode is "random"), then the seeding
shape, "square" or "band", which the library paints (PatternaSeedShape,
PatternaSeedShapeLine), so that every host paints the same cells.

The model is duck-typed: anything with settings, seed(), _paint() and a
line of the same calls.
"""
import os

from . import _checks
from ._library import SHAPES
from .preset import Preset, PresetError, seed_fault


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
    painted = SHAPES.get(shape["mode"])
    value = shape["value"] if shape["mode"] != "random" else None

    for part in (model, model.line):
        part.seed(value)
        if painted:
            part._paint(painted, shape["size"], shape["wave"], shape["u"], shape["v"])
