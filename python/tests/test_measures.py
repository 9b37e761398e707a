"""patterna.measure against fields drawn from closed forms, whose
wavelength, regions and kind are known without the code."""
import math

import numpy as np
import pytest

import patterna

pytestmark = pytest.mark.timeout(60)


def plane_wave(n, wavelength, angle, phase):
    y, x = np.mgrid[0:n, 0:n] + 0.5
    k = 2 * np.pi / wavelength
    return np.cos(k * (np.cos(angle) * x + np.sin(angle) * y) + phase)


def stripes(n, wavelength, angle, phases):
    return 3.0 + plane_wave(n, wavelength, angle, phases[0])


def hexagons(n, wavelength, angle, phases):
    # Three waves 120 degrees apart whose phases sum to 0: a hexagonal
    # lattice of peaks at the waves' wavelength, cut to spots.
    shifts = (phases[0], phases[1], -phases[0] - phases[1])
    waves = sum(plane_wave(n, wavelength, angle + a, p)
                for a, p in zip((0, 2 * np.pi / 3, 4 * np.pi / 3), shifts))
    return 0.2 + 4.0 * (waves > 1.5)


def axis_share_of_ring(n, wavelength):
    """The share of an n x n grid's cosine modes in the ring of this
    wavelength (mode radius 2 n / wavelength, one mode wide) that lie on
    an axis: how often an isotropic set of patterns has an axis mode as
    its strongest."""
    m = np.arange(n)
    my, mx = np.meshgrid(m, m, indexing="ij")
    ring = np.abs(np.hypot(mx, my) - 2 * n / wavelength) <= 0.5
    return np.count_nonzero(ring & ((mx == 0) | (my == 0))) / np.count_nonzero(ring)


@pytest.mark.parametrize("draw", [stripes, hexagons])
def test_the_wavelength_of_patterns_at_any_angle(draw):
    rng = np.random.default_rng(20270103)
    trials = 240
    errors, axis_modes, expected = [], 0, 0.0
    for _ in range(trials):
        n = int(rng.choice([64, 96, 128]))
        wavelength = rng.uniform(8.0, 20.0)
        angle = rng.uniform(0.0, np.pi / 2)
        m = patterna.measure(draw(n, wavelength, angle, rng.uniform(0, 2 * np.pi, 2)))
        assert m.kind == ("stripes" if draw is stripes else "spots")
        errors.append(abs(m.wavelength / wavelength - 1.0))
        axis_modes += 0 in m.mode
        expected += axis_share_of_ring(n, wavelength)
    assert np.median(errors) < 0.02
    assert np.percentile(errors, 90) < 0.05
    # No more axis modes than an isotropic set gives, but for three
    # standard deviations of chance.
    p = expected / trials
    assert axis_modes <= expected + 3 * math.sqrt(trials * p * (1 - p)), (axis_modes, expected)


@pytest.mark.parametrize("shape, modes", [((64, 64), (8, 0)), ((48, 80), (5, 3)), ((150,), (19,))])
def test_a_single_cosine_mode_is_found_exactly(shape, modes):
    grids = np.meshgrid(*[np.arange(n) + 0.5 for n in shape], indexing="ij")
    field = np.ones(shape)
    # Modes are given x first; arrays are indexed y first.
    for grid, n, m in zip(grids, shape, reversed(modes)):
        field = field * np.cos(np.pi * m * grid / n)
    measured = patterna.measure(5.0 + field)
    assert measured.mode == modes
    frequency = math.sqrt(sum((m / (2 * n)) ** 2 for m, n in zip(reversed(modes), shape)))
    assert measured.wavelength == pytest.approx(1 / frequency, rel=0.02)
    assert measured.spectrum.power.sum() == pytest.approx(1.0)


def disc(shape, cy, cx, r):
    y, x = np.mgrid[0:shape[0], 0:shape[1]]
    return (y - cy) ** 2 + (x - cx) ** 2 <= r * r


def test_spots_and_holes_are_counted_with_their_areas_and_borders():
    shape = (60, 80)
    # Two discs inside, one cut by the left border, one square in a corner.
    inside = [disc(shape, 20, 30, 5), disc(shape, 40, 60, 7)]
    cut = disc(shape, 30, 0, 6)
    corner = np.zeros(shape, dtype=bool)
    corner[-4:, -4:] = True
    high = inside[0] | inside[1] | cut | corner
    field = np.where(high, 4.0, 0.5)
    m = patterna.measure(field)
    wanted = sorted([(int(d.sum()), False) for d in inside] + [(int(cut.sum()), True), (16, True)],
                    reverse=True)
    assert list(zip(m.spots.areas, m.spots.border)) == wanted
    assert m.spots.count == 4
    assert m.holes.areas == (int((~high).sum()),) and m.holes.border == (True,)
    assert m.euler_characteristic == 4
    # The same field upside down: the discs are holes in a high sea.
    upside = patterna.measure(4.5 - field)
    assert list(zip(upside.holes.areas, upside.holes.border)) == wanted
    assert upside.spots.count == 1


