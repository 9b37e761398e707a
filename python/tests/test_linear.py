"""The library's linear analysis from Python, the stability warning at the
exact bound, and the blow-up rule."""
import ctypes
import dataclasses
import math
import warnings

import numpy as np
import pytest

import patterna
from patterna._library import LinearReportRecord, library
from conftest import small_settings

PRESET_NAMES = patterna.presets()


def raw_report(settings, line):
    lib = library()
    function = lib.PatternaLinearAnalysisLine if line else lib.PatternaLinearAnalysis
    record = LinearReportRecord()
    assert function(settings.record(), ctypes.byref(record)) == 0
    return record


@pytest.mark.parametrize("line", [False, True], ids=["plane", "line"])
@pytest.mark.parametrize("name", PRESET_NAMES)
def test_report_carries_the_librarys_fields(name, line):
    settings = patterna.Settings.from_preset(name)
    report = patterna.linear_analysis(settings, line=line)
    raw = raw_report(settings, line)
    assert report.state == ("none", "interior", "clamped")[raw.state]
    assert report.pattern == ("stable", "turing", "oscillatory", "uniform",
                              "euler_unstable")[raw.pattern]
    for field in ("u", "v", "max_dt", "growth_per_call", "wavelength", "mode_x", "mode_y",
                  "band_min", "band_max", "growth_rate"):
        assert getattr(report, field) == getattr(raw, field), field
    assert report.jacobian == tuple(raw.jacobian) and len(report.jacobian) == 4
    with pytest.raises(dataclasses.FrozenInstanceError):
        report.max_dt = 1.0
    if line:
        assert report.mode_y == 0


def test_model_reports_its_own_grid_and_line(model):
    assert model.linear_report() == patterna.linear_analysis(model.settings)
    assert model.line.linear_report() == patterna.linear_analysis(model.settings, line=True)
    model.settings.u.diffusion = 0.2
    assert model.linear_report() == patterna.linear_analysis(model.settings)
    model.close()
    with pytest.raises(patterna.ClosedModelError):
        model.linear_report()


UNUSABLE = [("steps", 0), ("dt", math.nan), ("dx", math.inf), ("u.decay", math.nan),
            ("width", 0), ("height", 0)]


@pytest.mark.parametrize("path, value", UNUSABLE, ids=[u[0] for u in UNUSABLE])
def test_unusable_settings_raise(path, value):
    settings = small_settings()
    target = settings.u if path.startswith("u.") else settings
    setattr(target, path.split(".")[-1], value)
    with pytest.raises(ValueError, match="linear analysis"):
        patterna.linear_analysis(settings)
    if path not in ("width", "height"):
        with pytest.raises(ValueError, match="dispersion"):
            patterna.dispersion(settings, [10.0])


def test_dispersion_keeps_the_shape_and_matches_the_library():
    settings = small_settings()
    waves = np.array([[0.0, 4.0, 9.5], [20.0, math.inf, 100.0]])
    growth = patterna.dispersion(settings, waves)
    assert growth.shape == waves.shape and growth.dtype == np.float64
    # One at a time gives the same, and both spellings of the uniform mode agree.
    for index, wave in np.ndenumerate(waves):
        assert patterna.dispersion(settings, [wave])[0] == growth[index]
    assert growth[0, 0] == growth[1, 1]
    # Non-contiguous and other-typed input is read as float64 values.
    np.testing.assert_array_equal(patterna.dispersion(settings, waves.T[::-1]), growth.T[::-1])
    np.testing.assert_array_equal(patterna.dispersion(settings, [4, 20]), growth[[0, 1], [1, 0]])
    assert patterna.dispersion(settings, []).shape == (0,)



@pytest.mark.parametrize("width", [64, 100, 150])
def test_fastest_mode_of_a_single_row_lies_on_the_curve(width):
    # One row has only modes along x, which are the dispersion's plane waves.
    settings = small_settings(width, 1)
    report = patterna.linear_analysis(settings)
    assert report.mode_y == 0
    assert report.wavelength == pytest.approx(2 * width / report.mode_x, rel=1e-12)
    assert patterna.dispersion(settings, [report.wavelength])[0] == pytest.approx(
        report.growth_per_call, rel=1e-12)
    # The 150-cell line is such a row.
    line = patterna.linear_analysis(settings, line=True)
    assert line.wavelength == pytest.approx(300 / line.mode_x, rel=1e-12)
    assert patterna.dispersion(settings, [line.wavelength])[0] == pytest.approx(
        line.growth_per_call, rel=1e-12)


def stability_warnings(action):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        action()
    return [w for w in caught if issubclass(w.category, patterna.StabilityWarning)]


