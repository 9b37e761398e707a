"""patterna: two reacting and diffusing species on a grid and on a line.

    import patterna
    preset = patterna.Preset.load("spots")      # patterna.presets() lists them
    with patterna.Model(preset.settings) as model:
        model.seed_preset(preset)               # as the demo seeds it
        model.step(preset.calls)
        rgb = model.view()

The package drives the patterna shared library through ctypes.  It loads
the library named by the PATTERNA_LIBRARY environment variable, else a
copy bundled into the package when it was built, else libpatterna.so.1
from the system's loader path.
"""
from . import _checks
from ._library import BAR_MAX, LINE_CELLS
from ._library import library as _load_library
from ._version import __version__
from .errors import (ClosedModelError, LibraryError, ModelError, ModelMemoryError, PatternaError,
                     StabilityWarning)
from .linear import (LinearReport, UniformState, blow_up_bound, blown_up, describe_states,
                     dispersion, linear_analysis, uniform_states)
from .measures import PatternMeasures, Regions, Spectrum, measure
from .model import Line, LiveArray, Model
from .pictures import save_animation
from .preset import Preset, PresetError, presets
from .recording import Recording
from .settings import Settings, Species
from .settling import Settling

__all__ = [
    "BAR_MAX", "LINE_CELLS", "ClosedModelError", "LibraryError", "Line", "LinearReport",
    "LiveArray", "Model", "ModelError", "ModelMemoryError", "PatternMeasures", "PatternaError",
    "Preset", "PresetError", "Recording", "Regions", "Settings", "Settling", "Species",
    "Spectrum", "StabilityWarning", "UniformState", "blow_up_bound", "blown_up",
    "describe_states", "dispersion", "library_path", "library_version", "linear_analysis",
    "measure", "presets", "save_animation", "set_threads", "threads", "uniform_states",
]


def library_path():
    """Where the loaded library came from (loading it if need be)."""
    return _load_library().path


def library_version():
    """The loaded library's version as "MAJOR.MINOR.PATCH"."""
    return "%d.%d.%d" % _load_library().version


def set_threads(n):
    """Lets the library use up to n threads for large grids (1, the default:
    none of its own; 0: one per processor this process may use) and
    returns the number now in effect.  The results are the same bits for
    every count.  The setting belongs to the process and outlives models;
    the PATTERNA_THREADS environment variable gives its starting value."""
    return _load_library().PatternaSetThreads(_checks.thread_count(n))


def threads():
    """The number of threads the library may use now."""
    return _load_library().PatternaGetThreads()
