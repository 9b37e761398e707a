"""The two pictures of a sweep: the contact sheet of end states and the
class map with the linear theory's boundaries over it."""
import io
import math

import numpy as np

from patterna import LINE_CELLS

from .cell import thumbnail_array
from .classify import CLASSES
from ._joins import linear_report
from .spec import INTEGER_FIELDS, axis_point, settings_of

CLASS_COLOURS = {
    "uniform_low": "#1b1b3a", "uniform_high": "#f4e9c1", "spots": "#e8743b",
    "stripes": "#3c9d5d", "holes": "#5b8def", "mixed": "#b46bd6", "unsettled": "#9a9a9a",
    "blown_up": "#d62728",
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


def _first_replicates(sweep, results):
    grid = {}
    for r in results:
        i, j, replicate = r["index"]
        if replicate == 0:
            grid[(i, j)] = r
    return grid


def _png(figure):
    plt = _pyplot()
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=100)
    plt.close(figure)
    return buffer.getvalue()


def _figure(sweep, tile, legend=0.0):
    plt = _pyplot()
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    width = max(4.0, min(24.0, nx * tile / 100.0 + 2.0)) + legend
    height = max(3.5, min(24.0, ny * tile / 100.0 + 1.6))
    return plt.subplots(figsize=(width, height))


def sheet(sweep, results):
    """PNG bytes: every cell's end state where its axis values put it
    (the first seed's, when there are several)."""
    grid = _first_replicates(sweep, results)
    nx, ny = len(sweep.x.values), len(sweep.y.values)
    thumbs = {key: thumbnail_array(r["thumbnail"]) for key, r in grid.items()}
    side = max(max(t.shape[0], t.shape[1]) for t in thumbs.values()) if thumbs else 8
    tile = side + 2
    mosaic = np.full((ny * tile, nx * tile, 3), 255, dtype=np.uint8)
    for (i, j), picture in thumbs.items():
        h, w = picture.shape[:2]
        # Row ny - 1 - j from the top, so that y grows upwards.
        top = (ny - 1 - j) * tile + 1 + (side - h) // 2
        left = i * tile + 1 + (side - w) // 2
        mosaic[top:top + h, left:left + w] = picture
    figure, ax = _figure(sweep, max(tile, 24))
    ax.imshow(mosaic, extent=(-0.5, nx - 0.5, -0.5, ny - 0.5), interpolation="nearest")
    _label_axes(ax, sweep)
    seeds = sweep.seeds
    title = f"end states after {sweep.calls} calls, seed {seeds[0]}"
    if len(seeds) > 1:
        title += f" (first of {len(seeds)})"
    ax.set_title(title)
    figure.tight_layout()
    return _png(figure)


def _position_value(axis, t):
    """The value at fractional index t along an axis, in the axis's scale."""
    count = len(axis.values)
    if count == 1:
        return axis.values[0]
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
    base = settings_of(sweep.preset)
    for b, ty in enumerate(ys):
        y_value = _position_value(sweep.y, ty)
        for a, tx in enumerate(xs):
            settings = base.copy()
            _assign(settings, sweep.x.field, _position_value(sweep.x, tx))
            _assign(settings, sweep.y.field, y_value)
            report = linear_report(settings, line=line)
            if report is None:
                turing[b, a] = unstable[b, a] = np.nan
                continue
            turing[b, a] = report["pattern"] == "turing"
            unstable[b, a] = report["pattern"] == "euler_unstable" or (
                report["max_dt"] > 0 and settings.dt > report["max_dt"])
    return xs, ys, turing, unstable


THEORY_BUDGET = 2.5e8  # analyses times grid cells


def _net(sweep, fine_x, fine_y):
    cells = LINE_CELLS if sweep.model == "line" else sweep.preset["width"] * sweep.preset["height"]
    for axis in (sweep.x, sweep.y):
        if axis.field in ("width", "height"):
            other = "height" if axis.field == "width" else "width"
            cells = max(axis.values) * sweep.preset[other]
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


def class_map(sweep, results):
    """PNG bytes: each cell's class (the most common over its seeds), a
    legend, and the theory's boundaries drawn over it."""
    from matplotlib.colors import ListedColormap
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    nx, ny = len(sweep.x.values), len(sweep.y.values)
    votes = {}
    for r in results:
        i, j, _ = r["index"]
        votes.setdefault((i, j), []).append(r["class"])
    codes = np.full((ny, nx), np.nan)
    for (i, j), kinds in votes.items():
        winner = max(CLASSES, key=lambda kind: (kinds.count(kind), -CLASSES.index(kind)))
        codes[j, i] = CLASSES.index(winner)
    figure, ax = _figure(sweep, 48, legend=2.6)
    colours = ListedColormap([CLASS_COLOURS[kind] for kind in CLASSES])
    ax.imshow(codes, origin="lower", cmap=colours, vmin=-0.5, vmax=len(CLASSES) - 0.5,
              extent=(-0.5, nx - 0.5, -0.5, ny - 0.5), interpolation="nearest", aspect="auto")
    handles = [Patch(facecolor=CLASS_COLOURS[kind], edgecolor="black", label=kind.replace("_", " "))
               for kind in CLASSES if any(kind in kinds for kinds in votes.values())]
    xs, ys, turing, unstable = theory(sweep)
    for field, style, label in ((turing, "-", "linear theory: Turing band"),
                                (unstable, "--", "linear theory: time-step bound")):
        finite = np.nan_to_num(field, nan=0.0)
        if 0 < finite.sum() < finite.size and len(xs) > 1 and len(ys) > 1:
            ax.contour(xs, ys, finite, levels=[0.5], colors="black", linewidths=2.0,
                       linestyles=style)
            ax.contour(xs, ys, finite, levels=[0.5], colors="white", linewidths=0.8,
                       linestyles=style)
        handles.append(Line2D([], [], color="black", linestyle=style, linewidth=2.0,
                              label=label))
    _label_axes(ax, sweep)
    ax.set_xlim(-0.5, nx - 0.5)
    ax.set_ylim(-0.5, ny - 0.5)
    ax.set_title(f"classes after {sweep.calls} calls")
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8,
              frameon=False)
    figure.tight_layout()
    return _png(figure)
