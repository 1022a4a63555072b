"""pellix-plot: pictures of the histograms in pellix's files, on matplotlib.

    pellix-plot FILE KEY [--point NAME=V[,NAME=V...]]... [--[no-]reference] [--[no-]ratio] -o OUT.png|.svg|.pdf
    pellix-plot FILE KEY --scan NAME=LO:HI:N [--scan NAME=LO:HI:N] [--bin B] -o OUT

The first form draws the histogram: an EFT histogram once per point,
overlaid with the reference (every coefficient 0), with the fits' errors and,
for several points, a panel of each point's ratio to the reference; a plain
TH1D as it is; a 2-D histogram as a colour map, one panel per point, empty
bins blank. The second draws an EFT histogram's total yield (or that of bin
B; "I,J" in 2-D) against one coefficient, with its error band, or against two
as a map of the yield's ratio to the reference yield.

`histogram_figure` and `scan_figure` return the matplotlib Figure; `main`
writes it. What is drawn otherwise than asked (bins merged because there are
more than a picture shows) is said by a `PlotWarning`.
"""

import argparse
import math
import os
import sys
import warnings

import numpy as np
from matplotlib.colors import Normalize
from matplotlib.figure import Figure
from matplotlib.lines import Line2D
from matplotlib.mathtext import MathTextParser

from pellix import histograms

FORMATS = (".png", ".svg", ".pdf")
REFERENCE = "reference (all 0)"
SM = "SM (all 0)"
# What a bin of pellix's histograms holds: the sum of the fills' weights.
YIELD = "sum of weights"
# More bins than a picture has pixels across are merged (with a warning), and
# scans are bounded, so that memory and time stay those of a picture.
MAX_DRAWN_BINS = 5000       # of a 1-D histogram
MAX_MAP_BINS = 1000         # per axis of a colour map
MAX_SCAN_POINTS = 10000     # of a scan of one coefficient
MAX_GRID_POINTS = 500       # per coefficient of a scan of two
EVALUATION_CELLS = 1 << 22  # points x bins evaluated at once in a scan
LINE_STYLES = ("-", "--", "-.", ":")
_MATHTEXT = MathTextParser("path")


class PlotError(Exception):
    """A mistake in what was asked for, reported as one line."""


class PlotWarning(UserWarning):
    """The picture shows the histogram otherwise than asked (bins merged)."""


def parse_point(text):
    """"NAME=V[,NAME=V...]" as a dict of finite floats."""
    point = {}
    for part in text.split(","):
        name, equals, value = (s.strip() for s in part.partition("="))
        if not equals or not name:
            raise PlotError(f"--point {text!r}: expected NAME=VALUE[,NAME=VALUE...]")
        if name in point:
            raise PlotError(f"--point {text!r}: {name} is given twice")
        try:
            point[name] = float(value)
        except ValueError:
            raise PlotError(f"--point {text!r}: {value!r} is not a number") from None
        if not math.isfinite(point[name]):
            raise PlotError(f"--point {text!r}: {value!r} is not a finite number")
    return point


def parse_scan(text):
    """"NAME=LO:HI:N" as (name, N values from LO to HI)."""
    name, equals, scan_range = (s.strip() for s in text.partition("="))
    parts = scan_range.split(":")
    if not equals or not name or len(parts) != 3:
        raise PlotError(f"--scan {text!r}: expected NAME=LO:HI:N")
    try:
        low, high, count = float(parts[0]), float(parts[1]), int(parts[2])
    except ValueError:
        raise PlotError(f"--scan {text!r}: LO and HI must be numbers and N a whole number") from None
    if not (math.isfinite(low) and math.isfinite(high)):
        raise PlotError(f"--scan {text!r}: LO and HI must be finite numbers")
    if count < 2 or not low < high:
        raise PlotError(f"--scan {text!r}: needs LO < HI and N >= 2")
    if count > MAX_SCAN_POINTS:
        raise PlotError(f"--scan {text!r}: N is at most {MAX_SCAN_POINTS}, more than a picture shows")
    return name, np.linspace(low, high, count)


