"""Naming an end state: a few numbers read off the U field, and rules on
them that a reader can check by eye on the picture.

  blown_up      a value left every bound the settings allow (or is not finite)
  unsettled     U still moved, over the last tenth of the run, on average by more than
                UNSETTLED of its range at the end
  uniform_low   U varies by less than UNIFORM of u.scale, and its mean is
  uniform_high  below / at least half of u.scale
  spots         the cells above the middle of U's range ("high") lie in
                islands, each no larger than a square of one wavelength:
                at least ISLANDS of the high cells in two or more such
                islands, fewer than half the grid high, and SEA of the low
                cells in one connected piece
  holes         the same with high and low exchanged
  stripes       at most BANDS of each phase in such islands: both run in
                bands (stripes, labyrinths, rings)
  mixed         anything else: islands beside bands

Islands are 4-connected; specks of one or two cells are noise in the
threshold and do not count.  On the line every island is cut off from the
next, so no sea is asked for and there are no stripes; an island there is
no longer than one wavelength.

"The wavelength" is the measured one: that of the cosine mode (the modes
that fit the grid's closed borders) holding the most power of U.
"""
import math

import numpy as np

UNIFORM = 0.01
UNSETTLED = 0.1
SEA = 0.9
ISLANDS = 0.9
BANDS = 0.5
CLASSES = ("uniform_low", "uniform_high", "spots", "stripes", "holes", "mixed",
           "unsettled", "blown_up")


def _dct_power(field):
    """Power of field - mean in each cosine mode (DCT-II), axis by axis."""
    values = field - field.mean()
    for axis in range(values.ndim):
        n = values.shape[axis]
        k = np.arange(n)
        basis = np.cos(np.pi * np.outer(k, 2 * k + 1) / (2 * n))
        values = np.moveaxis(np.tensordot(basis, values, axes=([1], [axis])), 0, axis)
    return values * values


def measured_wavelength(field):
    """(wavelength in cells, modes) of the strongest cosine mode of field,
    (0.0, zeros) for a field without variation."""
    power = _dct_power(np.asarray(field, dtype=np.float64))
    power.flat[0] = 0.0
    if not np.any(power > 0):
        return 0.0, [0] * power.ndim
    index = np.unravel_index(int(np.argmax(power)), power.shape)
    # Mode m along an axis of n cells is cos(pi m (x + 1/2) / n): its
    # wavelength is 2 n / m cells.
    frequency = math.sqrt(sum((m / n) ** 2 for m, n in zip(index, power.shape)))
    # Modes run (y, x) on the plane; the report gives them as x, y.
    modes = [int(m) for m in reversed(index)]
    return 2.0 / frequency, modes


def _runs(row):
    """(start, stop) of the runs of True in a boolean row."""
    padded = np.concatenate(([False], row, [False])).astype(np.int8)
    edges = np.flatnonzero(np.diff(padded))
    return list(zip(edges[0::2], edges[1::2]))


def components(mask):
    """Sizes of the 4-connected components of a boolean array (1-D or 2-D),
    largest first."""
    mask = np.atleast_2d(mask)
    parent = []

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    sizes = []
    previous = []
    for row in mask:
        current = []
        for start, stop in _runs(row):
            label = len(parent)
            parent.append(label)
            sizes.append(int(stop - start))
            current.append((start, stop, label))
        # Runs of neighbouring rows that overlap belong together.
        k = 0
        for start, stop, label in current:
            while k < len(previous) and previous[k][1] <= start:
                k += 1
            m = k
            while m < len(previous) and previous[m][0] < stop:
                a, b = find(label), find(previous[m][2])
                if a != b:
                    parent[a] = b
                m += 1
        previous = current
    totals = {}
    for label, size in enumerate(sizes):
        root = find(label)
        totals[root] = totals.get(root, 0) + size
    return sorted(totals.values(), reverse=True)


def statistics(u, v, settings):
    """The numbers the classes are read from, as plain values."""
    stats = {}
    for name, field in (("u", u), ("v", v)):
        finite = bool(np.all(np.isfinite(field)))
        stats[name] = {
            "min": float(np.min(field)) if finite else None,
            "max": float(np.max(field)) if finite else None,
            "mean": float(np.mean(field)) if finite else None,
            "std": float(np.std(field)) if finite else None,
        }
    if not (np.all(np.isfinite(u)) and np.all(np.isfinite(v))):
        stats.update(wavelength=None, modes=None, high_fraction=None,
                     **{f"{kind}_{phase}": None for kind in ("islands", "island_share", "sea")
                        for phase in ("high", "low")})
        return stats
    wavelength, modes = measured_wavelength(u)
    middle = 0.5 * (float(u.min()) + float(u.max()))
    high = u > middle
    cells = high.size
    stats["wavelength"] = wavelength
    stats["modes"] = modes
    stats["high_fraction"] = float(high.sum()) / cells
    # Specks of a cell or two are noise in the threshold, not islands; an
    # island is small when it fits in a square of one wavelength.
    speck = 2
    room = wavelength * wavelength if u.ndim == 2 else wavelength
    for name, mask in (("high", high), ("low", ~high)):
        sizes = components(mask)
        total = sum(sizes)
        small = [size for size in sizes if speck < size <= room]
        stats[f"islands_{name}"] = len(small)
        stats[f"island_share_{name}"] = sum(small) / total if total else 0.0
        stats[f"sea_{name}"] = sizes[0] / total if total else 0.0
    return stats


def classify(stats, settings, blown, change, line=False):
    """The class of an end state; change is the mean move of U over the
    last tenth of the run (None when not measured).  On the line every
    island is cut off from the next, so the sea is not asked for, and
    there are no stripes."""
    if blown:
        return "blown_up"
    u = stats["u"]
    spread = u["max"] - u["min"]
    scale = abs(settings.u.scale) or 1.0
    if change is not None and change > UNSETTLED * max(spread, UNIFORM * scale):
        return "unsettled"
    if spread < UNIFORM * scale:
        return "uniform_high" if u["mean"] >= 0.5 * settings.u.scale else "uniform_low"
    fraction = stats["high_fraction"]
    share_high, share_low = stats["island_share_high"], stats["island_share_low"]
    # The line's islands are all cut off from each other: no sea to ask for.
    sea_low = line or stats["sea_low"] >= SEA
    sea_high = line or stats["sea_high"] >= SEA
    if fraction < 0.5 and sea_low and stats["islands_high"] >= 2 and share_high >= ISLANDS:
        return "spots"
    if fraction > 0.5 and sea_high and stats["islands_low"] >= 2 and share_low >= ISLANDS:
        return "holes"
    if not line and share_high <= BANDS and share_low <= BANDS:
        return "stripes"
    return "mixed"
