"""The settings of a live model: the object given is the live record, a
change applies from the next call, and a change the library would ignore
raises instead."""
import numpy as np
import pytest

import patterna
from conftest import small_settings


def set_path(settings, path, value):
    target = settings
    *groups, name = path.split(".")
    for group in groups:
        target = getattr(target, group)
    setattr(target, name, value)


def seeded(seed):
    """The plane's and the line's fields as the original settings seed them."""
    with patterna.Model(small_settings()) as model:
        model.seed(seed)
        model.line.seed(seed)
        return model.fields(), model.line.fields()


def run_with(settings, seed):
    """Three calls with these settings from the fields the original ones seed:
    what a model whose settings change after seeding must give."""
    plane, line = seeded(seed)
    with patterna.Model(settings) as model:
        model.set_fields(*plane)
        model.line.set_fields(*line)
        model.step(3)
        model.line.step(3)
        return (*model.fields(), *model.line.fields(), model.view())


CHANGES = [("dt", 0.05), ("dx", 0.7), ("steps", 2), ("u.diffusion", 0.3),
           ("v.decay", 0.09), ("u.coefV", -0.1), ("v.limit", 0.01), ("u.color", 0x00FF00),
           ("v.scale", 2.0)]


@pytest.mark.parametrize("through", ["given object", "model.settings"])
@pytest.mark.parametrize("path, value", CHANGES, ids=[c[0] for c in CHANGES])
def test_a_change_after_model_applies_from_the_next_call(path, value, through):
    original = small_settings()
    changed = small_settings()
    set_path(changed, path, value)
    want = run_with(changed, 5)
    assert any(not np.array_equal(a, b) for a, b in zip(want, run_with(original.copy(), 5)))

    settings = small_settings()
    with patterna.Model(settings) as model:
        assert model.settings is settings
        model.seed(5)
        model.line.seed(5)  # seeded with the settings before the change
        set_path(settings if through == "given object" else model.settings, path, value)
        model.step(3)
        model.line.step(3)
        got = (*model.fields(), *model.line.fields(), model.view())
    for a, b in zip(got, want):
        np.testing.assert_array_equal(a, b)


def test_species_replaced_whole_applies_too():
    changed = small_settings()
    changed.u.diffusion = 0.4
    want = run_with(changed, 2)
    settings = small_settings()
    with patterna.Model(settings) as model:
        model.seed(2)
        model.line.seed(2)
        settings.u = changed.u.copy()
        model.step(3)
        model.line.step(3)
        got = (*model.fields(), *model.line.fields(), model.view())
    for a, b in zip(got, want):
        np.testing.assert_array_equal(a, b)


SIZE_CHANGES = [
    ("settings.width", lambda m, s: setattr(s, "width", s.width + 1), ValueError, "width"),
    ("settings.height", lambda m, s: setattr(s, "height", 3), ValueError, "height"),
    ("model.settings.width", lambda m, s: setattr(m.settings, "width", 64), ValueError,
     "width"),
    ("other size", lambda m, s: setattr(m, "settings", small_settings(30, 30)), ValueError,
     "30 x 30"),
    ("model.width", lambda m, s: setattr(m, "width", 64), AttributeError, "width"),
    ("model.dt", lambda m, s: setattr(m, "dt", 0.2), AttributeError, "dt"),
    ("line.steps", lambda m, s: setattr(m.line, "steps", 3), AttributeError, "steps"),
    ("settings.typo", lambda m, s: setattr(s, "dtt", 0.2), AttributeError, "dtt"),
]


@pytest.mark.parametrize("change, error, message", [c[1:] for c in SIZE_CHANGES],
                         ids=[c[0] for c in SIZE_CHANGES])
def test_a_change_that_would_be_ignored_raises(change, error, message):
    settings = small_settings()
    with patterna.Model(settings) as model:
        model.seed(1)
        with pytest.raises(error, match=message):
            change(model, settings)
        assert (settings.width, settings.height) == (24, 16) == (model.width, model.height)
        assert model.settings is settings
        model.step()  # the model goes on as it was
        assert model.fields()[0].shape == (16, 24)


def test_sizes_are_free_again_once_the_model_is_closed():
    settings = small_settings()
    with patterna.Model(settings) as model:
        settings.width = 24  # the same value is no change
    settings.width, settings.height = 40, 8
    with patterna.Model(settings) as other:
        assert other.shape == (8, 40)
    assert model.closed


def test_settings_of_the_same_size_may_replace_them():
    first, second = small_settings(), small_settings()
    second.u.diffusion = 0.35
    with patterna.Model(first) as model:
        model.settings = second
        assert model.settings is second
        first.width = 99  # no longer the model's: free to change
        with pytest.raises(ValueError, match="width"):
            second.width = 99
    second.width = 99


@pytest.mark.parametrize("bound", [False, True], ids=["unused", "used by a live model"])
def test_copies_and_pickles_are_free_settings(bound):
    import copy
    import pickle

    settings = small_settings()
    settings.u.color = 0xFFFFFFFF  # the unsigned spelling survives too
    model = patterna.Model(settings) if bound else None
    try:
        for make in (lambda s: pickle.loads(pickle.dumps(s)), copy.deepcopy, copy.copy,
                     lambda s: s.copy()):
            other = make(settings)
            assert other == settings and other is not settings
            other.width = 99  # used by no model
            assert settings.width == 24
        deep = copy.deepcopy(settings)
        deep.u.diffusion = 7.0
        assert settings.u.diffusion != 7.0
    finally:
        if model is not None:
            model.close()
