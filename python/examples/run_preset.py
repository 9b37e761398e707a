#!/usr/bin/python3
"""Runs a preset in two halves with a saved state between them, and draws it.

    run_preset.py [PRESET] [--out PICTURE.png] [--seed N]

PRESET is a shipped preset's name (patterna.presets(): spots, rings, ...)
or a preset file.  The fields are seeded as the demo seeds them, the
preset's noise and its square or band (Model.seed_preset), from the
preset's seed or from --seed N.

The first half runs in one model and saves the fields with numpy.save
(PICTURE.npy); a second model, as a later session would make it, loads
them and runs the second half.  The result is the same, bit for bit, as
one uninterrupted run.  The picture shows the colour view and U of a
planar preset, or the bars of a line preset.
"""
import argparse
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt
import numpy as np

import patterna

def color_text(color):
    """The record's 0x00BBGGRR as matplotlib's "#rrggbb"."""
    return f"#{color & 0xFF:02x}{color >> 8 & 0xFF:02x}{color >> 16 & 0xFF:02x}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("preset", nargs="?", default="spots",
                        help=f"a preset's name ({', '.join(patterna.presets())}) or file")
    parser.add_argument("--out", default="out/example.png", help="the picture to write")
    parser.add_argument("--seed", type=int, default=None,
                        help="seed of the random fields (default: the preset's)")
    args = parser.parse_args()

    preset = patterna.Preset.load(args.preset)
    on_line = preset.model == "line"
    out = Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    state = out.with_suffix(".npy")
    first_half = preset.calls // 2

    with patterna.Model(preset.settings) as model:
        model.seed_preset(preset, args.seed)  # the plane and the line, as the demo seeds them
        part = model.line if on_line else model
        part.step(first_half)
        np.save(state, np.stack(part.fields()))

    with patterna.Model(preset.settings) as model:
        part = model.line if on_line else model
        u, v = np.load(state)
        part.set_fields(u, v)
        part.step(preset.calls - first_half)
        s = model.settings
        if on_line:
            bars_u, bars_v = model.line.bars()
            figure, (top, bottom) = plt.subplots(2, 1, figsize=(8, 4), sharex=True)
            cells = np.arange(patterna.LINE_CELLS)
            top.bar(cells, bars_u, width=1.0, color=color_text(s.u.color))
            bottom.bar(cells, bars_v, width=1.0, color=color_text(s.v.color))
            top.set_ylabel("U")
            bottom.set_ylabel("V")
            bottom.set_xlabel("cell")
        else:
            picture = model.view()
            u, _ = model.fields()
            figure, (left, right) = plt.subplots(1, 2, figsize=(9, 4))
            left.imshow(picture, interpolation="nearest")
            left.set_title("colour view")
            shown = right.imshow(u, interpolation="nearest", cmap="viridis")
            right.set_title("U")
            figure.colorbar(shown, ax=right)
            for axes in (left, right):
                axes.set_axis_off()
    figure.suptitle(f"{preset.name}: {preset.calls} calls")
    figure.savefig(out, dpi=100)
    print(f"wrote {out} (state after {first_half} calls in {state})")


if __name__ == "__main__":
    main()
