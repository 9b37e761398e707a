"""Preset files: the JSON settings files of presets/, read and written.

The format is presets/preset.schema.json and docs/presets.md: every
settings field by name, the species in groups "u" and "v", colours written
"#rrggbb", "model" and "calls" as well; "description", "seed" and "output"
are optional.  The demo, the viewer and this module read a document the
same way and refuse the same documents, naming the same key: strict JSON
(no comments, no NaN), each key once, integers written as integers, every
value in its range.

The presets shipped with the package are known by name:
``Preset.load("spots")``, and ``presets()`` lists them.
"""
import json
import re
from pathlib import Path

from . import _checks
from . import settings as _settings_module
from ._checks import INT32_MAX, INT32_MIN, UINT32_MAX
from ._library import LINE_CELLS
from ._records import MODEL_FIELDS, SPECIES, SPECIES_FIELDS
from .settings import Settings, Species

# Larger documents and deeper nesting are refused before anything is built
# from them; a preset is about 1 KB and two levels deep.
MAX_BYTES = 1 << 20
MAX_DEPTH = 32

# A species group's keys are the record's field names, in the same order.
_SPECIES = tuple(SPECIES_FIELDS)
_GROUPS = SPECIES + ("seed", "output")


def _field(kind, required, default=None, **limits):
    return dict(kind=kind, required=required, default=default, **limits)


# The format's ranges of the record's fields, beyond what the record's
# types hold; every integer field is a 32-bit one.
_LIMITS = {
    "dt": dict(above=0), "dx": dict(above=0),
    "width": dict(lo=1), "height": dict(lo=1), "steps": dict(lo=1),
    "diffusion": dict(min=0), "scale": dict(above=0),
}


def _record_field(name, kind):
    limits = dict(lo=INT32_MIN, hi=INT32_MAX) if kind == "integer" else {}
    limits.update(_LIMITS.get(name, {}))
    return _field(kind, True, **limits)


# Every key by its dotted path: kind, whether a preset must give it, its
# default and its range (number: min inclusive or above exclusive;
# integer: lo .. hi).  The record's keys come in the record's order.
FIELDS = {
    "description": _field("text", False, ""),
    "model": _field("enum", True, words=("planar", "line")),
    **{name: _record_field(name, kind) for name, kind in MODEL_FIELDS.items()
       if kind != "species"},
    **{f"{s}.{name}": _record_field(name, kind) for s in SPECIES
       for name, kind in SPECIES_FIELDS.items()},
    "calls": _field("integer", True, lo=1, hi=INT32_MAX),
    "seed.mode": _field("enum", False, "random", words=("random", "noise", "square", "band")),
    "seed.value": _field("integer", False, 1, lo=0, hi=UINT32_MAX),
    "seed.size": _field("integer", False, 8, lo=1, hi=INT32_MAX),
    "seed.wave": _field("integer", False, 0, lo=0, hi=INT32_MAX),
    "seed.u": _field("number", False, 100.0),
    "seed.v": _field("number", False, 100.0),
    "output.scale": _field("integer", False, 1, lo=1, hi=64),
    "output.frameEvery": _field("integer", False, 0, lo=0, hi=INT32_MAX),
}

_COLOR_TEXT = re.compile(r"#[0-9a-fA-F]{6}")
# Strings and brackets, for the depth check before parsing.
_STRUCTURE = re.compile(r'"[^"\\]*(?:\\.[^"\\]*)*"|[\[\]{}]')


class PresetError(ValueError):
    """A preset that cannot be used: names the file, the key and the fault.

    key is the dotted key at fault ("u.color"), or "" when the document as
    a whole is (not JSON, too large, too deep)."""

    def __init__(self, message, key=""):
        super().__init__(message)
        self.key = key


class _Fault(Exception):
    """A fault found while reading, before the origin is known."""

    def __init__(self, key, fault):
        super().__init__(fault)
        self.key = key
        self.fault = fault