@pytest.mark.parametrize("name, high, euler", [
    ("a ring", disc((40, 40), 20, 20, 12) & ~disc((40, 40), 20, 20, 6), 0),
    ("a block with two holes", np.pad(np.ones((20, 30), bool), 5) & ~disc((30, 40), 15, 12, 3)
     & ~disc((30, 40), 15, 27, 3), -1),
    ("diagonal cells are apart", np.eye(6, dtype=bool), 6),
])
def test_the_euler_characteristic(name, high, euler):
    assert patterna.measure(np.where(high, 2.0, 1.0)).euler_characteristic == euler


def test_the_euler_characteristic_is_scikit_images():
    euler_number = pytest.importorskip("skimage.measure").euler_number
    rng = np.random.default_rng(7)
    for trial in range(40):
        shape = tuple(int(n) for n in rng.integers(3, 40, 2))
        field = rng.random(shape) < rng.uniform(0.2, 0.8)
        if field.all() or not field.any():
            continue
        high = np.where(field, 2.0, 1.0)
        assert patterna.measure(high).euler_characteristic == \
            euler_number(field, connectivity=1), (trial, shape)


def test_specks_are_left_out_of_the_count():
    field = np.full((32, 32), 1.0)
    field[5, 5] = field[20, 7:9] = 3.0           # specks of one and two cells
    field[10:13, 20:23] = 3.0                     # a spot of nine
    m = patterna.measure(field)
    assert m.spots.areas == (9, 2, 1) and m.spots.count == 1


def test_a_field_without_a_pattern_has_no_wavelength():
    settings = patterna.Preset.load("spots").settings   # u.scale 6: uniform below 0.06
    noise = np.random.default_rng(1).uniform(-1, 1, (32, 32))
    cases = [
        (np.full((32, 32), 2.5), None, None, "uniform"),
        (2.5 + 0.01 * noise, None, settings, "uniform"),
        (np.zeros((32, 32)), np.zeros((32, 32)), None, "extinct"),
        (1e-6 * noise, 1e-6 * noise, settings, "extinct"),
        (np.zeros(150), np.full(150, 3.0), settings, "uniform"),
    ]
    for u, v, given, kind in cases:
        m = patterna.measure(u, v, settings=given)
        assert (m.kind, m.wavelength, m.mode) == (kind, None, None)
        assert (m.spots.areas, m.holes.areas, m.euler_characteristic) == ((), (), 0)
    assert patterna.measure(2.5 + 0.01 * noise).contrast == pytest.approx(
        0.01 * (noise.max() - noise.min()) / (5 + 0.01 * (noise.max() + noise.min())))
    # The same noise with no scale given is a pattern of its own size.
    assert patterna.measure(1e-6 * noise).wavelength is not None


def test_the_line():
    k = np.arange(150) + 0.5
    # Ten waves of 15 cells cut to spots: nine inside, half ones at both ends.
    field = 0.2 + 4.0 * (np.cos(np.pi * 20 * k / 150) > 0.2)
    m = patterna.measure(field)
    assert m.wavelength == pytest.approx(15.0, rel=0.02) and m.mode == (20,)
    assert m.spots.count == 11 and m.spots.border.count(True) == 2
    assert m.holes.count == 10 and not any(m.holes.border)
    assert m.kind == "spots" and m.euler_characteristic == 11


@pytest.mark.parametrize("kind", ["spots", "holes", "stripes", "mixed", "few holes"])
def test_the_kinds_of_drawn_fields(kind):
    n, wavelength = 96, 12.0
    y, x = np.mgrid[0:n, 0:n].astype(np.float64)
    spots = hexagons(n, wavelength, 0.3, (0.0, 0.0)) > 1.0
    field = {"stripes": lambda: stripes(n, wavelength, 0.0, (0.0,)),
             "spots": lambda: np.where(spots, 4.2, 0.2),
             "holes": lambda: np.where(spots, 0.2, 4.2)}
    if kind == "mixed":
        u = stripes(n, wavelength, 0.0, (0.0,))
        u[:, n // 2:] = np.where(spots, 4.2, 0.2)[:, n // 2:]
    elif kind == "few holes":
        u = np.full((n, n), 4.0)
        for cy, cx in ((20, 20), (70, 30), (40, 75)):
            u[(y - cy) ** 2 + (x - cx) ** 2 <= 9] = 0.3
        kind = "holes"
    else:
        u = field[kind]()
    assert patterna.measure(u).kind == kind


def test_bad_fields_are_refused():
    with pytest.raises(ValueError, match="not finite"):
        patterna.measure(np.array([[1.0, np.nan], [0.0, 1.0]]))
    with pytest.raises(ValueError, match="same shape"):
        patterna.measure(np.ones((4, 4)), np.ones((4, 5)))
    with pytest.raises(ValueError, match="1-D or 2-D"):
        patterna.measure(np.ones((2, 2, 2)))


def test_the_measures_are_frozen():
    m = patterna.measure(stripes(32, 8.0, 0.0, (0.0,)))
    with pytest.raises(AttributeError):
        m.wavelength = 3.0
    with pytest.raises(ValueError):
        m.spectrum.power[0] = 1.0
