"""Settings: the record the library reads, the checks on assignment, and the
preset files of presets/ read and written in the demo's schema."""
import json
import struct

import pytest

import patterna
from conftest import PRESETS

PRESET_FILES = sorted(p for p in PRESETS.glob("*.json") if not p.name.endswith(".schema.json"))


def test_record_bytes_follow_the_header_layout():
    u = dict(coefU=1.5, coefV=-2.25, constant=3.0, limit=4.5, decay=0.125, diffusion=0.5,
             scale=6.0, seedMin=-7, seedMax=8, color=0xFF102030)
    v = dict(coefU=11.0, coefV=12.0, constant=13.0, limit=14.0, decay=15.0, diffusion=16.0,
             scale=17.0, seedMin=18, seedMax=19, color=0x00405060)
    settings = patterna.Settings(dt=0.25, dx=0.75, width=61, height=37, steps=9,
                                 u=patterna.Species(**u), v=patterna.Species(**v))

    def species(s):
        return struct.pack("<7d3I4x", *(s[k] for k in ("coefU", "coefV", "constant", "limit",
                                                      "decay", "diffusion", "scale")),
                           s["seedMin"] & 0xFFFFFFFF, s["seedMax"], s["color"])

    expected = struct.pack("<2d3i12x", 0.25, 0.75, 61, 37, 9) + species(u) + species(v)
    assert bytes(settings.record()) == expected


@pytest.mark.parametrize("target, field, value, error", [
    ("settings", "dt", "0.1", TypeError),
    ("settings", "dt", True, TypeError),
    ("settings", "width", 2.0, TypeError),
    ("settings", "width", 2**31, ValueError),
    ("settings", "steps", -(2**31) - 1, ValueError),
    ("settings", "u", {"scale": 1.0}, TypeError),
    ("settings", "colour", 1, AttributeError),
    ("species", "diffusion", None, TypeError),
    ("species", "seedMin", 1.5, TypeError),
    ("species", "color", "#ff0000", TypeError),
    ("species", "color", 2**32, ValueError),
    ("species", "diffusivity", 0.1, AttributeError),
])
def test_bad_setting_is_refused_on_assignment(target, field, value, error):
    settings = patterna.Settings()
    obj = settings if target == "settings" else settings.u
    before = repr(settings)
    with pytest.raises(error, match=field):
        setattr(obj, field, value)
    assert repr(settings) == before


def test_unknown_keyword_is_refused():
    with pytest.raises(TypeError, match="steps_per_call"):
        patterna.Settings(steps_per_call=3)
    with pytest.raises(TypeError, match="rate"):
        patterna.Species(rate=3)


def test_copy_is_deep():
    settings = patterna.Settings.from_preset(PRESETS / "spots.json")
    copy = settings.copy()
    assert copy == settings
    copy.u.diffusion = 0.5
    assert settings.u.diffusion == 0.02 and copy != settings


@pytest.mark.parametrize("path", PRESET_FILES, ids=lambda p: p.stem)
def test_preset_round_trip(tmp_path, path):
    preset = patterna.Preset.load(path)
    out = tmp_path / path.name
    preset.save(out)
    # The file says what the original says, field for field...
    assert json.loads(out.read_text()) == json.loads(path.read_text())
    # ...and reads back into the same settings.
    again = patterna.Preset.load(out)
    assert again.settings == preset.settings
    assert bytes(again.settings.record()) == bytes(preset.settings.record())
    assert (again.model, again.calls, again.seed, again.output) == \
        (preset.model, preset.calls, preset.seed, preset.output)


def test_preset_colours_are_the_records_bgr():
    settings = patterna.Settings.from_preset(PRESETS / "spots.json")
    assert settings.u.color == 0x1A8CFF  # "#ff8c1a"
    assert settings.v.color == 0x8C3C1A  # "#1a3c8c"


def test_changed_settings_are_saved(tmp_path):
    preset = patterna.Preset.load(PRESETS / "stripes.json")
    preset.settings.u.diffusion = 0.0625
    preset.settings.v.color = 0x00FF00
    preset.save(tmp_path / "changed.json")
    document = json.loads((tmp_path / "changed.json").read_text())
    assert document["u"]["diffusion"] == 0.0625
    assert document["v"]["color"] == "#00ff00"
    assert patterna.Settings.from_preset(tmp_path / "changed.json") == preset.settings


def spots_document():
    return json.loads((PRESETS / "spots.json").read_text())


def without(document, group, field):
    (document[group] if group else document).pop(field)
    return document


def changed(document, group, field, value):
    (document[group] if group else document)[field] = value
    return document


@pytest.mark.parametrize("document, message", [
    (without(spots_document(), None, "dt"), "'dt': missing"),
    (without(spots_document(), "v", "limit"), "'v.limit': missing"),
    (without(spots_document(), None, "calls"), "'calls': missing"),
    (changed(spots_document(), None, "speed", 2), "'speed': unknown field"),
    (changed(spots_document(), "u", "rate", 2), "'u.rate': unknown field"),
    (changed(spots_document(), None, "u", [1, 2]), "'u': expected an object"),
    (changed(spots_document(), None, "dx", "0.5"), "'dx': expected a number"),
    (changed(spots_document(), None, "width", 12.0), "'width': expected an integer"),
    (changed(spots_document(), None, "height", 2**31), "'height': .* 32-bit"),
    (changed(spots_document(), "u", "color", "#ff8c1"), "'u.color': expected a colour"),
    (changed(spots_document(), "v", "color", 0xFF), "'v.color': expected a colour"),
    (changed(spots_document(), None, "model", "cube"), "'model': expected \"planar\""),
    (changed(spots_document(), "seed", "mode", "sparse"), "'seed.mode'"),
    ("[1, 2]", "expected a JSON object"),
    ('{"dt": 0.1,', "not valid JSON"),
])
def test_bad_preset_is_refused(write_json, document, message):
    path = write_json(document)
    with pytest.raises(patterna.PresetError, match=message) as caught:
        patterna.Preset.load(path)
    assert str(path) in str(caught.value)


def test_missing_preset_file_is_refused(tmp_path):
    with pytest.raises(patterna.PresetError, match="cannot read"):
        patterna.Preset.load(tmp_path / "none.json")


def test_non_finite_setting_is_not_saved(tmp_path):
    preset = patterna.Preset.load(PRESETS / "spots.json")
    preset.settings.dt = float("nan")
    with pytest.raises(patterna.PresetError):
        preset.save(tmp_path / "nan.json")
    assert not (tmp_path / "nan.json").exists()
