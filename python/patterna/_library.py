"""Finding and loading the shared library, and the C signatures of its functions.

The signatures (with the records of _records) mirror include/patterna.h of version
INTERFACE_VERSION; a loaded library must have the same major version and
at least that minor version.
"""
import ctypes
import os
import threading
from pathlib import Path

from . import _lock
from ._records import LinearReportRecord, ModelRecord, StateReportRecord
from .errors import LibraryError

INTERFACE_VERSION = (1, 1)

LINE_CELLS = 150
BAR_MAX = 75
# PATTERNA_SHAPE_SQUARE and PATTERNA_SHAPE_BAND, by a preset's seed.mode.
SHAPES = {"square": 1, "band": 2}

# The file name of a copy bundled into the package at build time, and the
# name under which an installed library is found on the loader path.
BUNDLED_PATH = Path(__file__).resolve().parent / "libpatterna.so"
SYSTEM_NAME = "libpatterna.so.1"

_c_double = ctypes.c_double
_c_int32 = ctypes.c_int32
_double_p = ctypes.POINTER(ctypes.c_double)
_int32_p = ctypes.POINTER(ctypes.c_int32)
_uint8_p = ctypes.POINTER(ctypes.c_uint8)

_report_p = ctypes.POINTER(LinearReportRecord)

_SIGNATURES = {
    "Initialize": (None, [ModelRecord]),
    "Delete": (None, []),
    "SetInit": (None, [ModelRecord]),
    "SetZero": (None, []),
    "SetValueU": (None, [_c_int32, _c_int32, _c_double]),
    "SetValueV": (None, [_c_int32, _c_int32, _c_double]),
    "RD": (None, [ModelRecord]),
    "SetView": (None, [ModelRecord]),
    "GetViewR": (_uint8_p, []),
    "GetViewG": (_uint8_p, []),
    "GetViewB": (_uint8_p, []),
    "SetInit1": (None, [ModelRecord]),
    "SetZero1": (None, []),
    "SetValueU1": (None, [_c_int32, _c_double]),
    "SetValueV1": (None, [_c_int32, _c_double]),
    "RD1": (None, [ModelRecord]),
    "SetLength": (None, [ModelRecord]),
    "GetLengthU": (_int32_p, []),
    "GetLengthV": (_int32_p, []),
    "PatternaVersion": (_c_int32, []),
    "PatternaGetSize": (_c_int32, [_int32_p, _int32_p]),
    "PatternaModelBytes": (ctypes.c_int64, [_c_int32, _c_int32]),
    "PatternaSeedRandom": (None, [ctypes.c_uint32]),
    "PatternaReadFields": (_c_int32, [_double_p, _double_p]),
    "PatternaWriteFields": (_c_int32, [_double_p, _double_p]),
    "PatternaReadLine": (_c_int32, [_double_p, _double_p]),
    "PatternaWriteLine": (_c_int32, [_double_p, _double_p]),
    "PatternaSetThreads": (_c_int32, [_c_int32]),
    "PatternaGetThreads": (_c_int32, []),
}

# Functions that a library of this interface version may lack; without
# them the package works, and what needs them raises LibraryError.
_OPTIONAL_SIGNATURES = {
    "PatternaLinearAnalysis": (_c_int32, [ModelRecord, _report_p]),
    "PatternaLinearAnalysisLine": (_c_int32, [ModelRecord, _report_p]),
    "PatternaDispersion": (_c_int32, [ModelRecord, _c_int32, _double_p, _double_p]),
    "PatternaUniformStates": (_c_int32, [ModelRecord, _c_int32, _c_int32, ctypes.POINTER(StateReportRecord)]),
    "PatternaSeedShape": (_c_int32, [ModelRecord, _c_int32, _c_int32, _c_int32, _c_double, _c_double]),
    "PatternaSeedShapeLine": (_c_int32, [ModelRecord, _c_int32, _c_int32, _c_double, _c_double]),
}


def _locked(function):
    """function, called under the process-wide lock: the library takes one
    call at a time, whichever thread makes it."""
    def call(*arguments):
        with _lock.CALLS:
            return function(*arguments)

    call.__name__ = function.__name__
    return call


class Library:
    """The loaded library: its functions by name, where it came from, its version.

    Each function is an attribute that takes the call lock around the
    call; unlocked holds the same functions without it, for code that
    holds the lock already (for the calls of one operation) and saves
    taking it again."""

    def __init__(self, handle, path):
        self.path = path
        self.missing = []
        self.unlocked = {}
        for signatures, required in ((_SIGNATURES, True), (_OPTIONAL_SIGNATURES, False)):
            for name, (restype, argtypes) in signatures.items():
                try:
                    function = getattr(handle, name)
                except AttributeError:
                    if not required:
                        self.missing.append(name)
                        continue
                    raise LibraryError(
                        f"{path} has no function {name}: it is not patterna "
                        f"{INTERFACE_VERSION[0]}.{INTERFACE_VERSION[1]} or later"
                    ) from None
                function.restype = restype
                function.argtypes = argtypes
                self.unlocked[name] = function
                setattr(self, name, _locked(function))
        self.version = split_version(self.PatternaVersion())
        check_version(self.version, path)

    def function(self, name):
        """The library's function name, or LibraryError if this build lacks it."""
        if name in self.missing:
            raise LibraryError(f"{self.path} has no function {name}: it is a patterna "
                               f"built without it")
        return getattr(self, name)


def split_version(number):
    """(major, minor, patch) of a version number MAJOR * 10000 + MINOR * 100 + PATCH."""
    return number // 10000, number // 100 % 100, number % 100


def check_version(version, path):
    major, minor, patch = version
    wanted_major, wanted_minor = INTERFACE_VERSION
    if major != wanted_major or minor < wanted_minor:
        raise LibraryError(
            f"{path} is patterna {major}.{minor}.{patch}; this package needs "
            f"{wanted_major}.{wanted_minor} or a later {wanted_major}.x"
        )


def _open(path, origin):
    try:
        return ctypes.CDLL(str(path))
    except OSError as error:
        raise LibraryError(f"cannot load the patterna library {path} ({origin}): {error}") from None


def find_and_load():
    """Loads the library named by PATTERNA_LIBRARY, else the bundled copy,
    else libpatterna.so.1 from the loader path.  A library that was asked
    for and fails to load is an error, never a reason to try the next."""
    named = os.environ.get("PATTERNA_LIBRARY", "")
    if named:
        return Library(_open(named, "named by PATTERNA_LIBRARY"), named)
    if BUNDLED_PATH.is_file():
        return Library(_open(BUNDLED_PATH, "bundled with the package"), str(BUNDLED_PATH))
    try:
        handle = ctypes.CDLL(SYSTEM_NAME)
    except OSError as error:
        raise LibraryError(
            f"cannot find the patterna library: PATTERNA_LIBRARY is not set, the package "
            f"has no bundled copy, and {SYSTEM_NAME} is not on the loader path ({error})"
        ) from None
    return Library(handle, SYSTEM_NAME)


_library = None
_loading = threading.Lock()


def library():
    """The library, loaded on first use and kept for the life of the process."""
    global _library
    if _library is None:
        with _loading:
            if _library is None:
                _library = find_and_load()
    return _library