class _Pairs(list):
    """A JSON object as its (key, value) pairs, in the order written."""


def _integer(text):
    # The C++ reader keeps integers of the 64-bit range as integers and
    # reads larger ones as doubles; so does this one.
    if len(text) <= 21:
        value = int(text)
        if -(2**63) <= value <= 2**64 - 1:
            return value
    return _float(text)


def _float(text):
    value = float(text)
    if value in (float("inf"), float("-inf")):
        raise _Fault("", f"not valid JSON: the number {text[:20]} is beyond the range of doubles")
    return value


def _constant(text):
    raise _Fault("", f"not valid JSON: {text} is not a JSON value")


def _strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, _Pairs):
        for key, item in value:
            yield key
            yield from _strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from _strings(item)


def _first_duplicate(document):
    """The dotted path (two levels at most) of the first key given twice, or None."""
    # A key's text comes before its value's, so checking each key before
    # going into its value finds the first repeat in the order written.
    found = None

    def visit(value, path):
        nonlocal found
        if isinstance(value, _Pairs):
            seen = set()
            for key, item in value:
                if key in seen:
                    found = ".".join((path + (key,))[:2])
                    return True
                seen.add(key)
                if visit(item, path + (key,)):
                    return True
        elif isinstance(value, list):
            return any(visit(item, path) for item in value)
        return False

    visit(document, ())
    return found


def _parse(data):
    """The document of a preset's bytes (or text) as nested _Pairs."""
    if isinstance(data, str):
        text = data
        if len(text.encode("utf-8", "surrogatepass")) > MAX_BYTES:
            raise _Fault("", f"larger than {MAX_BYTES} bytes")
    else:
        if len(data) > MAX_BYTES:
            raise _Fault("", f"larger than {MAX_BYTES} bytes")
        try:
            text = bytes(data).decode("utf-8")
        except UnicodeDecodeError:
            raise _Fault("", "not UTF-8 text") from None
    if text.startswith("\ufeff"):  # a byte order mark
        text = text[1:]
    depth = 0
    for match in _STRUCTURE.finditer(text):
        c = match.group()
        if c in "[{":
            depth += 1
            if depth > MAX_DEPTH:
                raise _Fault("", f"nested deeper than {MAX_DEPTH} levels")
        elif c in "]}":
            depth -= 1
    try:
        document = json.loads(text, object_pairs_hook=_Pairs, parse_int=_integer,
                              parse_float=_float, parse_constant=_constant)
    except json.JSONDecodeError as error:
        raise _Fault("", f"not valid JSON: {error}") from None
    except RecursionError:
        raise _Fault("", f"nested deeper than {MAX_DEPTH} levels") from None
    for text in _strings(document):
        try:
            text.encode("utf-8")
        except UnicodeEncodeError:
            raise _Fault("", "not valid JSON: a lone surrogate in a string") from None
    return document


def _from_object(value, depth=0):
    """A document already parsed (dicts, lists, strings, numbers, booleans,
    None) as the nested _Pairs that _parse makes of its text, refused where
    its text would be: a value JSON lacks, a key that is not a string, NaN
    or an infinity, a lone surrogate, nesting deeper than MAX_DEPTH."""
    if isinstance(value, (dict, list, tuple)):
        if depth >= MAX_DEPTH:
            raise _Fault("", f"nested deeper than {MAX_DEPTH} levels")
        if isinstance(value, dict):
            for key in value:
                if not isinstance(key, str):
                    raise _Fault("", f"not valid JSON: the key {key!r} is not a string")
            return _Pairs((_from_object(key), _from_object(item, depth + 1))
                          for key, item in value.items())
        return [_from_object(item, depth + 1) for item in value]
    if value is None or isinstance(value, bool):
        return value
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            raise _Fault("", "not valid JSON: a lone surrogate in a string") from None
        return str(value)
    if isinstance(value, int):
        # As the text reader reads the integer's digits.
        if -(2**63) <= value <= 2**64 - 1:
            return int(value)
        try:
            digits = str(value)
        except ValueError:  # more digits than Python turns into text
            raise _Fault("", "not valid JSON: an integer of thousands of digits is beyond "
                             "the range of doubles") from None
        return _integer(digits)
    if isinstance(value, float):
        if value != value or value in (float("inf"), float("-inf")):
            text = "NaN" if value != value else "Infinity" if value > 0 else "-Infinity"
            _constant(text)
        return float(value)
    raise _Fault("", f"not valid JSON: a {type(value).__name__} is not a JSON value")


