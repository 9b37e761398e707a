"""The seeding shapes where every cell is known: the cases of
tests/presets/seeded_hashes.json under "cases" are documents of the preset
table on a uniform background (seedMin = seedMax), so that their first
state follows from the rules of docs/presets.md alone.  The table's hashes
are checked here against that closed form, computed without the package,
and against the package's seeding; the demo's and the viewer's tests hold
their seeding to the same table."""
import hashlib
import json

import numpy as np
import pytest

import patterna
from conftest import REPO

TABLE = REPO / "tests" / "presets"
LINE_CELLS = 150
CASES = json.loads((TABLE / "seeded_hashes.json").read_text())["cases"]


def document(name):
    return json.loads((TABLE / "cases" / f"{name}.json").read_text())


def sha256(u, v):
    return hashlib.sha256(np.asarray(u, "<f8").tobytes() + np.asarray(v, "<f8").tobytes()).hexdigest()


def trunc_half(n):
    """n / 2 toward zero, as C's integer division rounds."""
    return int(n / 2)


def closed_form(doc):
    """Both first states, from the rules alone: the library's noise on a
    zero span is ((r * 0) * 2^-15 + seedMin) * scale / 100 = seedMin *
    scale / 100 in every cell; the square's cells get seed.u (seed.v)
    percent of the scale."""
    seed = doc["seed"]
    assert seed["mode"] == "square"
    size = seed["size"]
    fields = {}
    for name in ("planar", "line"):
        shape = (doc["height"], doc["width"]) if name == "planar" else (LINE_CELLS,)
        pair = []
        for s, inside in (("u", seed["u"]), ("v", seed["v"])):
            species = doc[s]
            assert species["seedMin"] == species["seedMax"], "a uniform background"
            field = np.full(shape, (0.0 + species["seedMin"]) * species["scale"] / 100)
            value = inside * species["scale"] / 100
            if name == "planar":
                x0 = trunc_half(doc["width"] - size)
                y0 = trunc_half(doc["height"] - size)
                for y in range(max(0, y0), min(doc["height"], y0 + size)):
                    for x in range(max(0, x0), min(doc["width"], x0 + size)):
                        field[y, x] = value
            else:
                k0 = trunc_half(LINE_CELLS - size)
                field[k0:k0 + size] = value
            pair.append(field)
        fields[name] = pair
    return fields


def test_the_cases_include_an_odd_square_on_the_line():
    odd = [n for n in CASES if document(n)["model"] == "line" and document(n)["seed"]["size"] % 2]
    assert odd


def test_trunc_half_rounds_toward_zero():
    assert [trunc_half(n) for n in (-9, -8, -1, 0, 1, 141)] == [-4, -4, 0, 0, 0, 70]


@pytest.mark.parametrize("name", sorted(CASES))
def test_table_hashes_are_the_closed_form(name):
    fields = closed_form(document(name))
    assert {k: sha256(*fields[k]) for k in CASES[name]} == CASES[name]


@pytest.mark.parametrize("name", sorted(CASES))
def test_package_seeds_the_closed_form(name):
    preset = patterna.Preset.load(TABLE / "cases" / f"{name}.json")
    with patterna.Model(preset.settings) as model:
        model.seed_preset(preset)
        got = {"planar": sha256(*model.fields()), "line": sha256(*model.line.fields())}
    assert {k: got[k] for k in CASES[name]} == CASES[name]