def root_text(text):
    """A title in ROOT's notation (p_{T}, #eta) as matplotlib text: each word
    with a subscript, superscript or #symbol as mathtext, the rest as it is."""
    words = []
    for word in text.split(" "):
        if any(mark in word for mark in ("_{", "^{", "#")):
            math_word = "$" + word.replace("#", "\\") + "$"
            try:
                _MATHTEXT.parse(math_word)
                word = math_word
            except ValueError:
                pass
        words.append(word)
    return " ".join(words)


def point_label(point):
    return ", ".join(f"{name}={value:g}" for name, value in point.items()) or REFERENCE


def require_coefficients(h, key, names, option):
    for name in names:
        if name not in h.coefficients:
            known = ", ".join(h.coefficients) or "none"
            raise PlotError(f"{option}: {key} has no coefficient {name!r} (its coefficients: {known})")


def require_fits(h, key, option):
    if not h.is_eft:
        raise PlotError(f"{option}: {key} is a {h.kind}, which has no EFT fits")
    if not h.coefficients:
        raise PlotError(f"{option}: {key} has no filled fits")


def evaluate_points(h, points):
    """(values, errors) of h at each point (dicts), one row per point."""
    names = sorted({name for point in points for name in point}) or h.coefficients[:1]
    return h.evaluate({name: np.array([point.get(name, 0.0) for point in points]) for name in names})


def values_at(h, key, points):
    """(values, errors) at each point, one row per point; a histogram whose
    bins have no fits holds the same at every point. Points so far out that
    the fits overflow are refused."""
    if not (h.is_eft and h.coefficients):
        return np.array([h.values] * len(points)), np.array([h.errors] * len(points))
    values, errors = evaluate_points(h, points)
    for point, v, e in zip(points, values, errors):
        if not (np.isfinite(v).all() and np.isfinite(e).all()):
            raise PlotError(f"--point {point_label(point)}: {key} is not finite there: the fits overflow so far out")
    return values, errors


def annotate(ax, title, h, note=""):
    """The title on the left above the plot, the entries in the right corner
    (clear of the legend and the data)."""
    ax.set_title(title, loc="left")
    ax.set_title(f"entries: {h.entries:g}{note}", loc="right", fontsize="medium")


def y_label(h):
    """A 1-D histogram's y-axis title: the file's, or what its bins hold."""
    return root_text(h.ytitle) or YIELD


