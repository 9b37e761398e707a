"""The library's linear theory of a settings record, and the blow-up rule.

linear_analysis(), uniform_states() and dispersion() call the library; they need no model
and leave one that is live as it is.  blown_up() is the rule by which
every program of the project calls a run lost.
"""
import ctypes
from dataclasses import dataclass

import numpy as np

from . import _checks
from ._library import LinearReportRecord, StateReportRecord, library
from .settings import Settings

STATES = ("none", "interior", "clamped")
PATTERNS = ("stable", "turing", "oscillatory", "uniform", "euler_unstable", "turing_hopf")
HELD = ("free", "zero", "limit")

# The analysis visits every mode of the grid (about a second at 8192 x
# 8192 cells, and once more for each uniform state); a larger grid is
# refused rather than left to run for minutes in a call that Ctrl-C
# cannot stop.
ANALYSED_CELLS = 8192 * 8192


@dataclass(frozen=True)
class LinearReport:
    """What the linear theory predicts for one record on one grid.

    state            "none" (no uniform steady state), "interior" (both
                     productions strictly inside 0 .. limit) or "clamped"
    pattern          "stable", "turing", "oscillatory", "uniform" or
                     "euler_unstable" (dt is beyond max_dt)
    u, v             the uniform steady state
    jacobian         (dfu/du, dfu/dv, dfv/du, dfv/dv) there, decay included
    max_dt           the largest dt for which explicit Euler grows no mode
                     of this grid that the equations do not grow
    growth_per_call  growth factor of the fastest mode of the grid per call
    wavelength       its wavelength in cells (0: the uniform mode)
    mode_x, mode_y   its cosine mode numbers
    band_min, band_max  the band of wavelengths, in cells, that the
                     equations grow (0, 0: none)
    growth_rate      the largest real part of an eigenvalue over the grid's
                     modes, per unit of time
    """

    state: str
    pattern: str
    u: float
    v: float
    jacobian: tuple
    max_dt: float
    growth_per_call: float
    wavelength: float
    mode_x: int
    mode_y: int
    band_min: float
    band_max: float
    growth_rate: float

    @classmethod
    def _from_record(cls, record):
        return cls(state=_word(STATES, record.state, "state"),
                   pattern=_word(PATTERNS, record.pattern, "pattern"),
                   u=record.u, v=record.v, jacobian=tuple(record.jacobian),
                   max_dt=record.max_dt, growth_per_call=record.growth_per_call,
                   wavelength=record.wavelength, mode_x=record.mode_x, mode_y=record.mode_y,
                   band_min=record.band_min, band_max=record.band_max,
                   growth_rate=record.growth_rate)


def _word(words, number, what):
    if not 0 <= number < len(words):
        raise ValueError(f"the library reported an unknown {what} {number}")
    return words[number]


@dataclass(frozen=True)
class UniformState:
    """One uniform steady state and what grows from it.

    u, v             the state
    held_u, held_v   where each production sits: "free", "zero" (held at 0)
                     or "limit" (held at its limit)
    stable           no mode of the grid grows under the equations
    pattern          as LinearReport.pattern, or "turing_hopf": the uniform
                     mode grows and oscillates beside a growing stationary mode
    uniform_rate     the growth rate of the uniform mode, per unit of time
    pattern_rate     the largest growth rate of the other modes (-inf on a
                     single cell)
    pattern_wavelength  that mode's wavelength in cells
    max_dt           the explicit-Euler bound about this state
    euler_rate       the fastest growth the Euler step gives a mode the
                     equations damp, per unit of time; positive only
                     beyond max_dt
    """

    u: float
    v: float
    held_u: str
    held_v: str
    stable: bool
    pattern: str
    uniform_rate: float
    pattern_rate: float
    pattern_wavelength: float
    max_dt: float
    euler_rate: float

    @classmethod
    def _from_record(cls, r):
        return cls(u=r.u, v=r.v, held_u=_word(HELD, r.held_u, "seat"), held_v=_word(HELD, r.held_v, "seat"),
                   stable=bool(r.stable), pattern=_word(PATTERNS, r.pattern, "pattern"),
                   uniform_rate=r.uniform_rate, pattern_rate=r.pattern_rate,
                   pattern_wavelength=r.pattern_wavelength, max_dt=r.max_dt, euler_rate=r.euler_rate)


def _settings(settings):
    return _checks.instance("settings", settings, Settings)


def _too_large(settings, line):
    """Why the grid is not analysed, or None."""
    if line or settings.width * settings.height <= ANALYSED_CELLS:
        return None
    return (f"the linear analysis visits every mode of the grid: {settings.width} x {settings.height} "
            f"cells is more than the {ANALYSED_CELLS} (8192 x 8192) it is run on")


def analyse(settings, line=False):
    """The report, or None when the library cannot analyse these settings
    (or the grid is too large to analyse)."""
    if _too_large(_settings(settings), line):
        return None
    lib = library()
    name = "PatternaLinearAnalysisLine" if line else "PatternaLinearAnalysis"
    record = LinearReportRecord()
    if lib.function(name)(_settings(settings).record(), ctypes.byref(record)) != 0:
        return None
    return LinearReport._from_record(record)