def _type_name(value):
    if isinstance(value, (_Pairs, dict)):
        return "object"
    if isinstance(value, list):
        return "array"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, (int, float)):
        return "number"
    if value is None:
        return "null"
    return "string"


def _shown(value):
    """The value as written, shortened; containers by their kind alone."""
    if isinstance(value, (_Pairs, dict)):
        return "an object"
    if isinstance(value, list):
        return "an array"
    text = json.dumps(value)
    return text if len(text) <= 40 else text[:37] + "..."


def _got(value):
    if isinstance(value, (_Pairs, dict, list)):
        return f"got {_shown(value)}"
    return f"got {_type_name(value)} {_shown(value)}"


def _checked(key, field, value):
    """The value of one key, checked against its kind and range."""
    kind = field["kind"]
    number = isinstance(value, (int, float)) and not isinstance(value, bool)
    if kind == "number":
        if not number:
            raise _Fault(key, f"expected a number, {_got(value)}")
        x = float(value)
        if "above" in field and not x > field["above"]:
            raise _Fault(key, f"must be greater than {field['above']}, got {x!r}")
        if "min" in field and not x >= field["min"]:
            raise _Fault(key, f"must be {field['min']} or more, got {x!r}")
        return x
    if kind == "integer":
        if not number or isinstance(value, float):
            raise _Fault(key, f"expected an integer, {_got(value)}")
        if not field["lo"] <= value <= field["hi"]:
            if field["hi"] == INT32_MAX and not INT32_MIN <= value <= INT32_MAX:
                raise _Fault(key, f"{value} does not fit in a 32-bit integer")
            if field["hi"] == INT32_MAX:
                raise _Fault(key, f"must be at least {field['lo']}, got {value}")
            raise _Fault(key, f"must be {field['lo']} to {field['hi']}, got {value}")
        return value
    if kind == "color":
        if not isinstance(value, str) or _COLOR_TEXT.fullmatch(value) is None:
            raise _Fault(key, f'expected a colour "#rrggbb", {_got(value)}')
        return _color_value(value)
    if kind == "text":
        if not isinstance(value, str):
            raise _Fault(key, f"expected a string, {_got(value)}")
        return value
    words = field["words"]
    if not isinstance(value, str) or value not in words:
        raise _Fault(key, f"expected {', '.join(f'{w!r}'.replace(chr(39), chr(34)) for w in words)}, "
                          f"{_got(value)}")
    return value


def _check_together(values):
    """The rules between keys, in the order every reader checks them."""
    width, height = values["width"], values["height"]
    if width * height > INT32_MAX:
        raise _Fault("width" if width > height else "height",
                     f"{width} x {height} cells is too large (at most 2^31 - 1 cells)")
    for s in SPECIES:
        span = values[f"{s}.seedMax"] - values[f"{s}.seedMin"]
        if not -65538 <= span <= 65538:
            raise _Fault(f"{s}.seedMax", "differs from seedMin by more than 65538")
    fault = seed_fault({name: values[f"seed.{name}"] for name in ("mode", "size", "wave")},
                       values["model"], width, height)
    if fault is not None:
        raise _Fault(*fault)