def merge_bins(key, edges, sums, limit):
    """Per axis, groups of adjacent bins merged into one so that no axis has
    more than `limit`: the new edges, and each array of `sums` (whose last
    axes are the bins) summed over the groups. A PlotWarning says so."""
    factors = [-(-(len(e) - 1) // limit) for e in edges]
    if max(factors) == 1:
        return edges, sums, ""
    counts = " x ".join(str(len(e) - 1) for e in edges)
    groups = " x ".join(map(str, factors))
    warnings.warn(PlotWarning(f"{key} has {counts} bins, more than a picture shows: "
                              f"drawn with {groups} adjacent bins merged into one"), stacklevel=3)
    merged = []
    for a in sums:
        for i, k in enumerate(factors):
            axis = a.ndim - len(edges) + i
            a = np.add.reduceat(a, np.arange(0, a.shape[axis], k), axis=axis)
        merged.append(a)
    return [np.append(e[:-1:k], e[-1]) for e, k in zip(edges, factors)], merged, f"; {groups} bins drawn as one"


def style(index):
    """Colour and line style of the point drawn index-th (0: the first)."""
    return {"color": f"C{index % 10}", "linestyle": LINE_STYLES[index % len(LINE_STYLES)]}


def draw_curve(ax, edges, values, errors, label, offset, curve_style, fill=False, baseline=0.0):
    """A step curve with capped error bars, set `offset` (a fraction of each
    bin's width) off the bin centre so that the bars of overlaid curves stand
    side by side; `fill` shades the area under it."""
    if fill:
        ax.stairs(values, edges, fill=True, color="0.85")
    ax.stairs(values, edges, label=label, baseline=baseline, linewidth=1.5, **curve_style)
    x = 0.5 * (edges[:-1] + edges[1:]) + offset * np.diff(edges)
    ax.errorbar(x, values, yerr=errors, fmt="none", ecolor=curve_style["color"], elinewidth=1, capsize=2.5)


def histogram_figure(h, key, points=(), reference=True, ratio=None):
    """The histogram: per point for an EFT one (overlaid in 1-D with the
    reference when `reference`, and a panel of the ratios to the reference
    when `ratio`, by default for several points; one map per point in 2-D),
    as it is otherwise."""
    points = list(points)
    if points:
        require_fits(h, key, "--point")
        require_coefficients(h, key, {name for point in points for name in point}, "--point")
    if h.dimension == 2:
        if ratio:
            raise PlotError(f"--ratio: {key} is 2-D; its points are drawn as maps side by side")
        return map_figure(h, key, points)
    if ratio and not points:
        raise PlotError("--ratio: there is no --point to compare with the reference")
    if not h.is_eft:
        fig = Figure(figsize=(7, 5), layout="constrained")
        ax = fig.subplots()
        (edges,), (values, variances), note = merge_bins(key, [h.edges], [h.values, h.errors ** 2], MAX_DRAWN_BINS)
        draw_curve(ax, edges, values, np.sqrt(variances), None, 0.0, {"color": "C0", "linestyle": "-"})
        ax.set_xlabel(root_text(h.xtitle))
        ax.set_ylabel(y_label(h))
        annotate(ax, root_text(h.title) or key, h, note)
        return fig
    if ratio is None:
        ratio = len(points) >= 2
    values, errors = values_at(h, key, [{}] + points)
    (edges,), (values, variances), note = merge_bins(key, [h.edges], [values, errors ** 2], MAX_DRAWN_BINS)
    errors = np.sqrt(variances)
    curves = [(0, REFERENCE, {"color": "black", "linestyle": "-"})] if reference or not points else []
    curves += [(i + 1, point_label(p), style(i)) for i, p in enumerate(points)]
    offsets = (np.arange(len(curves)) - (len(curves) - 1) / 2) * 0.6 / len(curves)

    fig = Figure(figsize=(7, 6.5 if ratio else 5), layout="constrained")
    if ratio:
        ax, ratio_ax = fig.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": (3, 1)})
    else:
        ax = fig.subplots()
    for (row, label, curve_style), offset in zip(curves, offsets):
        draw_curve(ax, edges, values[row], errors[row], label, offset, curve_style, fill=row == 0)
    ax.legend(loc="best")
    ax.set_ylabel(y_label(h))
    annotate(ax, root_text(h.title) or key, h, note)
    if ratio:
        draw_ratios(ratio_ax, edges, values, errors, [c for c in curves if c[0] != 0],
                    [o for c, o in zip(curves, offsets) if c[0] != 0])
        ax.tick_params(labelbottom=False)
        ax = ratio_ax
    ax.set_xlabel(root_text(h.xtitle))
    return fig


def draw_ratios(ax, edges, values, errors, curves, offsets):
    """Each point's ratio to the reference (row 0), with the point's errors
    scaled alike, around the reference's own relative error; bins where the
    reference is 0 have no ratio and stay empty."""
    reference = values[0]
    scale = np.divide(1.0, reference, out=np.full_like(reference, np.nan), where=reference != 0)
    band = np.nan_to_num(errors[0] * scale)
    ax.stairs(1 + band, edges, baseline=1 - band, fill=True, color="0.85")
    ax.axhline(1.0, color="black", linewidth=1)
    ratios = [values[row] * scale for row, _, _ in curves]
    for ratio, (row, label, curve_style), offset in zip(ratios, curves, offsets):
        draw_curve(ax, edges, ratio, errors[row] * scale, label, offset, curve_style, baseline=None)
    # The range of the ratios themselves: the error bars of a bin with a few
    # events would otherwise squeeze them all onto the line at 1.
    shown = np.concatenate([1 + band, 1 - band] + ratios)
    shown = shown[np.isfinite(shown)]
    low, high = shown.min(), shown.max()
    pad = 0.1 * (high - low) or 0.05
    ax.set_ylim(low - pad, high + pad)
    ax.set_ylabel("ratio to reference")


def map_figure(h, key, points):
    """A 2-D histogram as a colour map, for an EFT one one panel per point
    (the reference without points) on one colour scale; bins without entries
    are blank."""
    if h.is_eft and h.coefficients:
        shown = points or [{}]
        values = values_at(h, key, shown)[0]
        labels = [point_label(p) for p in shown]
    else:
        values, labels = np.array([h.values]), [None]
    filled = ((h.values != 0) | (h.errors != 0)).astype(int)
    (xedges, yedges), (values, filled), note = merge_bins(key, [h.xedges, h.yedges], [values, filled],
                                                          MAX_MAP_BINS)
    empty = filled == 0
    shown_values = values[:, ~empty]
    norm = Normalize(shown_values.min(), shown_values.max()) if shown_values.size else Normalize()

    columns = min(len(values), 3)
    rows = -(-len(values) // columns)
    fig = Figure(figsize=(7, 5) if len(values) == 1 else (4 * columns + 1.5, 3.5 * rows + 0.7),
                 layout="constrained")
    axes = fig.subplots(rows, columns, squeeze=False).ravel()
    for ax in axes[len(values):]:
        fig.delaxes(ax)
    axes = axes[:len(values)]
    for ax, v, label in zip(axes, values, labels):
        mesh = ax.pcolormesh(xedges, yedges, np.ma.masked_array(v, empty).T, norm=norm)
        ax.set_xlabel(root_text(h.xtitle))
        ax.set_ylabel(root_text(h.ytitle))
        if len(values) > 1:
            ax.set_title(label)
    colour_label = YIELD if len(values) > 1 or labels[0] is None else f"{YIELD} at {labels[0]}"
    fig.colorbar(mesh, ax=list(axes), label=colour_label)
    title = root_text(h.title) or key
    if len(values) == 1:
        annotate(axes[0], title, h, note)
    else:
        fig.suptitle(f"{title}    (entries: {h.entries:g}{note})")
    return fig


def bin_selector(h, key, text):
    """Indices of bin text ("B" in 1-D, "I,J" in 2-D) in a value array's
    row; None (all bins) when text is None."""
    if text is None:
        return None
    shape = h.values.shape
    try:
        numbers = tuple(int(part) for part in text.split(","))
    except ValueError:
        numbers = ()
    if len(numbers) != len(shape) or not all(1 <= n <= size for n, size in zip(numbers, shape)):
        form = "B" if len(shape) == 1 else "I,J"
        raise PlotError(f"--bin {text!r}: {key} has bins {form} from 1 to {','.join(map(str, shape))}")
    return tuple(n - 1 for n in numbers)


def axis_range_words(title, edges, index, name_it):
    """"175–200 GeV" for bin `index` of an axis titled "p_{T} [GeV]"
    ("$p_{T}$ 175–200 GeV" when name_it)."""
    text, _, unit = title.rstrip().rpartition("[")
    if unit.endswith("]") and text.strip():
        variable, unit = text.strip(), " " + unit[:-1]
    else:
        variable, unit = title.strip(), ""
    words = f"{edges[index]:g}\u2013{edges[index + 1]:g}{unit}"
    return f"{root_text(variable)} {words}" if name_it and variable else words


def scanned_quantity(h, bin_text, selected):
    """"yield", or "yield of bin 8 (175–200 GeV)"."""
    if selected is None:
        return "yield"
    if h.dimension == 1:
        where = axis_range_words(h.xtitle, h.edges, selected[0], False)
    else:
        where = ", ".join(axis_range_words(title or axis, edges, i, True) for title, axis, edges, i in
                          [(h.xtitle, "x", h.xedges, selected[0]), (h.ytitle, "y", h.yedges, selected[1])])
    return f"yield of bin {bin_text} ({where})"


def yields(values, errors, selected):
    """The yield of the selected bins (all when None) at each point, and its
    error: bins hold different events, so their variances add."""
    n = values.shape[0]
    if selected is not None:
        values, errors = values[(slice(None),) + selected], errors[(slice(None),) + selected]
    return values.reshape(n, -1).sum(axis=1), np.sqrt((errors ** 2).reshape(n, -1).sum(axis=1))


def scan_yields(h, key, grid, selected):
    """(yield, error) at every point of grid (names to arrays of one length),
    a few points at a time so that the bins' values never fill the memory."""
    count = len(next(iter(grid.values())))
    step = max(1, EVALUATION_CELLS // max(1, h.values.size))
    parts = [yields(*h.evaluate({name: xs[i:i + step] for name, xs in grid.items()}), selected)
             for i in range(0, count, step)]
    total, error = (np.concatenate(p) for p in zip(*parts))
    bad = np.flatnonzero(~(np.isfinite(total) & np.isfinite(error)))
    if bad.size:
        at = ", ".join(f"{name}={xs[bad[0]]:g}" for name, xs in grid.items())
        raise PlotError(f"--scan: the yield of {key} is not finite at {at}: the fits overflow so far out")
    return total, error


def scan_figure(h, key, scans, bin_text=None):
    """The yield against one scanned coefficient, or its ratio to the
    reference against two."""
    require_fits(h, key, "--scan")
    names = [name for name, _ in scans]
    require_coefficients(h, key, names, "--scan")
    if len(set(names)) != len(names):
        raise PlotError(f"--scan: {names[0]} is scanned twice")
    if len(scans) > 2:
        raise PlotError("--scan: at most two coefficients at once")
    bound = MAX_SCAN_POINTS if len(scans) == 1 else MAX_GRID_POINTS
    for name, xs in scans:
        if len(xs) > bound:
            raise PlotError(f"--scan {name}: {len(xs)} values, but a scan of {len(scans)} coefficient(s) "
                            f"takes at most {bound} per coefficient")
    selected = bin_selector(h, key, bin_text)
    what = scanned_quantity(h, bin_text, selected)
    fig = Figure(figsize=(7, 5), layout="constrained")
    ax = fig.subplots()
    if len(scans) == 1:
        name, xs = scans[0]
        xs = np.asarray(xs, dtype=float)
        total, error = scan_yields(h, key, {name: xs}, selected)
        ax.plot(xs, total, color="C0", label="yield")
        ax.fill_between(xs, total - error, total + error, color="C0", alpha=0.3, label="fit error")
        if xs.min() <= 0 <= xs.max():
            at_sm, _ = scan_yields(h, key, {name: np.zeros(1)}, selected)
            ax.plot([0.0], at_sm, linestyle="none", marker="*", markersize=12, color="black", label=SM)
        ax.set_xlabel(name)
        ax.set_ylabel(YIELD)
        ax.legend(loc="best")
    else:
        (xname, xs), (yname, ys) = ((name, np.asarray(v, dtype=float)) for name, v in scans)
        grid_x, grid_y = np.meshgrid(xs, ys, indexing="ij")
        total, _ = scan_yields(h, key, {xname: grid_x.ravel(), yname: grid_y.ravel()}, selected)
        reference, _ = scan_yields(h, key, {xname: np.zeros(1)}, selected)
        if reference[0] == 0:
            raise PlotError(f"--scan: the reference {what} of {key} is 0, so there is no ratio to it")
        ratio = (total / reference[0]).reshape(len(xs), len(ys))
        low, high = ratio.min(), ratio.max()
        # White at the reference, as far from 1 in colour as in value either way.
        spread = max(abs(low - 1), abs(high - 1)) or 1.0
        mesh = ax.pcolormesh(xs, ys, ratio.T, shading="nearest", cmap="RdBu_r",
                             norm=Normalize(1 - spread, 1 + spread))
        fig.colorbar(mesh, ax=ax, label=f"{what} / reference {what}")
        handles = []
        if low < 1 < high:
            ax.contour(xs, ys, ratio.T, levels=[1.0], colors="black", linestyles="--", linewidths=1)
            handles.append(Line2D([], [], color="black", linestyle="--", label="ratio 1"))
        if xs.min() <= 0 <= xs.max() and ys.min() <= 0 <= ys.max():
            handles += ax.plot([0.0], [0.0], linestyle="none", marker="*", markersize=14, color="black",
                               markeredgecolor="white", label=SM)
        if handles:
            ax.legend(handles=handles, loc="best")
        ax.set_xlabel(xname)
        ax.set_ylabel(yname)
    # The scan's own title: what is drawn against what, under the histogram
    # it comes from (the entries with it: the title is long).
    ax.set_title(f"{root_text(h.title) or key}  (entries: {h.entries:g})\n{what} against {' and '.join(names)}",
                 loc="left")
    return fig


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(2, f"{self.prog}: {message}\n")


def _parser():
    parser = _Parser(prog="pellix-plot", description="Draws a histogram of a pellix file, or scans an EFT "
                     "histogram's yield in Wilson-coefficient space.")
    parser.add_argument("file", help="the ROOT file")
    parser.add_argument("key", help="the histogram's path in the file (eft/higgsPt)")
    parser.add_argument("--point", action="append", default=[], metavar="NAME=V[,NAME=V...]",
                        help="a point of an EFT histogram to draw (repeatable; default: the reference); "
                        "a 2-D histogram gets one map per point")
    parser.add_argument("--reference", action=argparse.BooleanOptionalAction, default=True,
                        help="overlay the reference (every coefficient 0) on the points of a 1-D histogram "
                        "(default: yes)")
    parser.add_argument("--ratio", action=argparse.BooleanOptionalAction, default=None,
                        help="add a panel of each point's ratio to the reference (default: for two points or more)")
    parser.add_argument("--scan", action="append", default=[], metavar="NAME=LO:HI:N",
                        help=f"scan a coefficient over N values from LO to HI (once or twice; N at most "
                        f"{MAX_SCAN_POINTS}, {MAX_GRID_POINTS} each for two)")
    parser.add_argument("--bin", metavar="B", help="scan the yield of bin B (1 ... nbins; I,J in 2-D) only")
    parser.add_argument("-o", "--output", required=True, metavar="OUT", help="the picture: .png, .svg or .pdf")
    return parser


def _message(error):
    """One line for an exception of pellix.histograms (KeyError quotes its text)."""
    return str(error.args[0]) if isinstance(error, KeyError) and error.args else str(error)


def _figure(args):
    """The figure the command line asks for."""
    if os.path.splitext(args.output)[1].lower() not in FORMATS:
        raise PlotError(f"-o {args.output}: the picture's name must end in {', '.join(FORMATS)}")
    if args.scan and args.point:
        raise PlotError("--point and --scan do not go together")
    if args.scan and (args.ratio is not None or not args.reference):
        raise PlotError("--ratio and --no-reference go with --point, not with --scan")
    if args.bin is not None and not args.scan:
        raise PlotError("--bin goes with --scan")
    points = [parse_point(text) for text in args.point]
    scans = [parse_scan(text) for text in args.scan]
    h = histograms.read(args.file, args.key)
    if scans:
        return scan_figure(h, args.key, scans, args.bin)
    return histogram_figure(h, args.key, points, args.reference, args.ratio)


def _draw(args):
    """Writes the picture; the exit status."""
    try:
        fig = _figure(args)
    except PlotError as e:
        print(f"pellix-plot: {e}", file=sys.stderr)
        return 1
    except (OSError, KeyError, ValueError) as e:
        print(f"pellix-plot: {_message(e)}", file=sys.stderr)
        return 1
    except MemoryError:
        print(f"pellix-plot: {args.file}: {args.key}: not enough memory to draw it", file=sys.stderr)
        return 1
    try:
        fig.savefig(args.output)
    except OSError as e:
        print(f"pellix-plot: cannot write {args.output}: {e.strerror or e}", file=sys.stderr)
        return 1
    except MemoryError:
        print(f"pellix-plot: {args.file}: {args.key}: not enough memory to write {args.output}", file=sys.stderr)
        return 1
    return 0


def main(argv=None):
    args = _parser().parse_args(argv)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", PlotWarning)
        status = _draw(args)
    if status == 0:
        for warning in caught:
            if issubclass(warning.category, PlotWarning):
                print(f"pellix-plot: warning: {warning.message}", file=sys.stderr)
    return status