def linear_analysis(settings, line=False):
    """The library's linear analysis of settings on their planar grid, or on
    the 150-cell line with line=True: a LinearReport.  Settings the analysis
    cannot use (a setting that is not finite, steps < 1, a grid of no
    cells) raise ValueError, and so does a grid of more than ANALYSED_CELLS
    cells, which would take too long."""
    reason = _too_large(_settings(settings), line)
    if reason:
        raise ValueError(reason)
    report = analyse(settings, line)
    if report is None:
        raise ValueError("the linear analysis needs finite settings, steps of 1 or more "
                         "and a grid of at least one cell")
    return report


def uniform_states(settings, line=False):
    """Every uniform steady state of settings on their planar grid, or on the
    150-cell line with line=True: a list of UniformState, the stable ones
    first, then by u.  Settings the analysis cannot use, and grids of more
    than ANALYSED_CELLS cells, raise ValueError."""
    reason = _too_large(_settings(settings), line)
    if reason:
        raise ValueError(reason)
    states = (StateReportRecord * 9)()
    n = library().function("PatternaUniformStates")(_settings(settings).record(), 1 if line else 0, 9, states)
    if n < 0:
        raise ValueError("the linear analysis needs finite settings, steps of 1 or more "
                         "and a grid of at least one cell")
    return [UniformState._from_record(states[i]) for i in range(n)]


def _held(species, held):
    return {"free": f"{species} free", "zero": f"{species} held at 0", "limit": f"{species} held at its limit"}[held]


def _growth(s):
    """What grows from an unstable state, in words."""
    if s.pattern == "turing":
        return f"a pattern of wavelength {s.pattern_wavelength:.6g} cells grows ({s.pattern_rate:.6g} per unit time)"
    if s.pattern == "oscillatory":
        return f"the uniform mode oscillates and grows ({s.uniform_rate:.6g} per unit time)"
    if s.pattern == "uniform":
        return f"the uniform mode grows ({s.uniform_rate:.6g} per unit time)"
    if s.pattern == "turing_hopf":
        return (f"two instabilities: the uniform mode oscillates and grows ({s.uniform_rate:.6g} per unit "
                f"time) and a stationary pattern of wavelength {s.pattern_wavelength:.6g} cells grows too "
                f"({s.pattern_rate:.6g} per unit time)")
    return s.pattern


def describe_states(settings, line=False):
    """Every uniform state of settings in words, one line each, stable ones
    first, and a last line naming bistability when several are stable (as
    the demo's summary says it)."""
    states = uniform_states(settings, line)
    lines = []
    for s in states:
        seats = _held("both", s.held_u) if s.held_u == s.held_v else \
            f"{_held('U', s.held_u)}, {_held('V', s.held_v)}"
        extinct = ", extinct" if s.u == 0 and s.v == 0 else ""
        verdict = "stable" if s.stable else f"unstable, {_growth(s)}"
        lines.append(f"u = {s.u:.6g}, v = {s.v:.6g} ({seats}{extinct}): {verdict}")
    stable = [s for s in states if s.stable]
    if len(stable) >= 2:
        count = {2: "two", 3: "three"}.get(len(stable), str(len(stable)))
        text = (f"{count} stable uniform states: the run may end in "
                f"{'either' if len(stable) == 2 else 'any of them'}, depending on where its seeds start")
        if any(s.u == 0 and s.v == 0 for s in stable):
            text += "; one is the extinct state u = v = 0, where seeds that start low end"
        lines.append(text)
    return "\n".join(lines)


def dispersion(settings, wavelengths):
    """The growth factor per step call of a plane wave along x of each
    wavelength (in cells; 0 or infinity: the uniform mode), about the
    uniform steady state: a float64 array of the shape of wavelengths."""
    lib = library()
    record = _settings(settings).record()
    waves = np.ascontiguousarray(np.asarray(wavelengths, dtype=np.float64))
    if waves.size > 2**31 - 1:
        raise ValueError(f"at most {2**31 - 1} wavelengths at a time, got {waves.size}")
    growth = np.empty(waves.shape, dtype=np.float64)
    double_p = ctypes.POINTER(ctypes.c_double)
    if lib.function("PatternaDispersion")(record, waves.size, waves.ctypes.data_as(double_p),
                                          growth.ctypes.data_as(double_p)) != 0:
        raise ValueError("the dispersion relation needs finite settings and steps of 1 or more")
    return growth


def blow_up_bound(settings):
    """The magnitude beyond which a value counts as blown up: 1000 m, with m
    the largest of 1, the scales, the limits, and limit / decay of each
    species that decays."""
    _settings(settings)
    m = 1.0
    for species in (settings.u, settings.v):
        m = max(m, abs(species.scale), abs(species.limit))
    for species in (settings.u, settings.v):
        if species.decay > 0:
            m = max(m, abs(species.limit) / species.decay)
    return 1000.0 * m


def blown_up(settings, u, v):
    """Whether a run with these settings has blown up: a value of u or v is
    not finite, or its magnitude exceeds blow_up_bound(settings)."""
    bound = blow_up_bound(settings)
    for field in (u, v):
        values = np.asarray(field, dtype=np.float64)
        if values.size and not (np.isfinite(values).all() and np.abs(values).max() <= bound):
            return True
    return False