@pytest.mark.parametrize("line", [False, True], ids=["plane", "line"])
def test_warning_fires_just_above_the_bound_and_not_at_it(line):
    settings = small_settings()
    bound = patterna.linear_analysis(settings, line=line).max_dt
    for dt, warns in [(bound, False), (np.nextafter(bound, 0), False),
                      (np.nextafter(bound, math.inf), True)]:
        settings.dt = float(dt)
        report = patterna.linear_analysis(settings, line=line)
        assert (report.pattern == "euler_unstable") == warns
        # Stepping the part at fault warns; at or below the bound nothing does.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", patterna.StabilityWarning)  # at creation
            model = patterna.Model(settings.copy())
        with model:
            part = model.line if line else model
            part.settings.dt = 0.0
            part.step()
            part.settings.dt = float(dt)
            caught = stability_warnings(part.step)
            assert len(caught) == int(warns), (dt, bound)
            if warns:
                assert repr(float(dt)) in str(caught[0].message)
                assert caught[0].filename == __file__
                # Told once for these settings, not at every call.
                assert not stability_warnings(part.step)


def test_warning_at_creation_names_the_part_at_fault():
    settings = small_settings()
    plane = patterna.linear_analysis(settings).max_dt
    line = patterna.linear_analysis(settings, line=True).max_dt
    assert plane < line
    settings.dt = (plane + line) / 2  # unstable on the plane only
    models = []
    caught = stability_warnings(lambda: models.append(patterna.Model(settings)))
    models[0].close()
    assert len(caught) == 1 and "24 x 16" in str(caught[0].message)
    assert caught[0].filename == __file__
    settings.dt = line * 1.01
    caught = stability_warnings(lambda: patterna.Model(settings).close())
    assert len(caught) == 2 and "150-cell line" in str(caught[1].message)
    settings.dt = plane
    assert not stability_warnings(lambda: patterna.Model(settings).close())


def test_warning_is_the_packages_own_and_can_be_an_error():
    assert issubclass(patterna.StabilityWarning, UserWarning)
    settings = small_settings()
    settings.dt = patterna.linear_analysis(settings).max_dt * 2
    with warnings.catch_warnings():
        warnings.simplefilter("error", patterna.StabilityWarning)
        with pytest.raises(patterna.StabilityWarning) as refused:
            patterna.Model(settings)
    # The refused model was released at once, though its traceback (which
    # holds the half-made model) is still alive here.
    assert refused.traceback
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", patterna.StabilityWarning)
        with patterna.Model(settings.copy()) as model:
            assert not model.closed


def rule_settings(**species):
    settings = small_settings()
    for name, value in species.items():
        group, field = name.split("_")
        setattr(getattr(settings, group), field, value)
    return settings


BOUNDS = [
    # settings (scales, limits, decays), the bound 1000 m of the rule
    (dict(u_scale=0.5, v_scale=0.2, u_limit=0.1, v_limit=0.9, u_decay=0, v_decay=0), 1000.0),
    (dict(u_scale=6.0, v_scale=-9.0, u_limit=0.18, v_limit=0.5, u_decay=0, v_decay=0), 9000.0),
    (dict(u_scale=1.0, v_scale=1.0, u_limit=-40.0, v_limit=2.0, u_decay=0, v_decay=0), 40000.0),
    (dict(u_scale=1.0, v_scale=1.0, u_limit=2.0, v_limit=0.5, u_decay=0.001, v_decay=0),
     2e6),
    (dict(u_scale=1.0, v_scale=1.0, u_limit=2.0, v_limit=-3.0, u_decay=-0.001, v_decay=0.5),
     6000.0),
]


@pytest.mark.parametrize("species, bound", BOUNDS)
def test_blow_up_bound_follows_the_rule(species, bound):
    settings = rule_settings(**species)
    assert patterna.blow_up_bound(settings) == pytest.approx(bound, rel=1e-15)
    edge = patterna.blow_up_bound(settings)
    shape = (3, 4)
    calm = np.zeros(shape)
    for u_value, blown in [(edge, False), (-edge, False), (np.nextafter(edge, math.inf), True),
                           (-np.nextafter(edge, math.inf), True), (math.nan, True),
                           (math.inf, True), (-math.inf, True), (0.0, False)]:
        field = calm.copy()
        field[2, 1] = u_value
        assert patterna.blown_up(settings, field, calm) == blown, u_value
        assert patterna.blown_up(settings, calm, field) == blown, u_value
    assert not patterna.blown_up(settings, np.zeros((0, 5)), np.zeros((0, 5)))


