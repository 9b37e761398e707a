"""The two pictures of a sweep: the contact sheet of end states and the
class map with the linear theory's boundaries over it."""
import io
import math

import numpy as np

from patterna import LINE_CELLS

from .store import KNOWN_CLASSES
from .store import thumbnails as store_thumbnails
from ._joins import linear_pattern, stable_states
from .spec import INTEGER_FIELDS, axis_point, calls_text, settings_of

CLASS_COLOURS = {
    "extinct": "#1b1b3a", "uniform": "#f4e9c1", "spots": "#e8743b",
    "stripes": "#3c9d5d", "holes": "#5b8def", "mixed": "#b46bd6", "unsettled": "#9a9a9a",
    "blown_up": "#d62728", "failed": "#000000",
}
_MAX_TICKS = 9


def _pyplot():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def _ticks(axis):
    count = len(axis.values)
    step = max(1, math.ceil(count / _MAX_TICKS))
    positions = list(range(0, count, step))
    if positions[-1] != count - 1 and count - 1 - positions[-1] >= step / 2:
        positions.append(count - 1)
    return positions, [f"{axis.values[k]:.4g}" for k in positions]


def _label_axes(ax, sweep):
    for axis, set_ticks, set_labels, set_label in (
            (sweep.x, ax.set_xticks, ax.set_xticklabels, ax.set_xlabel),
            (sweep.y, ax.set_yticks, ax.set_yticklabels, ax.set_ylabel)):
        positions, labels = _ticks(axis)
        set_ticks(positions)
        if set_ticks == ax.set_xticks and max(len(text) for text in labels) * len(labels) > 40:
            set_labels(labels, rotation=45, ha="right")
        else:
            set_labels(labels)
        set_label(f"{axis.field} ({axis.scale})")


def _png(figure, compress_level=6):
    plt = _pyplot()
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=DPI, pil_kwargs={"compress_level": compress_level})
    plt.close(figure)
    return buffer.getvalue()


def _figure(sweep, tile, legend=0.0):
    plt = _pyplot()
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    width = max(4.0, min(24.0, nx * tile / 100.0 + 2.0)) + legend
    height = max(3.5, min(24.0, ny * tile / 100.0 + 1.6))
    return plt.subplots(figsize=(width, height))


def colour_of(kind):
    return CLASS_COLOURS.get(kind, "#cccccc")


def _rgb(colour):
    return np.array([int(colour[k:k + 2], 16) for k in (1, 3, 5)], dtype=np.uint8)


DPI = 100
# The mosaic's longest side as shown: past it, each cell gets fewer pixels
# and its thumbnail is sampled down to them, so that the sheet costs the
# pixels it shows, not those of every thumbnail.
SHEET_PIXELS = 2000
# A small sweep is magnified by a whole factor up to about this.
SHEET_SMALLEST = 400
# The frame in a cell's class colour, at most this wide.
FRAME = 3
MARGINS = {"left": 1.1, "right": 0.25, "bottom": 1.0, "top": 0.45, "legend": 1.7}


