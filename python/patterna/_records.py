"""The records of patterna.h as ctypes structures, and the lists of their
fields that the rest of the package reads.

This is the one place the layout of the settings record is written down in
Python: the settings objects, the preset reader and the atlas take their
field names and kinds from SPECIES_FIELDS and MODEL_FIELDS below, which
are read off the structures.
"""
import ctypes

_c_double = ctypes.c_double
_c_int32 = ctypes.c_int32


class SpeciesRecord(ctypes.Structure):
    _fields_ = [
        ("coefU", _c_double),
        ("coefV", _c_double),
        ("constant", _c_double),
        ("limit", _c_double),
        ("decay", _c_double),
        ("diffusion", _c_double),
        ("scale", _c_double),
        ("seedMin", _c_int32),
        ("seedMax", _c_int32),
        ("color", _c_int32),
        ("reserved", ctypes.c_uint8 * 4),
    ]


class ModelRecord(ctypes.Structure):
    _fields_ = [
        ("dt", _c_double),
        ("dx", _c_double),
        ("width", _c_int32),
        ("height", _c_int32),
        ("steps", _c_int32),
        ("reserved", ctypes.c_uint8 * 12),
        ("u", SpeciesRecord),
        ("v", SpeciesRecord),
    ]


class LinearReportRecord(ctypes.Structure):
    _fields_ = [
        ("state", _c_int32),
        ("pattern", _c_int32),
        ("u", _c_double),
        ("v", _c_double),
        ("jacobian", _c_double * 4),
        ("max_dt", _c_double),
        ("growth_per_call", _c_double),
        ("wavelength", _c_double),
        ("mode_x", _c_int32),
        ("mode_y", _c_int32),
        ("band_min", _c_double),
        ("band_max", _c_double),
        ("growth_rate", _c_double),
    ]


class StateReportRecord(ctypes.Structure):
    _fields_ = [
        ("held_u", _c_int32),
        ("held_v", _c_int32),
        ("u", _c_double),
        ("v", _c_double),
        ("jacobian", _c_double * 4),
        ("stable", _c_int32),
        ("pattern", _c_int32),
        ("uniform_rate", _c_double),
        ("pattern_rate", _c_double),
        ("pattern_wavelength", _c_double),
        ("mode_x", _c_int32),
        ("mode_y", _c_int32),
        ("max_dt", _c_double),
        ("euler_rate", _c_double),
    ]


# The header fixes these sizes and offsets byte for byte; natural
# alignment gives them on every platform the library is built for.
assert ctypes.sizeof(SpeciesRecord) == 72 and SpeciesRecord.color.offset == 64
assert ctypes.sizeof(ModelRecord) == 184 and ModelRecord.v.offset == 112
assert ctypes.sizeof(LinearReportRecord) == 112 and LinearReportRecord.growth_rate.offset == 104
assert LinearReportRecord.mode_x.offset == 80 and LinearReportRecord.band_min.offset == 88
assert ctypes.sizeof(StateReportRecord) == 112 and StateReportRecord.euler_rate.offset == 104
assert StateReportRecord.stable.offset == 56 and StateReportRecord.mode_x.offset == 88


def _kind(name, ctype):
    # The colour is an int32 in the record but 0x00BBGGRR to every reader.
    if name == "color":
        return "color"
    return {_c_double: "number", _c_int32: "integer", SpeciesRecord: "species"}[ctype]


def _field_kinds(record):
    """{name: kind} of a record's fields in the record's order, the
    reserved bytes left out; kind is "number", "integer", "color" or
    "species"."""
    return {name: _kind(name, ctype) for name, ctype in record._fields_ if name != "reserved"}


SPECIES_FIELDS = _field_kinds(SpeciesRecord)
MODEL_FIELDS = _field_kinds(ModelRecord)
# The species' groups of the record ("u", "v") and its other fields.
SPECIES = tuple(name for name, kind in MODEL_FIELDS.items() if kind == "species")
MODEL_SCALARS = tuple(name for name, kind in MODEL_FIELDS.items() if kind != "species")
