"""The example program runs a preset in two halves and draws it."""
import json
import subprocess
import sys

import numpy as np
import pytest

import patterna
from conftest import PRESETS, REPO

EXAMPLE = REPO / "python" / "examples" / "run_preset.py"


@pytest.mark.parametrize("preset", ["labyrinth", "line"])
def test_example_draws_the_run_it_saved(tmp_path, preset):
    matplotlib_image = pytest.importorskip("matplotlib.image")
    # A short version of the preset, on a smaller grid.
    document = json.loads((PRESETS / f"{preset}.json").read_text())
    document.update(width=40, height=30, calls=6)
    source = tmp_path / f"{preset}.json"
    source.write_text(json.dumps(document))
    out = tmp_path / "picture.png"
    done = subprocess.run([sys.executable, str(EXAMPLE), str(source), "--out", str(out),
                           "--seed", "9"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    picture = matplotlib_image.imread(out)
    assert picture.ndim == 3 and picture.shape[0] > 100 and picture.std() > 0

    # The saved state is that of an uninterrupted run after half the calls.
    settings = patterna.Settings.from_preset(source)
    with patterna.Model(settings) as model:
        part = model.line if preset == "line" else model
        part.seed(9)
        part.step(3)
        np.testing.assert_array_equal(np.load(out.with_suffix(".npy")), np.stack(part.fields()))


@pytest.mark.parametrize("page, heading, files", [
    ("README.md", "### Python", ["spots.png"]),
    ("docs/python.md", "# From Python", ["spots.webp", "spots.png"]),
])
def test_documented_example_runs(tmp_path, page, heading, files):
    # The first Python example under the heading, as a reader would paste it.
    text = (REPO / page).read_text(encoding="utf-8")
    section = text[text.index(heading + "\n"):]
    start = section.index("```python\n") + len("```python\n")
    example = section[start:section.index("\n```", start)]
    done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0].startswith("150 ")
    for name in files:
        assert (tmp_path / name).stat().st_size > 0