def sheet_tile(sweep):
    """Pixels per cell on the sheet, frame included."""
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    return max(1, min(sweep.thumbnail + 2 * FRAME, SHEET_PIXELS // max(nx, ny)))


def _frame(tile):
    return 0 if tile < 6 else max(1, min(FRAME, tile // 12))


def mosaic(sweep, group):
    """The sheet's picture: each cell's thumbnail (the first seed's) where
    its axis values put it, y growing upwards, framed in its class's
    colour when a tile has room for a frame; built a row at a time."""
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    tile = sheet_tile(sweep)
    frame = _frame(tile)
    inner = tile - 2 * frame
    picture = np.full((ny * tile, nx * tile, 3), 255, dtype=np.uint8)
    palette = {kind: _rgb(colour_of(kind)) for kind in KNOWN_CLASSES}
    white = np.full(3, 255, dtype=np.uint8)
    for j in range(ny):
        thumbs, heights, widths = store_thumbnails(group, j)
        kinds = group["class"][j, :, 0]
        # Row ny - 1 - j from the top, so that y grows upwards.
        strip = picture[(ny - 1 - j) * tile:(ny - j) * tile].reshape(tile, nx, tile, 3)
        for h, w in {(int(h), int(w)) for h, w in zip(heights, widths) if h and w}:
            cells = np.flatnonzero((heights == h) & (widths == w))
            scale = min(1.0, inner / max(h, w))
            nh, nw = max(1, int(h * scale)), max(1, int(w * scale))
            rows = np.arange(nh) * h // nh
            columns = np.arange(nw) * w // nw
            sampled = thumbs[cells][:, rows][:, :, columns]
            top, left = frame + (inner - nh) // 2, frame + (inner - nw) // 2
            strip[top:top + nh, cells, left:left + nw] = sampled.transpose(1, 0, 2, 3)
        if frame:
            colours = np.array([palette.get(str(kind), white) for kind in kinds])
            strip[:frame] = strip[tile - frame:] = colours[None, :, None, :]
            strip[:, :, :frame] = strip[:, :, tile - frame:] = colours[None, :, None, :]
    return picture


def sheet(sweep, group):
    """PNG bytes: the contact sheet (mosaic()) with the axes labelled and
    a legend of the frames' classes, drawn pixel for pixel."""
    from matplotlib.patches import Patch

    plt = _pyplot()
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    picture = mosaic(sweep, group)
    zoom = max(1, SHEET_SMALLEST // max(picture.shape[:2]))
    if zoom > 1:
        picture = picture.repeat(zoom, axis=0).repeat(zoom, axis=1)
    height, width = picture.shape[0] / DPI, picture.shape[1] / DPI
    m = MARGINS
    figure_width = m["left"] + width + m["right"] + m["legend"]
    figure_height = max(m["bottom"] + height + m["top"], 3.0)
    figure = plt.figure(figsize=(figure_width, figure_height))
    ax = figure.add_axes([m["left"] / figure_width, m["bottom"] / figure_height,
                          width / figure_width, height / figure_height])
    ax.imshow(picture, extent=(-0.5, nx - 0.5, -0.5, ny - 0.5), interpolation="nearest",
              aspect="auto")
    _label_axes(ax, sweep)
    seeds = sweep.seeds
    title = f"end states {calls_text(sweep.calls)}, seed {seeds[0]}"
    if len(seeds) > 1:
        title += f" (first of {len(seeds)})"
    ax.set_title(title, fontsize=10)
    if sheet_tile(sweep) >= 6:
        present = set()
        for j in range(ny):
            present.update(str(kind) for kind in group["class"][j, :, 0])
        handles = [Patch(facecolor="white", edgecolor=colour_of(kind), linewidth=2.0,
                         label=kind.replace("_", " "))
                   for kind in KNOWN_CLASSES if kind in present]
        ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8,
                  frameon=False, title="frame: class", title_fontsize=8)
    # Thumbnails of noise and patterns hardly compress: the quicker level
    # costs a fifth more bytes and half the time.
    return _png(figure, compress_level=3)


def _position_value(axis, t):
    """The value at fractional index t along an axis, in the axis's scale."""
    count = len(axis.values)
    if count == 1:
        return axis.values[0]
    # Half a cell past either end is drawn with the end's theory: a value
    # beyond the axis may not exist (a log axis up to the largest double).
    t = min(max(t, 0.0), count - 1.0)
    value = axis_point(float(axis.start), float(axis.stop), t, count, axis.scale)
    if axis.field in INTEGER_FIELDS:
        value = max(1, int(round(value))) if axis.field in ("width", "height", "steps") \
            else int(round(value))
    return value


def theory(sweep, fine=None):
    """(xs, ys, turing, unstable): the fine grid of fractional indices and
    the linear theory on it, 1 where the uniform state gives way to a
    pattern of finite wavelength, and 1 where the time step exceeds the
    explicit-Euler bound."""
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    fine_x = fine or min(120, max(24, 6 * nx))
    fine_y = fine or min(120, max(24, 6 * ny))
    if fine is None:
        # An analysis costs in proportion to the grid's modes: large grids
        # get a coarser net, a few seconds' worth in all.
        fine_x, fine_y = _net(sweep, fine_x, fine_y)
    xs = np.linspace(-0.5, nx - 0.5, fine_x)
    ys = np.linspace(-0.5, ny - 0.5, fine_y)
    turing = np.zeros((fine_y, fine_x))
    unstable = np.zeros((fine_y, fine_x))
    line = sweep.model == "line"
    # One settings record, both axis fields set anew at every point: a
    # copy per point would cost more than the analysis.
    settings = settings_of(sweep.preset)
    x_values = [_position_value(sweep.x, tx) for tx in xs]
    for b, ty in enumerate(ys):
        y_value = _position_value(sweep.y, ty)
        for a, x_value in enumerate(x_values):
            _assign(settings, sweep.x.field, x_value)
            _assign(settings, sweep.y.field, y_value)
            found = linear_pattern(settings, line=line)
            if found is None:
                turing[b, a] = unstable[b, a] = np.nan
                continue
            pattern, max_dt = found
            turing[b, a] = pattern == "turing"
            unstable[b, a] = pattern == "euler_unstable" or (max_dt > 0 and settings.dt > max_dt)
    return xs, ys, turing, unstable


THEORY_BUDGET = 2.5e8  # analyses times grid cells


def bistable(sweep):
    """(ny, nx) booleans: the cells whose settings have two or more stable
    uniform states, where a run may end in either; None when the plane's
    analyses would cost more than the theory's budget."""
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    if nx * ny * _cells(sweep) > THEORY_BUDGET:
        return None
    settings = settings_of(sweep.preset)
    found = np.zeros((ny, nx), dtype=bool)
    for j, y_value in enumerate(sweep.y.values):
        for i, x_value in enumerate(sweep.x.values):
            _assign(settings, sweep.x.field, x_value)
            _assign(settings, sweep.y.field, y_value)
            found[j, i] = (stable_states(settings, line=sweep.model == "line") or 0) >= 2
    return found


def _cells(sweep):
    """The most grid cells of a cell of the sweep."""
    cells = LINE_CELLS if sweep.model == "line" else sweep.preset["width"] * sweep.preset["height"]
    for axis in (sweep.x, sweep.y):
        if axis.field in ("width", "height"):
            other = "height" if axis.field == "width" else "width"
            cells = max(axis.values) * sweep.preset[other]
    return cells


def _net(sweep, fine_x, fine_y):
    cells = _cells(sweep)
    points = max(256.0, THEORY_BUDGET / max(cells, 1))
    if fine_x * fine_y <= points:
        return fine_x, fine_y
    shrink = math.sqrt(points / (fine_x * fine_y))
    return max(8, int(fine_x * shrink)), max(8, int(fine_y * shrink))


def _assign(settings, field, value):
    group, _, name = field.partition(".")
    if name:
        setattr(getattr(settings, group), name, value)
    else:
        setattr(settings, group, value)


def class_codes(sweep, group, replicates=None):
    """(ny, nx) of each cell's class as an index into CLASSES + (failed,),
    the most common over its seeds (those of replicates, a range, when
    given; ties to the earlier class), -1 where no seed has run."""
    kinds = KNOWN_CLASSES
    lookup = {kind: k for k, kind in enumerate(kinds)}
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    codes = np.full((ny, nx), -1, dtype=np.int64)
    for j in range(ny):
        row = group["class"][j]
        if replicates is not None:
            row = row[:, replicates.start:replicates.stop]
        numbers = np.vectorize(lambda kind: lookup.get(str(kind), -1), otypes=[np.int64])(row)
        counts = (numbers[:, :, None] == np.arange(len(kinds))).sum(axis=1)
        codes[j] = np.where(counts.max(axis=1) > 0, counts.argmax(axis=1), -1)
    return codes


def class_map(sweep, group, theory_net=None):
    """PNG bytes: each cell's class (the most common over its seeds), a
    legend, and the theory's boundaries drawn over it; theory_net is what
    theory(sweep) gives, computed here when not given.  A sweep that
    follows a branch both ways draws the two directions side by side."""
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    kinds = KNOWN_CLASSES
    panels = [(None, f"classes {calls_text(sweep.calls)}")]
    if sweep.branch is not None and sweep.branch["direction"] == "both":
        half = len(sweep.seeds) // 2
        panels = [(range(half), "sweeping up"), (range(half, 2 * half), "sweeping down")]
    plt = _pyplot()
    figure, single = _figure(sweep, 48, legend=2.6)
    if len(panels) > 1:
        plt.close(figure)
        width, height = figure.get_size_inches()
        figure, axes = plt.subplots(1, 2, figsize=(2 * width - 2.6, height))
    else:
        axes = [single]
    present = set()
    xs, ys, turing, unstable = theory_net if theory_net is not None else theory(sweep)
    two = bistable(sweep)
    for ax, (replicates, title) in zip(axes, panels):
        present |= _draw_classes(ax, sweep, group, replicates, (xs, ys, turing, unstable), two)
        ax.set_title(title)
    handles = [Patch(facecolor=colour_of(kind), edgecolor="black", label=kind.replace("_", " "))
               for k, kind in enumerate(kinds) if k in present]
    for style, label in (("-", "linear theory: Turing band"),
                         ("--", "linear theory: time-step bound")):
        handles.append(Line2D([], [], color="black", linestyle=style, linewidth=2.0,
                              label=label))
    if two is not None and two.any():
        handles.append(Patch(facecolor="#9a9a9a", edgecolor="white", hatch="///",
                             label="two stable uniform states"))
    axes[-1].legend(handles=handles, loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8,
                    frameon=False)
    figure.tight_layout()
    return _png(figure)


def _draw_classes(ax, sweep, group, replicates, net, two):
    """Draws the classes of the replicates (None: all) on ax with the
    theory's lines and the bistable hatching; the class codes drawn."""
    from matplotlib.colors import ListedColormap

    nx, ny = len(sweep.x.values), len(sweep.y.values)
    kinds = KNOWN_CLASSES
    codes = class_codes(sweep, group, replicates).astype(np.float64)
    present = {int(code) for code in np.unique(codes) if code >= 0}
    codes[codes < 0] = np.nan
    colours = ListedColormap([colour_of(kind) for kind in kinds])
    ax.imshow(codes, origin="lower", cmap=colours, vmin=-0.5, vmax=len(kinds) - 0.5,
              extent=(-0.5, nx - 0.5, -0.5, ny - 0.5), interpolation="nearest", aspect="auto")
    xs, ys, turing, unstable = net
    for field, style in ((turing, "-"), (unstable, "--")):
        finite = np.nan_to_num(field, nan=0.0)
        if 0 < finite.sum() < finite.size and len(xs) > 1 and len(ys) > 1:
            ax.contour(xs, ys, finite, levels=[0.5], colors="black", linewidths=2.0,
                       linestyles=style)
            ax.contour(xs, ys, finite, levels=[0.5], colors="white", linewidths=0.8,
                       linestyles=style)
    if two is not None and two.any():
        # Hatched over the class: the end state there depends on the start.
        from matplotlib.collections import PatchCollection
        from matplotlib.patches import Rectangle

        boxes = [Rectangle((i - 0.5, j - 0.5), 1, 1) for j, i in zip(*np.nonzero(two))]
        ax.add_collection(PatchCollection(boxes, facecolor="none", edgecolor="white",
                                          hatch="///", linewidth=0))
    _label_axes(ax, sweep)
    ax.set_xlim(-0.5, nx - 0.5)
    ax.set_ylim(-0.5, ny - 0.5)
    return present