def seed_fault(seed, model, width, height):
    """(key, fault) when a seeding shape does not fit the grid of width x
    height cells of a "planar" model, or the line of a "line" one; None
    when it fits.  seed holds "mode", "size" and "wave"."""
    mode = seed["mode"]
    if mode not in ("square", "band"):
        return None
    line = model == "line"
    room = LINE_CELLS if line else width if mode == "band" else min(width, height)
    size = seed["size"]
    if size > room:
        return "seed.size", f"must be 1 to {room}, got {size}"
    planar_band = mode == "band" and not line
    swing = width - size if planar_band else 0
    wave = seed["wave"]
    if wave > swing:
        return "seed.wave", ((f"must be 0 to width - seed.size = {swing}" if planar_band
                              else "must be 0 but for a band on the grid") + f", got {wave}")
    return None


def _values(document):
    """Every key's checked value by dotted path, defaults filled in, and
    the set of keys the document gives."""
    duplicate = _first_duplicate(document)
    if duplicate is not None:
        raise _Fault(duplicate, "given more than once (each key may appear once)")
    if not isinstance(document, _Pairs):
        raise _Fault("", "expected a JSON object at the top")
    values = {}
    for key, value in document:
        if key in _GROUPS:
            if not isinstance(value, _Pairs):
                raise _Fault(key, f"expected an object, got {_type_name(value)}")
            for name, item in value:
                path = f"{key}.{name}"
                if path not in FIELDS:
                    raise _Fault(path, "unknown field")
                values[path] = _checked(path, FIELDS[path], item)
            continue
        if "." in key or key not in FIELDS:
            raise _Fault(key, "unknown field")
        values[key] = _checked(key, FIELDS[key], value)
    given = set(values)
    for key, field in FIELDS.items():
        if key not in values:
            if field["required"]:
                raise _Fault(key, "missing (every preset sets it)")
            values[key] = field["default"]
    _check_together(values)
    return values, given


