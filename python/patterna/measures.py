"""What a field shows, read off the field alone: its wavelength and
spectrum, its contrast, its spots and holes, and a name for the kind of
pattern.

    m = patterna.measure(u, v, settings=model.settings)
    m.wavelength          # cells, or None for a field without a pattern
    m.kind                # "uniform", "extinct", "spots", "holes", "stripes", "mixed"
    m.spots.count, m.spots.areas, m.holes.border

The spectrum is the power of the orthonormal cosine transform (DCT-II):
its modes cos(pi m (x + 1/2) / n) are the ones that fit the closed
borders, and being orthonormal it gives each mode its true share of the
field's variance, so that no direction is favoured (the unnormalised
transform counts a mode constant along one axis twice).  The power is
summed over rings of equal wavenumber, and the wavelength is read from
the strongest ring, refined by the power-weighted mean wavenumber of it
and its two neighbours.

Spots are the connected regions above the middle of the field's range,
holes those below it (4-connected on the plane; runs on the line), each
with its area and whether it touches the border (scipy.ndimage.label).
"""
from dataclasses import dataclass

import numpy as np

# A field whose range is below this share of its scale shows no pattern.
UNIFORM = 0.01
# Regions of at most this many cells are noise in the threshold.
SPECK = 2
# The rules of the kinds (see PatternMeasures.kind).
SEA = 0.9
ISLANDS = 0.9
BANDS = 0.5
KINDS = ("uniform", "extinct", "spots", "holes", "stripes", "mixed")


@dataclass(frozen=True, eq=False)
class Spectrum:
    """The radially binned power of the field less its mean.

    wavelengths  each ring's wavelength in cells, longest first
    power        the power in each ring, as a share of the field's variance
                 (the rings sum to 1 for a field that varies)
    """

    wavelengths: np.ndarray
    power: np.ndarray

    def __repr__(self):
        if not self.power.any():
            return f"Spectrum({len(self.power)} rings, no power)"
        peak = int(np.argmax(self.power))
        return (f"Spectrum({len(self.power)} rings, the strongest at "
                f"{self.wavelengths[peak]:.4g} cells with {self.power[peak]:.3g} of the power)")


@dataclass(frozen=True)
class Regions:
    """Connected regions of one phase: their areas in cells, largest first,
    and whether each touches the border of the grid."""

    areas: tuple
    border: tuple

    @property
    def count(self):
        """The number of regions larger than a speck (SPECK cells)."""
        return sum(1 for area in self.areas if area > SPECK)

    def __repr__(self):
        if not self.areas:
            return "Regions(none)"
        return (f"Regions(count={self.count}, {len(self.areas)} with specks, "
                f"{sum(self.border)} on the border, areas {self.areas[-1]} to {self.areas[0]})")


@dataclass(frozen=True, eq=False)
class PatternMeasures:
    """The measures of one field (see patterna.measure).

    wavelength   cells; None for a field without a pattern (uniform, extinct),
                 which has no mode, spots or holes either
    mode         (mode_x, mode_y) of the single strongest cosine mode, or
                 (m,) on the line; None without a pattern
    spectrum     a Spectrum
    contrast     (max - min) / (|max| + |min|): 0 for a uniform field, 1
                 where the low phase reaches 0
    minimum, maximum, mean   of the field
    spots, holes Regions above and below the middle of the range
    euler_characteristic  of the spots' union: regions less enclosed holes
                 (on the line: the number of spots)
    kind         one of KINDS:
                   extinct  U (and V, when given) are uniform at 0
                   uniform  any other field whose range is below UNIFORM of
                            its scale
                   spots    the high phase lies in islands no larger than a
                            square of one wavelength: at least ISLANDS of its
                            cells in two or more such islands, fewer than half
                            the cells high, and SEA of the low cells in one
                            piece (on the line no sea is asked for)
                   holes    the same with high and low exchanged
                   stripes  at most BANDS of each phase in such islands (the
                            plane only: stripes, labyrinths, rings)
                   mixed    anything else, such as spots beside stripes
    """

    wavelength: object
    mode: object
    spectrum: Spectrum
    contrast: float
    minimum: float
    maximum: float
    mean: float
    spots: Regions
    holes: Regions
    euler_characteristic: int
    kind: str


def _field(name, values):
    array = np.asarray(values, dtype=np.float64)
    if array.ndim not in (1, 2) or array.size == 0:
        raise ValueError(f"{name} must be a non-empty 1-D or 2-D array, got shape {array.shape}")
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name} holds values that are not finite: a blown-up field has "
                         "no pattern to measure")
    return array


def _frequencies(shape):
    """Cycles per cell of each cosine mode of a grid of this shape: mode m
    along an axis of n cells has wavelength 2 n / m."""
    axes = np.meshgrid(*[np.arange(n) / (2.0 * n) for n in shape], indexing="ij")
    return np.sqrt(sum(axis * axis for axis in axes))


