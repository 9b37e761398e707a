"""The preset format in the Python package: the table of preset cases that
every reader runs (tests/presets), the reader's keys against the schema,
the schema through jsonschema, hostile documents, the shipped presets by
name, and the seeded first state of every shipped preset against the
hashes the demo wrote."""
import hashlib
import json
import math
import os
import subprocess
import sys
from pathlib import Path

import jsonschema
import numpy as np
import pytest

import patterna
from patterna import preset as preset_module

from conftest import PRESETS, REPO

pytestmark = pytest.mark.timeout(120)

TABLE = REPO / "tests" / "presets"
CASES = json.loads((TABLE / "cases.json").read_text(encoding="utf-8"))
SCHEMA = json.loads((PRESETS / "preset.schema.json").read_text(encoding="utf-8"))
SHIPPED = sorted(p.stem for p in PRESETS.glob("*.json") if not p.name.endswith(".schema.json"))


def schema_keys():
    """[(dotted path, its schema, required)] in the schema's order."""
    keys = []
    for name, prop in SCHEMA["properties"].items():
        if "properties" in prop:
            for field, sub in prop["properties"].items():
                keys.append((f"{name}.{field}", sub,
                             name in SCHEMA["required"] and field in prop.get("required", ())))
        else:
            keys.append((name, prop, name in SCHEMA["required"]))
    return keys


def same(got, want):
    """Equal as the format means it: numbers by value and sign (-0 is not 0)."""
    if isinstance(want, (int, float)) and not isinstance(want, bool):
        return (isinstance(got, (int, float)) and not isinstance(got, bool) and got == want
                and math.copysign(1, got) == math.copysign(1, want))
    return got == want


def test_every_document_of_the_table_is_listed():
    files = sorted(p.stem for p in (TABLE / "cases").glob("*.json"))
    assert files == sorted(CASES)


@pytest.mark.parametrize("name", sorted(CASES))
def test_case_gets_the_verdict_of_the_table(name):
    verdict = CASES[name]
    path = TABLE / "cases" / f"{name}.json"
    if "refuse" in verdict:
        with pytest.raises(patterna.PresetError) as caught:
            patterna.Preset.load(path)
        error = caught.value
        assert error.key == verdict["refuse"], f"{verdict['why']}: {error}"
        assert "\n" not in str(error) and str(path) in str(error)
        if error.key:
            assert f"'{error.key}'" in str(error)
        return
    values = patterna.Preset.load(path).values()
    for key, want in verdict["values"].items():
        assert same(values[key], want), f"{verdict['why']}: {key} is {values[key]!r}, not {want!r}"


def strict_json(text):
    """The document of text as json.load gives it, or None where that would
    differ from what the text says (a key given twice, NaN, a number
    beyond the doubles read as an infinity)."""
    def pairs(items):
        keys = [key for key, _ in items]
        if len(set(keys)) != len(keys):
            raise ValueError("a key twice")
        return dict(items)

    def constant(word):
        raise ValueError(word)

    def number(digits):
        if math.isinf(float(digits)):
            raise ValueError(digits)
        return float(digits)

    try:
        return json.loads(text, object_pairs_hook=pairs, parse_constant=constant,
                          parse_float=number)
    except (ValueError, RecursionError):
        return None


def verdict_of(read):
    """("refuse", key, the message after its origin) or ("accept", values)."""
    try:
        preset = read()
    except patterna.PresetError as error:
        return "refuse", error.key, str(error).split(": ", 1)[1]
    return "accept", preset.values()


def test_a_parsed_document_gets_the_verdict_of_its_text():
    # Every case of the table that json.load reads as the text says, read
    # from the parsed document: the same verdict, key and message.
    compared = 0
    for name in sorted(CASES):
        data = (TABLE / "cases" / f"{name}.json").read_bytes()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        document = strict_json(text.removeprefix("\ufeff"))
        if document is None or len(data) > preset_module.MAX_BYTES:
            continue
        want = verdict_of(lambda: patterna.Preset.parse(text, origin="preset"))
        got = verdict_of(lambda: patterna.Preset.from_document(document, origin="preset"))
        assert got == want, name
        compared += 1
    assert compared >= len(CASES) // 2


def spots_with(path, value):
    document = json.loads((PRESETS / "spots.json").read_text(encoding="utf-8"))
    *groups, last = path
    place = document
    for group in groups:
        place = place[group]
    place[last] = value
    return document


def nested(depth):
    document = {}
    for _ in range(depth):
        document = {"a": document}
    return document


