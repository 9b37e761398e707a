"""The settings record as Python objects, checked field by field on assignment.

The fields are those of ModelParams and SpeciesParams in patterna.h, read
off the ctypes records (patterna._records).  A value that the record
cannot hold exactly (a string, a bool, an integer out of 32-bit range) is
refused when it is assigned, so that the record handed to the library is
always the one the user wrote.
"""
import itertools
import weakref

from . import _checks
from ._checks import INT32_MAX, INT32_MIN  # noqa: F401 (the preset reader's ranges)
from ._records import MODEL_FIELDS, SPECIES, SPECIES_FIELDS, ModelRecord

# Every assignment to a field stamps its object with the next number, so
# that a settings object knows whether its record (or one of its
# species') changed since it last built one without comparing fields.
_stamps = itertools.count(1)

# Reads a preset file's settings; patterna.preset, which sits above this
# module, registers its reader here.
_preset_reader = None


def register_preset_reader(read):
    global _preset_reader
    _preset_reader = read


class _Record:
    """Attribute access with a check per field; equality and repr by fields."""

    _field_checks = {}
    __slots__ = ()

    def __setattr__(self, name, value):
        check = self._field_checks.get(name)
        if check is None:
            raise AttributeError(f"{type(self).__name__} has no field {name!r}")
        object.__setattr__(self, name, check(name, value))
        object.__setattr__(self, "_stamp", next(_stamps))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return all(getattr(self, name) == getattr(other, name) for name in self._field_checks)

    def __repr__(self):
        fields = ", ".join(
            f"{name}={getattr(self, name):#08x}" if name == "color" else
            f"{name}={getattr(self, name)!r}" for name in self._field_checks)
        return f"{type(self).__name__}({fields})"

    def _values(self):
        return {name: getattr(self, name) for name in self._field_checks}


_KIND_CHECKS = {"number": _checks.number, "integer": _checks.int32, "color": _checks.color}


class Species(_Record):
    """Settings of one species (SpeciesParams); every field starts at 0."""

    _field_checks = {name: _KIND_CHECKS[kind] for name, kind in SPECIES_FIELDS.items()}
    __slots__ = tuple(_field_checks) + ("_stamp",)

    def __init__(self, **fields):
        for name in self._field_checks:
            setattr(self, name, fields.pop(name, 0))
        if fields:
            raise TypeError(f"Species has no field {sorted(fields)[0]!r}")

    def __reduce__(self):
        return (_rebuild, (Species, self._values()))

    def copy(self):
        return Species(**self._values())

    def _fill(self, record):
        for name in self._field_checks:
            value = getattr(self, name)
            if name == "color" and value > INT32_MAX:
                value -= 2**32
            setattr(record, name, value)


def _species(name, value):
    return _checks.instance(name, value, Species)


class Settings(_Record):
    """The settings record (ModelParams); every field starts at 0.

    Settings(dt=0.1, dx=0.5, width=128, height=128, steps=50,
             u=Species(...), v=Species(...)); fields read and write as
    attributes: settings.u.diffusion = 0.02.

    A Model works with the very object it was given (model.settings is
    it): a change of a rate, a colour or dt applies from the model's next
    call, and a change of width or height, which the library fixes when
    the model is made, raises ValueError while the model is live.
    """

    _field_checks = {name: _species if kind == "species" else _KIND_CHECKS[kind]
                     for name, kind in MODEL_FIELDS.items()}
    # _model: a weak reference to the live model using these settings, or
    # None; _built: (stamps, record) of the last record built.
    __slots__ = tuple(_field_checks) + ("_stamp", "_model", "_built")
    _sizes = ("width", "height")

    def __init__(self, **fields):
        object.__setattr__(self, "_model", None)
        object.__setattr__(self, "_built", None)
        for name in self._field_checks:
            default = Species() if name in SPECIES else 0
            setattr(self, name, fields.pop(name, default))
        if fields:
            raise TypeError(f"Settings has no field {sorted(fields)[0]!r}")

    def __setattr__(self, name, value):
        if name in self._sizes:
            value = _checks.int32(name, value)
            model = self._model() if self._model is not None else None
            if model is not None and not model.closed and value != getattr(self, name):
                raise ValueError(
                    f"{name} cannot change while a model of {self.width} x {self.height} "
                    f"cells uses these settings (the library fixes the grid when the model "
                    f"is made): close it and make a Model with a copy of the settings")
        super().__setattr__(name, value)

    def __reduce__(self):
        # Pickled, copied and deep-copied by fields alone: the copy is used
        # by no model, and the live model's weak reference is not pickled.
        return (_rebuild, (Settings, self._values()))

    def _bind(self, model):
        """Marks the settings as used by model, whose grid size they then keep."""
        object.__setattr__(self, "_model", None if model is None else weakref.ref(model))

    def copy(self):
        """A deep copy, used by no model: changing it leaves this one as it is."""
        values = self._values()
        for name in SPECIES:
            values[name] = values[name].copy()
        return Settings(**values)

    @classmethod
    def from_preset(cls, path):
        """The settings of a preset file (presets/*.json), or of a shipped
        preset by name."""
        return _preset_reader(path).settings

    def _record(self):
        """(record, stamps): the ModelParams record of the settings as they
        are now, and the stamps that name that state.  The record is built
        again only after a field changed; callers must not change it."""
        stamps = (self._stamp, self.u._stamp, self.v._stamp)
        built = self._built
        if built is not None and built[0] == stamps:
            return built[1], stamps
        record = ModelRecord()
        for name in MODEL_FIELDS:
            if name in SPECIES:
                getattr(self, name)._fill(getattr(record, name))
            else:
                setattr(record, name, getattr(self, name))
        object.__setattr__(self, "_built", (stamps, record))
        return record, stamps

    def record(self):
        """The ModelParams record of these settings, reserved bytes zero."""
        return ModelRecord.from_buffer_copy(self._record()[0])


def _rebuild(kind, fields):
    return kind(**fields)


# The name that pickles made by earlier versions of the package call.
def _rebuild_settings(fields):
    return Settings(**fields)
