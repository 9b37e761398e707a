"""Naming an end state, from the package's own measures of it
(patterna.measure) and its settle rule (patterna.settling):

  blown_up   a value left every bound the settings allow (or is not finite)
  unsettled  the settle rule says the run has not settled: its field or
             spectrum still moves, its shape changed in the second half of
             the run, or the linear theory's clock had not run out
  extinct    U and V are uniform at 0, the state with both productions
             held at 0
  uniform    any other state whose U varies by less than 1 % of u.scale
             (its value is the cell's u_mean)
  spots, holes, stripes, mixed   the kind patterna.measure names

Uniform, extinct and blown-up cells have no wavelength: their ups and
downs are noise, or not numbers at all.
"""
import numpy as np

import patterna

CLASSES = ("extinct", "uniform", "spots", "stripes", "holes", "mixed", "unsettled", "blown_up")
# The classes whose end state shows no pattern to measure.
PATTERNLESS = ("extinct", "uniform", "blown_up")


def _summary(field):
    if not np.all(np.isfinite(field)):
        return {"min": None, "max": None, "mean": None, "std": None}
    return {"min": float(np.min(field)), "max": float(np.max(field)),
            "mean": float(np.mean(field)), "std": float(np.std(field))}


def statistics(u, v, settings, blown=False):
    """The numbers a cell's class is read from, as plain values: U's and
    V's extremes, mean and spread, and patterna.measure's measures of U
    (None throughout for a blown-up state)."""
    stats = {"u": _summary(u), "v": _summary(v)}
    measured = None
    if not blown and np.all(np.isfinite(u)) and np.all(np.isfinite(v)):
        measured = patterna.measure(u, v, settings=settings)
    stats.update(
        kind=measured.kind if measured else None,
        wavelength=measured.wavelength if measured else None,
        mode=list(measured.mode) if measured and measured.mode else None,
        contrast=measured.contrast if measured else None,
        spots=measured.spots.count if measured else None,
        holes=measured.holes.count if measured else None,
        euler_characteristic=measured.euler_characteristic if measured else None)
    return stats


def classify(stats, blown, settled):
    """The class of an end state from its statistics, whether it blew up
    and whether the settle rule found it settled."""
    if blown or stats.get("kind") is None:
        return "blown_up"
    if not settled:
        return "unsettled"
    return stats["kind"]