# Documents that only a dict can be: each refused as its JSON text would
# be, or, where the text has no such value, by name.
DOCUMENTS = {
    "NaN": (spots_with(["u", "coefU"], float("nan")), "", "NaN is not a JSON value"),
    "infinity": (spots_with(["dt"], float("inf")), "", "Infinity is not a JSON value"),
    "a key not a string": ({**spots_with(["dt"], 0.1), 1: 2}, "", "not a string"),
    "a numpy integer": (spots_with(["width"], np.int64(64)), "", "int64 is not a JSON value"),
    "a set": (spots_with(["description"], {"a"}), "", "set is not a JSON value"),
    "a lone surrogate": (spots_with(["description"], "\ud800"), "", "lone surrogate"),
    "an integer beyond doubles": (spots_with(["width"], 10**400), "", "beyond the range of doubles"),
    "an integer beyond 64 bits": (spots_with(["width"], 2**70), "width", "expected an integer"),
    "a tuple for a string": (spots_with(["description"], ("a",)), "description",
                             "expected a string, got an array"),
    "100,000 deep": (nested(100_000), "", "nested deeper than 32 levels"),
}


@pytest.mark.parametrize("document, key, message", DOCUMENTS.values(), ids=DOCUMENTS.keys())
def test_a_document_of_python_values_is_refused_by_name(document, key, message):
    with pytest.raises(patterna.PresetError, match=message) as caught:
        patterna.Preset.from_document(document)
    assert caught.value.key == key


def test_a_document_of_python_values_that_json_has_is_read():
    # Subclasses of float and int are numbers; a tuple is an array.
    document = spots_with(["dt"], np.float64(0.25))
    document["u"]["seedMax"] = True + 0
    preset = patterna.Preset.from_document(document)
    assert preset.settings.dt == 0.25 and type(preset.values()["dt"]) is float
    assert preset.settings == patterna.Preset.from_document(
        json.loads(json.dumps(document))).settings


def test_reader_knows_exactly_the_keys_of_the_schema():
    keys = schema_keys()
    fields = preset_module.FIELDS
    assert list(fields) == [key for key, _, _ in keys]
    for key, schema, required in keys:
        field = fields[key]
        assert field["required"] == required, key
        assert field["default"] == schema.get("default"), key
        if "enum" in schema:
            assert (field["kind"], list(field["words"])) == ("enum", schema["enum"]), key
        elif schema["type"] == "string":
            assert field["kind"] == ("color" if "pattern" in schema else "text"), key
        elif schema["type"] == "integer":
            assert (field["kind"], field["lo"], field["hi"]) == \
                ("integer", schema["minimum"], schema["maximum"]), key
        else:
            assert (field["kind"], field.get("above"), field.get("min")) == \
                ("number", schema.get("exclusiveMinimum"), schema.get("minimum")), key


def test_every_key_has_a_refused_case():
    refused = {v["refuse"] for v in CASES.values() if "refuse" in v}
    missing = [key for key, _, _ in schema_keys() if key not in refused]
    assert missing == []


def test_schema_takes_every_shipped_preset_and_every_accepted_case():
    jsonschema.Draft7Validator.check_schema(SCHEMA)
    validator = jsonschema.Draft7Validator(SCHEMA)
    documents = [PRESETS / f"{name}.json" for name in SHIPPED]
    documents += [TABLE / "cases" / f"{name}.json" for name, v in CASES.items() if v.get("accept")]
    for path in documents:
        errors = list(validator.iter_errors(json.loads(path.read_text(encoding="utf-8-sig"))))
        assert errors == [], f"{path.name}: {errors[0].message if errors else ''}"


def test_fifty_megabyte_document_is_refused_unread(tmp_path):
    path = tmp_path / "huge.json"
    with open(path, "w", encoding="ascii") as out:
        out.write('{"description": "')
        chunk = "x" * (1 << 20)
        for _ in range(50):
            out.write(chunk)
        out.write('"}')
    for load in (lambda: patterna.Preset.load(path), lambda: patterna.Preset.parse(path.read_text())):
        with pytest.raises(patterna.PresetError, match="larger than 1048576 bytes") as caught:
            load()
        assert caught.value.key == ""


