"""The settings record as Python objects, checked field by field on assignment.

Field names are those of ModelParams and SpeciesParams in patterna.h.  A
value that the record cannot hold exactly (a string, a bool, an integer
out of 32-bit range) is refused when it is assigned, so that the record
handed to the library is always the one the user wrote.
"""
import numbers
import weakref

from ._library import ModelRecord, SpeciesRecord

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def _number(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, got {type(value).__name__} {value!r}")
    return float(value)


def _int32(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__} {value!r}")
    value = int(value)
    if not INT32_MIN <= value <= INT32_MAX:
        raise ValueError(f"{name} must fit in a signed 32-bit integer, got {value}")
    return value


def _color(name, value):
    # 0x00BBGGRR; the top byte is unread, so both the signed and the
    # unsigned spelling of a 32-bit value are accepted.
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer 0x00BBGGRR, got {type(value).__name__} {value!r}")
    value = int(value)
    if not INT32_MIN <= value <= 2**32 - 1:
        raise ValueError(f"{name} must fit in 32 bits, got {value:#x}")
    return value


class _Record:
    """Attribute access with a check per field; equality and repr by fields."""

    _checks = {}
    __slots__ = ()

    def __setattr__(self, name, value):
        check = self._checks.get(name)
        if check is None:
            raise AttributeError(f"{type(self).__name__} has no field {name!r}")
        object.__setattr__(self, name, check(name, value))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return all(getattr(self, name) == getattr(other, name) for name in self._checks)

    def __repr__(self):
        fields = ", ".join(
            f"{name}={getattr(self, name):#08x}" if name == "color" else
            f"{name}={getattr(self, name)!r}" for name in self._checks)
        return f"{type(self).__name__}({fields})"


class Species(_Record):
    """Settings of one species (SpeciesParams); every field starts at 0."""

    _checks = {
        "coefU": _number,
        "coefV": _number,
        "constant": _number,
        "limit": _number,
        "decay": _number,
        "diffusion": _number,
        "scale": _number,
        "seedMin": _int32,
        "seedMax": _int32,
        "color": _color,
    }
    __slots__ = tuple(_checks)

    def __init__(self, **fields):
        for name in self._checks:
            setattr(self, name, fields.pop(name, 0))
        if fields:
            raise TypeError(f"Species has no field {sorted(fields)[0]!r}")

    def copy(self):
        return Species(**{name: getattr(self, name) for name in self._checks})

    def _fill(self, record):
        for name in self._checks:
            value = getattr(self, name)
            if name == "color" and value > INT32_MAX:
                value -= 2**32
            setattr(record, name, value)


def _species(name, value):
    if not isinstance(value, Species):
        raise TypeError(f"{name} must be a Species, got {type(value).__name__}")
    return value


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

    _checks = {
        "dt": _number,
        "dx": _number,
        "width": _int32,
        "height": _int32,
        "steps": _int32,
        "u": _species,
        "v": _species,
    }
    # _model: a weak reference to the live model using these settings, or None.
    __slots__ = tuple(_checks) + ("_model",)
    _sizes = ("width", "height")

    def __init__(self, **fields):
        object.__setattr__(self, "_model", None)
        for name in self._checks:
            default = Species() if name in ("u", "v") else 0
            setattr(self, name, fields.pop(name, default))
        if fields:
            raise TypeError(f"Settings has no field {sorted(fields)[0]!r}")

    def __setattr__(self, name, value):
        if name in self._sizes:
            value = _int32(name, value)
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
        return (_rebuild_settings, ({name: getattr(self, name) for name in self._checks},))

    def _bind(self, model):
        """Marks the settings as used by model, whose grid size they then keep."""
        object.__setattr__(self, "_model", None if model is None else weakref.ref(model))

    def copy(self):
        """A deep copy, used by no model: changing it leaves this one as it is."""
        values = {name: getattr(self, name) for name in self._checks}
        values["u"] = self.u.copy()
        values["v"] = self.v.copy()
        return Settings(**values)

    @classmethod
    def from_preset(cls, path):
        """The settings of a preset file (presets/*.json)."""
        from .preset import Preset

        return Preset.load(path).settings

    def record(self):
        """The ModelParams record of these settings, reserved bytes zero."""
        record = ModelRecord()
        record.dt = self.dt
        record.dx = self.dx
        record.width = self.width
        record.height = self.height
        record.steps = self.steps
        self.u._fill(record.u)
        self.v._fill(record.v)
        return record


def _rebuild_settings(fields):
    return Settings(**fields)


# SpeciesRecord is imported for the names of its fields alone; keep the
# two lists in step.
assert tuple(name for name, _ in SpeciesRecord._fields_[:-1]) == Species.__slots__