def _color_value(text):
    """"#rrggbb" as the record's 0x00BBGGRR."""
    rgb = int(text[1:], 16)
    return (rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16


def _color_text(value):
    value &= 0xFFFFFF
    return f"#{value & 0xFF:02x}{value >> 8 & 0xFF:02x}{value >> 16:02x}"


def _shipped_folder():
    """The presets inside the package, or the repository's presets/ when
    the package runs from its sources."""
    inside = Path(__file__).resolve().parent / "presets"
    if inside.is_dir():
        return inside
    return Path(__file__).resolve().parents[2] / "presets"


def presets():
    """The names of the shipped presets, sorted ("spots", "line", ...)."""
    folder = _shipped_folder()
    return sorted(p.stem for p in folder.glob("*.json") if not p.name.endswith(".schema.json"))


def schema_path():
    """The JSON Schema of the format (draft-07)."""
    return _shipped_folder() / "preset.schema.json"


def _find(name_or_path):
    """A preset's file: the path if it is a file, else a shipped preset's name."""
    path = Path(name_or_path)
    if path.is_file():
        return path
    text = str(name_or_path)
    if "/" not in text and "\\" not in text:
        name = text[:-5] if text.endswith(".json") else text  # "spots" or "spots.json"
        if name in presets():
            return _shipped_folder() / f"{name}.json"
    return path


class Preset:
    """A preset: its settings, model kind, number of calls and the rest.

    settings    the Settings of the run
    model       "planar" or "line"
    calls       the number of step calls of the run
    description one line, or None
    seed        the seeding group as given in the file (empty: not given)
    output      the picture group as given in the file (empty: not given)
    name        the file name without folder and extension, or None
    """

    def __init__(self, settings, model="planar", calls=1, description=None, seed=None,
                 output=None, name=None):
        self.settings = _checks.instance("settings", settings, Settings)
        self.model = model
        self.calls = calls
        self.description = description
        self.seed = dict(seed or {})
        self.output = dict(output or {})
        self.name = name

    @classmethod
    def load(cls, name_or_path):
        """Reads a preset file, or a shipped preset by name (see presets())."""
        path = _find(name_or_path)
        try:
            with open(path, "rb") as file:
                data = file.read(MAX_BYTES + 1)
        except OSError as error:
            shipped = ", ".join(presets())
            raise PresetError(f"{path}: cannot read the preset file: {error.strerror} "
                              f"(the shipped presets: {shipped})") from None
        return cls.parse(data, origin=str(path), name=path.stem)

    @classmethod
    def parse(cls, data, origin="preset", name=None):
        """A preset from its bytes (UTF-8) or text; origin names it in errors."""
        return cls._read(_parse, data, origin, name)

    @classmethod
    def from_document(cls, document, origin="preset", name=None):
        """A preset from the JSON object of a preset file, already parsed (a
        dict, as json.load gives it): checked as parse() checks the file's
        text, refused with the same key and message; only the size limit of
        a file, which guards the parsing, does not apply."""
        return cls._read(_from_object, document, origin, name)

    @classmethod
    def _read(cls, read, data, origin, name):
        try:
            values, given = _values(read(data))
        except _Fault as fault:
            where = f"field '{fault.key}': " if fault.key else ""
            raise PresetError(f"{origin}: {where}{fault.fault}", fault.key) from None

        def species(s):
            return Species(**{name: values[f"{s}.{name}"] for name in _SPECIES})

        settings = Settings(**{name: species(name) if name in SPECIES else values[name]
                               for name in MODEL_FIELDS})
        seed = {k.split(".")[1]: values[k] for k in FIELDS if k.startswith("seed.") and k in given}
        output = {k.split(".")[1]: values[k] for k in FIELDS
                  if k.startswith("output.") and k in given}
        description = values["description"] if "description" in given else None
        return cls(settings, model=values["model"], calls=values["calls"],
                   description=description, seed=seed, output=output, name=name)

    def seed_settings(self):
        """The seeding group with every default filled in."""
        return {name: self.seed.get(name, FIELDS[f"seed.{name}"]["default"])
                for name in ("mode", "value", "size", "wave", "u", "v")}

    def values(self):
        """Every key of the format by dotted path, as read (colours as
        0x00BBGGRR, defaults filled in)."""
        s = self.settings
        values = {"description": self.description or "", "model": self.model,
                  "calls": self.calls}
        for name in MODEL_FIELDS:
            if name in SPECIES:
                for field in _SPECIES:
                    values[f"{name}.{field}"] = getattr(getattr(s, name), field)
            else:
                values[name] = getattr(s, name)
        for name, value in self.seed_settings().items():
            values[f"seed.{name}"] = value
        for name in ("scale", "frameEvery"):
            values[f"output.{name}"] = self.output.get(name, FIELDS[f"output.{name}"]["default"])
        return {key: values[key] for key in FIELDS}

    def document(self):
        """The preset as the JSON object of its file."""
        s = self.settings

        def species(sp):
            fields = {name: getattr(sp, name) for name in _SPECIES}
            fields["color"] = _color_text(sp.color)
            return fields

        document = {} if self.description is None else {"description": self.description}
        document["model"] = self.model
        for name in MODEL_FIELDS:
            value = getattr(s, name)
            document[name] = species(value) if name in SPECIES else value
        document["calls"] = self.calls
        if self.seed:
            document["seed"] = self.seed
        if self.output:
            document["output"] = self.output
        # Checked through its text, so that what save() writes is a file
        # that load() reads back, the size limit included.
        try:
            text = json.dumps(document, allow_nan=False)
        except ValueError as error:
            raise PresetError(f"{error}") from None
        try:
            _values(_parse(text))
        except _Fault as fault:
            where = f"field '{fault.key}': " if fault.key else ""
            raise PresetError(f"{where}{fault.fault}", fault.key) from None
        return document

    def save(self, path):
        """Writes the preset file; NaN and infinities, which JSON lacks, are refused."""
        try:
            text = json.dumps(self.document(), indent=2, allow_nan=False)
        except PresetError as error:
            raise PresetError(f"{path}: {error}", error.key) from None
        Path(path).write_text(text + "\n", encoding="utf-8")


_settings_module.register_preset_reader(Preset.load)
