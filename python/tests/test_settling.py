"""Model.settle: a run is settled when its field, its spectrum and its shape
have stopped moving and the linear theory's clock has run out."""
import warnings

import numpy as np
import pytest

import patterna
from patterna import settling

pytestmark = pytest.mark.timeout(60)


def spots_settings(**fields):
    settings = patterna.Preset.load("spots").settings
    settings.width = settings.height = 48
    for name, value in fields.items():
        group, _, field = name.partition("_")
        setattr(getattr(settings, group), field, value)
    return settings


def test_a_near_uniform_start_is_not_settled_while_the_theory_says_it_grows():
    settings = spots_settings()
    report = patterna.linear_analysis(settings)
    assert report.pattern == "turing" and report.growth_rate > 0
    noise = np.random.default_rng(4).uniform(-1e-6, 1e-6, (48, 48))
    with patterna.Model(settings) as model:
        model.set_fields(report.u + noise, np.full((48, 48), report.v))
        per_call = 2 * settings.steps * settings.dt
        # Too early: the field hardly moves, but ten e-foldings take longer.
        early = int(0.5 * settling.E_FOLDINGS / report.growth_rate / per_call)
        first = model.settle(early)
        assert not first.settled and first.reason == "growing"
        assert first.change < settling.TOLERANCE
        assert patterna.measure(*model.fields(), settings=settings).kind == "uniform"
        # Run on, the noise grows into spots, which then settle.
        done = model.settle(3000)
        assert done.settled and done.reason == "settled"
        assert model.time * report.growth_rate >= settling.E_FOLDINGS
        assert patterna.measure(*model.fields(), settings=settings).kind == "spots"
        assert done.calls % settling.EVERY == 0
        assert done.time == pytest.approx(done.calls * per_call)


def test_a_stable_uniform_state_settles_after_its_noise_has_died():
    settings = spots_settings(v_diffusion=0.1)
    report = patterna.linear_analysis(settings)
    assert report.growth_rate < 0
    with patterna.Model(settings) as model:
        model.seed(3)
        result = model.settle(2000, every=5)
        assert result.settled and result.calls % 5 == 0
        assert model.time >= settling.E_FOLDINGS / -report.growth_rate
        assert patterna.measure(*model.fields(), settings=settings).kind == "uniform"


def test_a_run_that_blows_up_stops_at_once():
    settings = spots_settings()
    settings.dt = 3 * patterna.linear_analysis(settings).max_dt
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", patterna.StabilityWarning)
        with patterna.Model(settings) as model:
            model.seed(1)
            result = model.settle(500)
            assert (result.settled, result.reason) == (False, "blown_up")
            assert 0 < result.calls < 500 and model.calls == result.calls
            assert patterna.blown_up(settings, *model.fields())


def test_a_moving_pattern_is_not_settled():
    # The rings preset's front still travels outward after a few calls.
    preset = patterna.Preset.load("rings")
    with patterna.Model(preset.settings) as model:
        model.seed_preset(preset)
        result = model.settle(60)
        assert (result.settled, result.reason, result.calls) == (False, "changing", 60)
        assert result.change > settling.TOLERANCE


def test_the_line_settles():
    preset = patterna.Preset.load("line")
    with patterna.Model(preset.settings) as model:
        model.seed_preset(preset)
        result = model.line.settle(2000)
        assert result.settled and model.line.calls == result.calls and model.calls == 0
        assert patterna.measure(*model.line.fields(), settings=model.settings).kind == "spots"


@pytest.mark.parametrize("arguments, error", [
    ((-1,), ValueError), ((10.5,), TypeError), ((10, 0), ValueError),
    ((10, 1, 0.0), ValueError), ((10, 1, float("nan")), ValueError),
])
def test_bad_arguments_are_refused(arguments, error):
    with patterna.Model(spots_settings()) as model:
        with pytest.raises(error):
            model.settle(*arguments)
        assert model.calls == 0
