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
