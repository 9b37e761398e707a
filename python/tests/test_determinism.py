"""The determinism scenarios of tests/determinism, run through the package:
the same calls must give the hashes the C library gives on every build."""
import numpy as np
import pytest

import patterna
from conftest import REPO

WIDTH, HEIGHT = 61, 37


def expected_hashes():
    hashes = {}
    for line in (REPO / "tests" / "determinism" / "expected_hashes.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, value = line.split()
            hashes[name] = value
    return hashes


class Hash:
    """64-bit FNV-1a over bytes, as the scenario's."""

    def __init__(self):
        self.value = 0xCBF29CE484222325

    def add(self, data):
        value = self.value
        for byte in bytes(data):
            value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        self.value = value

    def hex(self):
        return f"{self.value:016x}"


def pattern_settings():
    return patterna.Settings(
        dt=0.2, dx=1.0, width=WIDTH, height=HEIGHT, steps=50,
        u=patterna.Species(coefU=0.08, coefV=-0.08, constant=0.05, limit=0.18, decay=0.03,
                           diffusion=0.02, scale=6.0, seedMin=50, seedMax=50, color=0x0000FF),
        v=patterna.Species(coefU=0.10, coefV=0.0, constant=-0.15, limit=0.5, decay=0.06,
                           diffusion=0.5, scale=5.0, seedMin=50, seedMax=50, color=0xFF8000))


VIEWS = [
    (6.0, 5.0, 0x0000FF, 0xFF8000),
    (3.1, 2.45, 0x123456, 0x00ABCDEF),
    (0.01, 1000.0, 0xFFFFFF, 0x00FF00),
    (-0.05, 5.0, 0x0A0A0A, 0x80FF40),
    (0.0, 7.0, 0x7F7F7F, 0x010203),
    (6.0, 5.0, 0xFF0000FF, 0x12FF8000),
]
BAR_SCALES = [(6.0, 5.0), (3.0, 2.5), (1e-3, 1e-3), (-4e-7, -4e-7)]


def render(model, outputs):
    """Every view and bar scale of the scenario, hashed; the settings are restored."""
    base = model.settings.copy()
    for u_scale, v_scale, u_color, v_color in VIEWS:
        s = model.settings
        s.u.scale, s.v.scale, s.u.color, s.v.color = u_scale, v_scale, u_color, v_color
        picture = model.view()
        for channel in range(3):
            outputs.add(np.ascontiguousarray(picture[:, :, channel]))
    for u_scale, v_scale in BAR_SCALES:
        model.settings.u.scale, model.settings.v.scale = u_scale, v_scale
        for bars in model.line.bars():
            outputs.add(bars)
    model.settings = base


def edit_cells(model):
    """The scenario's edits; the two off the grid, which the library ignores,
    are refused by the package instead and left out here."""
    model.set_cell(0, 0, u=3.3)
    model.set_cell(30, 18, u=2.6)
    model.set_cell(WIDTH - 1, 0, u=3.25)
    model.set_cell(WIDTH - 1, HEIGHT - 1, v=2.9)
    model.set_cell(17, 5, v=2.0)
    model.set_cell(44, 29, v=3.1)
    model.line.set_cell(0, u=3.4)
    model.line.set_cell(75, u=2.7)
    model.line.set_cell(patterna.LINE_CELLS - 1, v=2.2)
    model.line.set_cell(40, v=3.0)


def hash_fields(fields, model, ghosts_from=None):
    """Every element of the fields as the library stores them: each planar
    field column by column (x outer), ghost border included, then the line
    fields with their ends.  The ghosts are the border refresh's copies of
    the cells next to them, taken from ghosts_from when the fields were
    edited after the last refresh."""
    planar = model.fields()
    line = model.line.fields()
    planar_ghosts, line_ghosts = ghosts_from or (planar, line)
    for field, ghosts in zip(planar, planar_ghosts):
        full = np.pad(ghosts, 1, mode="edge")
        full[1:-1, 1:-1] = field
        fields.add(np.ascontiguousarray(full.T))
    for field, ghosts in zip(line, line_ghosts):
        full = np.pad(ghosts, 1, mode="edge")
        full[1:-1] = field
        fields.add(full)


def test_scenario_gives_the_libraries_hashes():
    outputs, fields = Hash(), Hash()
    with patterna.Model(pattern_settings()) as model:
        model.zero()
        model.line.zero()
        render(model, outputs)
        hash_fields(fields, model)

        # seedMin = seedMax: the draws are used for nothing, the clock's seed does not matter.
        model.seed()
        model.line.seed()
        seeded = (model.fields(), model.line.fields())
        edit_cells(model)
        render(model, outputs)
        hash_fields(fields, model, ghosts_from=seeded)

        def advance(rounds):
            for _ in range(rounds):
                model.step()
                model.line.step()
                render(model, outputs)
            hash_fields(fields, model)

        advance(6)
        model.settings.dx = 0.7
        advance(6)
        model.settings.dx = 2.0
        advance(2)

        # The library reads the size only when the model is made; the
        # package refuses another one on a live model rather than pass it
        # on to be ignored, and the run goes on with the same bits.
        q = model.settings
        with pytest.raises(ValueError, match="width cannot change"):
            q.width = 3
        with pytest.raises(ValueError, match="height cannot change"):
            q.height = 200
        q.u.seedMin = q.u.seedMax = -25
        q.v.seedMin = q.v.seedMax = 133
        q.steps = 7
        model.seed()
        model.line.seed()
        seeded = (model.fields(), model.line.fields())
        edit_cells(model)
        model.step()
        model.line.step()
        render(model, outputs)
        hash_fields(fields, model)
        assert model.shape == (HEIGHT, WIDTH)

    expected = expected_hashes()
    assert (outputs.hex(), fields.hex()) == (expected["outputs"], expected["fields"])


def test_extended_scenario_gives_the_libraries_hash():
    outputs = Hash()
    settings = pattern_settings()
    settings.u.seedMin, settings.u.seedMax = 40, 160
    settings.v.seedMin, settings.v.seedMax = 70, 130

    def read_back(model):
        for field in (*model.fields(), *model.line.fields()):
            outputs.add(field)
        return model.fields(), model.line.fields()

    with patterna.Model(settings) as model:
        model.seed(20261223)
        model.line.seed()  # goes on drawing from the same generator
        read_back(model)
        for _ in range(3):
            model.step()
            model.line.step()
            render(model, outputs)
        (u, v), (line_u, line_v) = read_back(model)

        # Back in with U and V swapped, and on from there.
        model.set_fields(v, u)
        model.line.set_fields(line_v, line_u)
        model.step()
        model.line.step()
        render(model, outputs)
        read_back(model)

    assert outputs.hex() == expected_hashes()["extended"]


@pytest.mark.parametrize("data, digest", [
    (b"", "cbf29ce484222325"),
    (b"a", "af63dc4c8601ec8c"),
    (b"foobar", "85944171f73967e8"),
])
def test_hash_is_fnv1a(data, digest):
    h = Hash()
    h.add(data)
    assert h.hex() == digest
