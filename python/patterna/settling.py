"""Running a model until its field stops changing.

    settling = model.settle(2000)            # or model.line.settle(...)
    settling.settled, settling.calls, settling.time, settling.reason

Every `every` calls (EVERY) the field is compared with the one before:

  change           the largest move of a cell of U per unit of simulated
                   time, as a share of U's range (at least UNIFORM of
                   u.scale, so that a uniform state's noise is no range):
                   a spot drifting or a front creeping across a settled
                   background moves few cells, but those fast
  spectrum_change  the move of U's ring spectrum (patterna.measure) per
                   unit time: half the summed absolute difference of the
                   rings' shares of the power, 1 for the whole spectrum
                   moving

The run is settled at the first check at which

  - both are below tolerance (TOLERANCE),
  - the pattern's shape (its kind, the counts of spots and holes and the
    Euler characteristic) has held since half way through this run, so
    that a slow approach to a pinch-off or a merger is waited out, and
  - the theory's clock has run out: the model's time since it was seeded
    is at least E_FOLDINGS over the magnitude of the linear report's
    growth rate.  Before that, noise may still be growing unseen (as in
    the first part of every run that makes a pattern) or a pattern be
    dying slowly, the more slowly the nearer the settings are to the
    threshold.

It stops unsettled after max_calls, and at once when the fields leave
every bound (blown up, checked after every call).
"""
import math
from dataclasses import dataclass

import numpy as np

from . import _checks
from .linear import analyse, blown_up
from .measures import UNIFORM, measure

TOLERANCE = 1e-4
EVERY = 10
E_FOLDINGS = 10.0
REASONS = ("settled", "changing", "growing", "blown_up")


@dataclass(frozen=True)
class Settling:
    """How a settle() run ended.

    settled          whether the field stopped changing (see patterna.settling)
    calls            the calls this run made
    time             the simulated time they took
    change           U's largest move per unit time at the last check, as a
                     share of its range (None before the first check)
    spectrum_change  the move of U's spectrum per unit time at the last check
    reason           "settled"; "changing" (still moving, or its shape not
                     yet held for half the run, at max_calls);
                     "growing" (still, but the linear clock had not run out
                     at max_calls); "blown_up" (stopped early)
    """

    settled: bool
    calls: int
    time: float
    change: object
    spectrum_change: object
    reason: str


def linear_clock(settings, line=False):
    """The simulated time the theory gives a run to leave its uniform state
    or come back to it: E_FOLDINGS over the magnitude of the linear
    report's growth rate (0 for settings the analysis cannot use)."""
    report = analyse(settings, line)
    rate = abs(report.growth_rate) if report is not None else 0.0
    if not rate > 0.0 or not math.isfinite(rate):
        return 0.0
    return E_FOLDINGS / rate


def _look(u, v, settings):
    """(the rings' shares of U's power, U's shape in a few numbers).  A
    field too flat to show a pattern has no shares: its noise shifts its
    spectrum at random."""
    m = measure(u, v, settings=settings)
    if m.wavelength is None:
        return np.zeros_like(m.spectrum.power), (m.kind,)
    return m.spectrum.power, (m.kind, m.spots.count, m.holes.count, m.euler_characteristic)


def field_change(before, after, elapsed, scale):
    """U's largest move of a cell from before to after per unit time, as a
    share of after's range (at least UNIFORM of scale)."""
    spread = max(float(after.max() - after.min()), UNIFORM * abs(scale), np.finfo(float).tiny)
    return float(np.max(np.abs(after - before))) / (spread * elapsed)


def settle(target, max_calls, every=EVERY, tolerance=TOLERANCE):
    """Steps target (a Model or its Line) until settled (see the module's
    text) or max_calls calls, and returns a Settling."""
    return watch(target, max_calls, every, tolerance, stop=True)


def watch(target, calls, every=EVERY, tolerance=TOLERANCE, stop=False):
    """Steps target by calls calls, checking as settle() does, and returns
    the Settling of the last check: stop=True ends at the first check that
    finds the run settled (settle), stop=False makes every call and says
    whether the run had settled by its end."""
    calls = _checks.count("max_calls" if stop else "calls", calls)
    every = _checks.count("every", every, 1)
    tolerance = _checks.finite("tolerance", tolerance)
    if not tolerance > 0:
        raise ValueError(f"tolerance must be above 0, got {tolerance!r}")
    settings = target.settings
    u, v = target.fields()
    clock = linear_clock(settings, line=u.ndim == 1)
    start_time = target.time
    made = 0
    change = spectrum_change = None
    if blown_up(settings, u, v):
        return Settling(False, 0, 0.0, None, None, "blown_up")
    last_u, last_time = u, target.time
    last_shares, shape = _look(u, v, settings)
    # (call, shape) at each check: the shape must have held since half
    # way through the run, so that a pinch-off or a merger that a slow
    # approach leads up to is waited for.
    shapes = [(0, shape)]
    reason = "changing"
    while made < calls:
        target.step(1)
        made += 1
        u, v = target.fields()
        if blown_up(settings, u, v):
            return Settling(False, made, target.time - start_time, change, spectrum_change,
                            "blown_up")
        if made % every and made < calls:
            continue
        elapsed = target.time - last_time
        if not elapsed > 0:
            continue
        shares, shape = _look(u, v, settings)
        shapes.append((made, shape))
        while len(shapes) > 1 and shapes[1][0] <= made // 2:
            shapes.pop(0)
        change = field_change(last_u, u, elapsed, settings.u.scale)
        spectrum_change = 0.5 * float(np.abs(shares - last_shares).sum()) / elapsed
        last_u, last_shares, last_time = u, shares, target.time
        held = all(earlier == shape for _, earlier in shapes)
        if change < tolerance and spectrum_change < tolerance and held:
            reason = "settled" if target.time >= clock else "growing"
        else:
            reason = "changing"
        if stop and reason == "settled":
            break
    return Settling(reason == "settled", made, target.time - start_time, change,
                    spectrum_change, reason)