def spectrum_of(field):
    """(Spectrum, strongest mode or None, wavelength or None) of a field."""
    from scipy.fft import dctn

    values = field - field.mean()
    # Scaled to a largest magnitude of 1, so that the squares of a field
    # of tiny values (the last of an extinct state's noise) do not underflow.
    largest = float(np.abs(values).max())
    power = dctn(values / largest if largest > 0 else values, type=2, norm="ortho") ** 2
    power.flat[0] = 0.0
    total = float(power.sum())
    frequency = _frequencies(field.shape)
    # Rings one mode apart along the shorter axis.
    ring_width = 1.0 / (2.0 * min(field.shape))
    rings = np.rint(frequency / ring_width).astype(np.int64)
    count = int(rings.max()) + 1
    ring_power = np.bincount(rings.ravel(), weights=power.ravel(), minlength=count)[1:]
    wavelengths = 1.0 / (ring_width * np.arange(1, count))
    if not total > 0.0:
        return Spectrum(_frozen(wavelengths), _frozen(np.zeros_like(wavelengths))), None, None
    ring_power = ring_power / total
    strongest = int(np.argmax(ring_power)) + 1
    near = (rings >= strongest - 1) & (rings <= strongest + 1)
    weight = power[near]
    mean_frequency = float((weight * frequency[near]).sum() / weight.sum())
    if not mean_frequency > 0:
        return Spectrum(_frozen(wavelengths), _frozen(ring_power)), None, None
    index = np.unravel_index(int(np.argmax(power)), power.shape)
    # Arrays run (y, x); modes are given x first.
    mode = tuple(int(m) for m in reversed(index))
    return Spectrum(_frozen(wavelengths), _frozen(ring_power)), mode, 1.0 / mean_frequency


def _frozen(array):
    array.setflags(write=False)
    return array


def regions(mask):
    """Regions of a boolean array (4-connected on the plane), largest first."""
    from scipy import ndimage

    labels, count = ndimage.label(mask)
    if count == 0:
        return Regions((), ())
    areas = np.bincount(labels.ravel(), minlength=count + 1)[1:]
    edge = np.zeros(mask.shape, dtype=bool)
    for axis in range(mask.ndim):
        index = [slice(None)] * mask.ndim
        for end in (0, -1):
            index[axis] = end
            edge[tuple(index)] = True
    touching = np.zeros(count + 1, dtype=bool)
    touching[np.unique(labels[edge])] = True
    order = sorted(range(count), key=lambda k: (-int(areas[k]), k))
    return Regions(tuple(int(areas[k]) for k in order),
                   tuple(bool(touching[k + 1]) for k in order))


def _euler(high, pieces):
    """Regions of the high phase less the holes they enclose: low regions
    cut off from the border, 8-connected, as the dual of 4-connected high
    regions must be (the measure scikit-image's euler_number gives with
    connectivity 1)."""
    if high.ndim == 1:
        return pieces
    from scipy import ndimage

    # A frame of low cells joins every low region that reaches the border
    # into one: the outside, which is no hole.
    low = np.pad(~high, 1, constant_values=True)
    _, lows = ndimage.label(low, structure=np.ones((3, 3), dtype=bool))
    return pieces - (lows - 1)


def _kind(high, spots, holes, wavelength, line):
    """The name of a patterned field (see PatternMeasures.kind)."""
    cells = high.size
    fraction = float(np.count_nonzero(high)) / cells
    room = wavelength if line else wavelength * wavelength

    def islands(phase):
        total = sum(phase.areas)
        small = [area for area in phase.areas if SPECK < area <= room]
        sea = phase.areas[0] / total if total else 0.0
        return len(small), (sum(small) / total if total else 0.0), sea

    islands_high, share_high, sea_high = islands(spots)
    islands_low, share_low, sea_low = islands(holes)
    if line:
        sea_high = sea_low = 1.0
    if fraction < 0.5 and sea_low >= SEA and islands_high >= 2 and share_high >= ISLANDS:
        return "spots"
    if fraction > 0.5 and sea_high >= SEA and islands_low >= 2 and share_low >= ISLANDS:
        return "holes"
    if not line and share_high <= BANDS and share_low <= BANDS:
        return "stripes"
    return "mixed"


def measure(u, v=None, *, settings=None):
    """The PatternMeasures of a field u (an array of 1 or 2 dimensions, as
    Model.fields() and Line.fields() give them), with v, the other species,
    to tell the extinct state from another uniform one.

    settings (optional): those the fields were made with; their display
    scales say what difference matters (a field is uniform when its range
    is below UNIFORM of u.scale, extinct when U and V are both within
    that of 0).  Without them the field's own largest magnitude is the
    scale.  A field with a value that is not finite raises ValueError.
    """
    u = _field("u", u)
    v = None if v is None else _field("v", v)
    if v is not None and v.shape != u.shape:
        raise ValueError(f"u and v must have the same shape, got {u.shape} and {v.shape}")
    low, high_value, mean = float(u.min()), float(u.max()), float(u.mean())
    largest = max(abs(low), abs(high_value))
    if settings is not None:
        u_scale = abs(settings.u.scale) or largest
        v_scale = abs(settings.v.scale) or u_scale
    else:
        u_scale = largest
        v_scale = max(u_scale, float(np.abs(v).max())) if v is not None else u_scale
    spread = high_value - low
    contrast = spread / (abs(high_value) + abs(low)) if spread > 0 else 0.0
    spectrum, mode, wavelength = spectrum_of(u)
    if not spread > UNIFORM * u_scale or wavelength is None:
        at_zero = largest <= UNIFORM * u_scale and (
            v is None or float(np.abs(v).max()) <= UNIFORM * v_scale)
        kind = "extinct" if at_zero else "uniform"
        # Its ups and downs are noise: no wavelength, no regions (so none
        # are labelled).
        mode = wavelength = None
        spots = holes = Regions((), ())
        euler = 0
    else:
        high = u > 0.5 * (low + high_value)
        spots, holes = regions(high), regions(~high)
        euler = _euler(high, len(spots.areas))
        kind = _kind(high, spots, holes, wavelength, u.ndim == 1)
    return PatternMeasures(wavelength=wavelength, mode=mode, spectrum=spectrum,
                           contrast=contrast, minimum=low, maximum=high_value, mean=mean,
                           spots=spots, holes=holes, euler_characteristic=euler, kind=kind)
