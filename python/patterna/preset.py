"""Preset files: the JSON settings files of presets/, read and written.

The schema is the demo's: every settings field by name, with the species
in groups "u" and "v" and colours written "#rrggbb"; "model" and "calls"
are required as well; "description", "seed" and "output" are optional.
The fields beyond the settings are kept as they are, so a preset read and
written again says what it said.  Values are checked for their kind
(number, integer, colour, one of a few words); which values make a good
run is left to the program that runs the preset.
"""
import json
import re
from pathlib import Path

from .settings import INT32_MAX, INT32_MIN, Settings, Species

_SPECIES = ("coefU", "coefV", "constant", "limit", "decay", "diffusion", "scale",
            "seedMin", "seedMax", "color")
_NUMBER, _INTEGER, _COLOR, _TEXT = "a number", "an integer", 'a colour "#rrggbb"', "a string"
_MODELS = ("planar", "line")
_SEED_MODES = ("random", "noise", "square", "band")

# Kind of every field, by its dotted path, and whether a preset must set it.
_FIELDS = {
    "description": (_TEXT, False),
    "model": (_MODELS, True),
    "dt": (_NUMBER, True),
    "dx": (_NUMBER, True),
    "width": (_INTEGER, True),
    "height": (_INTEGER, True),
    "steps": (_INTEGER, True),
    **{f"{s}.{name}": (_INTEGER if name.startswith("seed") else
                       _COLOR if name == "color" else _NUMBER, True)
       for s in ("u", "v") for name in _SPECIES},
    "calls": (_INTEGER, True),
    "seed.mode": (_SEED_MODES, False),
    "seed.value": (_INTEGER, False),
    "seed.size": (_INTEGER, False),
    "seed.wave": (_INTEGER, False),
    "seed.u": (_NUMBER, False),
    "seed.v": (_NUMBER, False),
    "output.scale": (_INTEGER, False),
    "output.frameEvery": (_INTEGER, False),
}
_GROUPS = ("u", "v", "seed", "output")
_COLOR_TEXT = re.compile(r"#[0-9a-fA-F]{6}")


class PresetError(ValueError):
    """A preset file that cannot be read: names the file, the field and the fault."""


def _kind_fault(kind, value):
    """What is wrong with value for a field of this kind, or None."""
    if kind == _NUMBER:
        ok = isinstance(value, (int, float)) and not isinstance(value, bool)
    elif kind == _INTEGER:
        if isinstance(value, int) and not isinstance(value, bool):
            if INT32_MIN <= value <= INT32_MAX:
                return None
            return f"{value} does not fit in a 32-bit integer"
        ok = False
    elif kind == _COLOR:
        ok = isinstance(value, str) and _COLOR_TEXT.fullmatch(value) is not None
    elif kind == _TEXT:
        ok = isinstance(value, str)
    else:
        ok = isinstance(value, str) and value in kind
    if ok:
        return None
    wanted = kind if isinstance(kind, str) else ", ".join(f'"{word}"' for word in kind)
    return f"expected {wanted}, got {json.dumps(value)[:40]}"


def _color_value(text):
    """"#rrggbb" as the record's 0x00BBGGRR."""
    rgb = int(text[1:], 16)
    return (rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16


def _color_text(value):
    value &= 0xFFFFFF
    return f"#{value & 0xFF:02x}{value >> 8 & 0xFF:02x}{value >> 16:02x}"


class Preset:
    """A preset: its settings, model kind, number of calls and the rest.

    settings    the Settings of the run
    model       "planar" or "line"
    calls       the number of step calls of the run
    description one line, or None
    seed        the demo's seeding group as a dict (empty: not given)
    output      the demo's picture group as a dict (empty: not given)
    """

    def __init__(self, settings, model="planar", calls=1, description=None, seed=None,
                 output=None):
        if not isinstance(settings, Settings):
            raise TypeError(f"settings must be Settings, got {type(settings).__name__}")
        self.settings = settings
        self.model = model
        self.calls = calls
        self.description = description
        self.seed = dict(seed or {})
        self.output = dict(output or {})

    @classmethod
    def load(cls, path):
        path = Path(path)
        try:
            document = json.loads(path.read_text(encoding="utf-8"))
        except OSError as error:
            raise PresetError(f"{path}: cannot read the preset file: {error.strerror}") from None
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            raise PresetError(f"{path}: not valid JSON: {error}") from None
        if not isinstance(document, dict):
            raise PresetError(f"{path}: expected a JSON object")
        values = {}
        for key, value in document.items():
            if key in _GROUPS:
                if not isinstance(value, dict):
                    raise PresetError(f"{path}: field '{key}': expected an object")
                values.update((f"{key}.{name}", item) for name, item in value.items())
            else:
                values[key] = value
        for field, value in values.items():
            if field not in _FIELDS:
                raise PresetError(f"{path}: field '{field}': unknown field")
            fault = _kind_fault(_FIELDS[field][0], value)
            if fault is not None:
                raise PresetError(f"{path}: field '{field}': {fault}")
        for field, (_, required) in _FIELDS.items():
            if required and field not in values:
                raise PresetError(f"{path}: field '{field}': missing (every preset sets it)")

        def species(s):
            fields = {name: values[f"{s}.{name}"] for name in _SPECIES}
            fields["color"] = _color_value(fields["color"])
            return Species(**fields)

        settings = Settings(dt=values["dt"], dx=values["dx"], width=values["width"],
                            height=values["height"], steps=values["steps"],
                            u=species("u"), v=species("v"))
        return cls(settings, model=values["model"], calls=values["calls"],
                   description=values.get("description"),
                   seed=document.get("seed"), output=document.get("output"))

    def document(self):
        """The preset as the JSON object of its file."""
        s = self.settings

        def species(sp):
            fields = {name: getattr(sp, name) for name in _SPECIES}
            fields["color"] = _color_text(sp.color)
            return fields

        document = {} if self.description is None else {"description": self.description}
        document.update(model=self.model, dt=s.dt, dx=s.dx, width=s.width, height=s.height,
                        steps=s.steps, u=species(s.u), v=species(s.v), calls=self.calls)
        if self.seed:
            document["seed"] = self.seed
        if self.output:
            document["output"] = self.output
        for field, value in _flatten(document):
            if field not in _FIELDS:
                raise PresetError(f"field '{field}': unknown field")
            fault = _kind_fault(_FIELDS[field][0], value)
            if fault is not None:
                raise PresetError(f"field '{field}': {fault}")
        return document

    def save(self, path):
        """Writes the preset file; NaN and infinities, which JSON lacks, are refused."""
        try:
            text = json.dumps(self.document(), indent=2, allow_nan=False)
        except ValueError as error:
            raise PresetError(f"{path}: {error}") from None
        Path(path).write_text(text + "\n", encoding="utf-8")


def _flatten(document):
    for key, value in document.items():
        if key in _GROUPS:
            for name, item in value.items():
                yield f"{key}.{name}", item
        else:
            yield key, value