def sized_preset(size, pad):
    """The text of a valid preset of exactly size bytes in UTF-8, its
    description made of pad (one character) and as many "x" as the
    byte count needs."""
    document = json.loads((PRESETS / "spots.json").read_text(encoding="utf-8"))
    document["description"] = ""
    room = size - len(json.dumps(document, ensure_ascii=False).encode("utf-8"))
    width = len(pad.encode("utf-8"))
    document["description"] = pad * (room // width) + "x" * (room % width)
    text = json.dumps(document, ensure_ascii=False)
    assert len(text.encode("utf-8")) == size
    return text


@pytest.mark.parametrize("pad", ["x", "\u00e9", "\u20ac"], ids=["ascii", "two-byte", "three-byte"])
def test_the_size_limit_counts_utf8_bytes_of_text_and_of_bytes(pad):
    # 1 MiB is the limit of the document's bytes, whether it is given as
    # bytes or as text: 1.2 MB of "\u00e9" is 0.6 M characters, and refused.
    limit = 1 << 20
    for size, accepted in ((limit, True), (limit + 1, False), (limit * 6 // 5, False)):
        text = sized_preset(size, pad)
        for data in (text, text.encode("utf-8")):
            if accepted:
                assert patterna.Preset.parse(data).name is None
            else:
                with pytest.raises(patterna.PresetError, match="larger than 1048576 bytes"):
                    patterna.Preset.parse(data)


def test_deep_document_is_refused_without_recursion(tmp_path):
    # Deeper than Python's recursion limit, so that only the check before
    # parsing can refuse it cleanly.
    for text in ("[" * 100_000 + "]" * 100_000, '{"a":' * 100_000 + "1" + "}" * 100_000):
        with pytest.raises(patterna.PresetError, match="nested deeper than 32 levels") as caught:
            patterna.Preset.parse(text)
        assert caught.value.key == ""


# ---- the shipped presets by name --------------------------------------------

def test_presets_lists_the_shipped_presets():
    assert patterna.presets() == SHIPPED
    assert "spots" in SHIPPED and "line" in SHIPPED


def test_shipped_presets_come_from_the_package_not_the_sources():
    folder = preset_module._shipped_folder()
    assert folder == Path(preset_module.__file__).resolve().parent / "presets"
    for name in SHIPPED:
        assert (folder / f"{name}.json").read_bytes() == (PRESETS / f"{name}.json").read_bytes()
    assert preset_module.schema_path().read_bytes() == (PRESETS / "preset.schema.json").read_bytes()


def test_a_preset_by_name_from_any_folder(tmp_path):
    code = ("import patterna; p = patterna.Preset.load('spots'); "
            "s = patterna.Settings.from_preset('line'); print(p.name, p.settings.width, s.width)")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["spots", "128", "1"]


def test_a_path_still_works_and_an_unknown_name_lists_the_presets(write_json):
    path = write_json(json.loads((PRESETS / "rings.json").read_text()), name="mine.json")
    assert patterna.Preset.load(path).settings == patterna.Preset.load("rings").settings
    assert patterna.Preset.load(str(path)).name == "mine"
    assert patterna.Preset.load("rings.json").settings == patterna.Preset.load("rings").settings
    with pytest.raises(patterna.PresetError, match="cannot read.*spots"):
        patterna.Preset.load("no-such-preset")


# ---- seeding -------------------------------------------------------------

def sha256(u, v):
    return hashlib.sha256(u.astype("<f8").tobytes() + v.astype("<f8").tobytes()).hexdigest()


def seeded_hashes(preset, seed=None):
    with patterna.Model(preset.settings) as model:
        model.seed_preset(preset, seed)
        return {"planar": sha256(*model.fields()), "line": sha256(*model.line.fields())}


def test_every_shipped_preset_seeds_the_fields_the_demo_seeds():
    expected = json.loads((TABLE / "seeded_hashes.json").read_text())["presets"]
    got = {name: seeded_hashes(patterna.Preset.load(name)) for name in SHIPPED}
    assert got == expected


def test_a_seed_replaces_the_presets_value_and_makes_random_repeatable(write_json):
    document = json.loads((PRESETS / "spots.json").read_text())
    spots = patterna.Preset.load("spots")
    document["seed"]["value"] = 9
    nine = patterna.Preset.load(write_json(document, name="nine.json"))
    assert seeded_hashes(spots, 9) == seeded_hashes(nine)
    assert seeded_hashes(spots, 9) != seeded_hashes(spots)
    document["seed"] = {"mode": "random"}
    random = patterna.Preset.load(write_json(document, name="random.json"))
    assert seeded_hashes(random, 1) == seeded_hashes(spots)
    with pytest.raises(ValueError):
        seeded_hashes(spots, -1)


def seeded_on(name, width, height):
    """The fields of the plane and the line after seed_preset(name) on a
    model of width x height cells, the preset's reaction otherwise."""
    settings = patterna.Preset.load(name).settings
    settings.width, settings.height = width, height
    with patterna.Model(settings) as model:
        model.seed_preset(name)
        return model.fields()[0], model.line.fields()[0]


def test_seed_preset_takes_a_shipped_name():
    rings = patterna.Preset.load("rings")
    with patterna.Model(rings.settings) as model:
        model.seed_preset(rings, seed=4)
        by_preset = model.fields() + model.line.fields()
        model.zero()
        model.line.zero()
        model.seed_preset("rings", seed=4)
        for got, expected in zip(model.fields() + model.line.fields(), by_preset):
            np.testing.assert_array_equal(got, expected)


def test_seed_preset_paints_the_models_own_grid():
    # rings: flat noise of 50 % with a square of 6 cells at 80 %, centred
    # as C's truncating halves centre it.
    plane, line = seeded_on("rings", 41, 30)
    inside, noise = 80 * 6.0 / 100, 50 * 6.0 / 100
    expected = np.full((30, 41), noise)
    expected[12:18, 17:23] = inside  # (30 - 6) / 2 and (41 - 6) / 2 rounded down
    np.testing.assert_array_equal(plane, expected)
    assert np.flatnonzero(line == inside).tolist() == list(range(72, 78))
    # stripes: a band of 3 cells with a wave of 45 along x, on 60 x 50.
    plane, _ = seeded_on("stripes", 60, 50)
    for y, row in enumerate(plane):
        edge = 3 + 45 * 0.5 * (1 + math.sin(2 * math.pi * y / 50))
        if abs(edge - round(edge)) > 1e-9:  # math.sin may round otherwise at a cell's edge
            assert np.flatnonzero(row == inside).tolist() == list(range(min(60, math.ceil(edge))))


@pytest.mark.parametrize("name, width, height, key", [
    ("rings", 5, 20, "seed.size"),     # a square of 6 in a grid 5 wide
    ("rings", 20, 5, "seed.size"),     # ... or 5 high
    ("stripes", 2, 20, "seed.size"),   # a band of 3 in a grid 2 wide
    ("stripes", 47, 20, "seed.wave"),  # a wave of 45 where 47 - 3 = 44 is the room
])
def test_seed_preset_refuses_a_shape_the_grid_cannot_hold(name, width, height, key):
    settings = patterna.Preset.load(name).settings
    settings.width, settings.height = width, height
    with patterna.Model(settings) as model:
        with pytest.raises(patterna.PresetError, match=f"'{key}'.*{width} x {height}") as error:
            model.seed_preset(name)
    assert error.value.key == key


def test_seed_preset_fills_a_band_wave_to_the_last_cell():
    # The widest wave the grid allows is taken, not refused.
    plane, _ = seeded_on("stripes", 48, 20)
    assert (plane == 80 * 6.0 / 100).sum(axis=1).max() == 48


def test_shapes_form_on_the_noise():
    """rings and stripes are flat noise without their shapes: the square and
    the wavy band must be there after seeding."""
    for name, mode in (("rings", "square"), ("stripes", "band")):
        preset = patterna.Preset.load(name)
        with patterna.Model(preset.settings) as model:
            model.seed_preset(preset)
            u, _ = model.fields()
        inside = preset.seed["u"] * preset.settings.u.scale / 100.0
        rows = [(row == inside).sum() for row in u]
        if mode == "square":
            assert sorted(set(rows)) == [0, preset.seed["size"]]
        else:
            assert min(rows) == preset.seed["size"] and max(rows) == preset.seed["size"] + preset.seed["wave"]


@pytest.mark.parametrize("name", ["rings", "stripes"])
def test_example_starts_shape_presets_from_their_shapes(tmp_path, name):
    """run_preset.py seeds as the demo does, so the state it saves after half
    the calls is that of seed_preset, not of the flat noise alone."""
    pytest.importorskip("matplotlib")
    document = json.loads((PRESETS / f"{name}.json").read_text())
    document.update(calls=2, steps=3)
    source = tmp_path / f"{name}.json"
    source.write_text(json.dumps(document))
    out = tmp_path / "picture.png"
    done = subprocess.run([sys.executable, str(REPO / "python" / "examples" / "run_preset.py"),
                           str(source), "--out", str(out)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    preset = patterna.Preset.load(source)
    with patterna.Model(preset.settings) as model:
        model.seed_preset(preset)
        model.step(1)
        expected = np.stack(model.fields())
        model.seed(preset.seed_settings()["value"])  # the noise without the shape
        model.step(1)
        flat = np.stack(model.fields())
    saved = np.load(out.with_suffix(".npy"))
    np.testing.assert_array_equal(saved, expected)
    assert not np.array_equal(saved, flat)


def test_wheel_carries_the_shipped_presets_and_the_schema(tmp_path):
    from test_library import build_wheel, wheel_files

    files = wheel_files(build_wheel(tmp_path, None))
    shipped = {name for name in files if name.startswith("patterna/presets/")}
    assert shipped == {f"patterna/presets/{name}.json" for name in SHIPPED + ["preset.schema"]}
