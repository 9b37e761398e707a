"""Shared fixtures: the repository's files, a small set of settings, a model
that is closed whatever the test does."""
import json
from pathlib import Path

import pytest

import patterna

REPO = Path(__file__).resolve().parents[2]
PRESETS = REPO / "presets"


def pytest_configure(config):
    # The limit per test (pyproject.toml) needs python3-pytest-timeout;
    # without it every test could hang unseen.
    if not config.pluginmanager.hasplugin("timeout"):
        raise pytest.UsageError("the tests need pytest-timeout (Debian: python3-pytest-timeout)")


def small_settings(width=24, height=16):
    """The reaction of the presets on a small grid, a few steps per call."""
    settings = patterna.Settings.from_preset(PRESETS / "labyrinth.json")
    settings.width, settings.height, settings.steps = width, height, 5
    return settings


@pytest.fixture
def settings():
    return small_settings()


@pytest.fixture
def model(settings):
    m = patterna.Model(settings)
    yield m
    m.close()


@pytest.fixture
def write_json(tmp_path):
    def write(document, name="preset.json"):
        path = tmp_path / name
        path.write_text(json.dumps(document) if not isinstance(document, str) else document)
        return path

    return write