def test_a_run_beyond_the_bound_blows_up_and_one_at_it_does_not():
    settings = small_settings(16, 16)
    bound = patterna.linear_analysis(settings).max_dt
    results = {}
    for dt in (bound, bound * 1.5):
        settings.dt = dt
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", patterna.StabilityWarning)
            with patterna.Model(settings.copy()) as model:
                model.seed(1)
                model.step(40)
                results[dt] = patterna.blown_up(model.settings, *model.fields())
    assert results == {bound: False, bound * 1.5: True}


# The presets' reaction with U's constant moved: three states at -0.05
# (extinct, V held at 0, free), one held at U's limit at the tie 0.3; the
# values solve decay * c = bounded production by hand.
@pytest.mark.parametrize("constant, expected", [
    (-0.05, [(0.0, 0.0, "zero", "zero", True), (1.0, 0.0, "free", "zero", False),
             (1.8, 0.5, "free", "free", False)]),
    (0.3, [(6.0, 7.5, "limit", "free", True)]),
])
def test_uniform_states_lists_every_state_stable_first(constant, expected):
    settings = small_settings()
    settings.u.constant = constant
    states = patterna.uniform_states(settings)
    got = [(s.u, s.v, s.held_u, s.held_v, s.stable) for s in states]
    assert [g[2:] for g in got] == [e[2:] for e in expected]
    for g, e in zip(got, expected):
        assert g[:2] == pytest.approx(e[:2], rel=1e-13, abs=1e-15)
    with pytest.raises(dataclasses.FrozenInstanceError):
        states[0].u = 1.0
    # The report of linear_analysis is one of them, never "none".
    report = patterna.linear_analysis(settings)
    assert report.state != "none" and (report.u, report.v) in [(s.u, s.v) for s in states]
    assert patterna.uniform_states(settings, line=True)[0].held_u == expected[0][2]
    settings.steps = 0
    with pytest.raises(ValueError):
        patterna.uniform_states(settings)


def test_the_warning_tells_how_fast_the_step_grows_a_damped_mode():
    settings = small_settings()
    bound = patterna.linear_analysis(settings).max_dt
    # Just beyond the bound, a slow drift; at twice it, an explosion.
    for dt, slow in [(bound * (1 + 1e-6), True), (bound * 2, False)]:
        settings.dt = dt
        rate = next(s.euler_rate for s in patterna.uniform_states(settings) if s.held_u == "free")
        assert rate > 0
        calls = 1 / (rate * 2 * settings.steps * dt)
        caught = stability_warnings(lambda: patterna.Model(settings).close())
        message = str(caught[0].message)
        assert f"by e in about {calls:.3g} calls" in message, message
        assert ("slow drift" in message) == slow and (calls >= 100) == slow


def test_a_grid_too_large_to_analyse_is_refused_with_the_reason():
    settings = small_settings()
    settings.width = settings.height = 46340  # 2^31 - 1 cells, near enough
    for analysis in (patterna.linear_analysis, patterna.uniform_states):
        with pytest.raises(ValueError, match="8192 x 8192"):
            analysis(settings)
        analysis(settings, line=True)  # the line is always 150 cells


def test_describe_states_names_bistability_and_both_instabilities():
    # U held at 0 below the unstable free state U = 0.5, at its limit
    # (U = 10) above it: both stable.
    settings = small_settings(10, 10)
    settings.dx, settings.steps = 1.0, 2
    for species, rates in ((settings.u, (0.3, 0, -0.1, 1, 0.1, 0.2)), (settings.v, (0, 0, 0.1, 1, 0.1, 0.2))):
        species.coefU, species.coefV, species.constant, species.limit, species.decay, species.diffusion = rates
    text = patterna.describe_states(settings)
    assert text.splitlines() == [
        "u = 0, v = 1 (U held at 0, V free): stable",
        "u = 10, v = 1 (U held at its limit, V free): stable",
        "u = 0.5, v = 1 (both free): unstable, the uniform mode grows (0.2 per unit time)",
        "two stable uniform states: the run may end in either, depending on where its seeds start"]
    # Turing-Hopf (tests/linear/derive_states.py): the uniform oscillation
    # grows at 0.05, the stationary mode of 3.47 cells at 0.364.
    settings = small_settings(16, 16)
    settings.dx, settings.dt, settings.steps = 0.5, 0.01, 5
    for species, rates in ((settings.u, (0.7, -1, 0.4, 10, 0.1, 0.01)), (settings.v, (1.5, -0.3, -1, 10, 0.2, 1))):
        species.coefU, species.coefV, species.constant, species.limit, species.decay, species.diffusion = rates
    assert ("u = 1, v = 1 (both free): unstable, two instabilities: the uniform mode oscillates and grows "
            "(0.05 per unit time) and a stationary pattern of wavelength 3.47089 cells grows too "
            "(0.363688 per unit time)") in patterna.describe_states(settings).splitlines()
