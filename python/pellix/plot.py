"""pellix-plot: pictures of the histograms in pellix's files, on matplotlib.

    pellix-plot FILE KEY [--point NAME=V[,NAME=V...]]... -o OUT.png|.svg|.pdf
    pellix-plot FILE KEY --scan NAME=LO:HI:N [--scan NAME=LO:HI:N] [--bin B] -o OUT

The first form draws the histogram: an EFT histogram once per point,
overlaid, with the fits' errors (the reference, every coefficient 0, when no
point is given); a plain TH1D as it is; a 2-D histogram as a colour map at
the first point. The second draws an EFT histogram's total yield (or that of
bin B; "I,J" in 2-D) against one coefficient, with its error band, or
against two as a map of the yield's ratio to the reference yield.

`histogram_figure` and `scan_figure` return the matplotlib Figure; `main`
writes it.
"""

import argparse
import os
import sys

import numpy as np
from matplotlib.figure import Figure
from matplotlib.mathtext import MathTextParser

from pellix import histograms

FORMATS = (".png", ".svg", ".pdf")
REFERENCE = "reference (all 0)"
_MATHTEXT = MathTextParser("path")


class PlotError(Exception):
    """A mistake in what was asked for, reported as one line."""


def parse_point(text):
    """"NAME=V[,NAME=V...]" as a dict of floats."""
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
    if count < 2 or not low < high:
        raise PlotError(f"--scan {text!r}: needs LO < HI and N >= 2")
    return name, np.linspace(low, high, count)


def root_text(text):
    """A title in ROOT's notation (p_{T}, #eta) as matplotlib text: each word
    with a subscript, superscript or #symbol as mathtext, the rest as it is."""
    words = []
    for word in text.split(" "):
        if any(mark in word for mark in ("_{", "^{", "#")):
            math = "$" + word.replace("#", "\\") + "$"
            try:
                _MATHTEXT.parse(math)
                word = math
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


def annotate(ax, h, key):
    """The title on the left above the plot, the entries in the right corner
    (clear of the legend and the data)."""
    ax.set_title(root_text(h.title) or key, loc="left")
    ax.set_title(f"entries: {h.entries:g}", loc="right", fontsize="medium")


def draw_steps(ax, edges, values, errors, label):
    steps = ax.stairs(values, edges, label=label)
    centres = 0.5 * (edges[:-1] + edges[1:])
    ax.errorbar(centres, values, yerr=errors, fmt="none", ecolor=steps.get_edgecolor())


def histogram_figure(h, key, points=()):
    """The histogram: per point for an EFT one, as it is otherwise."""
    points = list(points)
    if points:
        require_fits(h, key, "--point")
        require_coefficients(h, key, {name for point in points for name in point}, "--point")
    fig = Figure(figsize=(7, 5), layout="constrained")
    ax = fig.subplots()
    if h.dimension == 2:
        draw_map(fig, ax, h, points[:1])
    elif h.is_eft:
        points = points or [{}]
        values, errors = evaluate_points(h, points) if h.coefficients else ([h.values], [h.errors])
        for point, v, e in zip(points, values, errors):
            draw_steps(ax, h.edges, v, e, point_label(point))
        ax.legend(loc="best")
    else:
        draw_steps(ax, h.edges, h.values, h.errors, None)
    ax.set_xlabel(root_text(h.xtitle))
    ax.set_ylabel(root_text(h.ytitle))
    annotate(ax, h, key)
    return fig


def draw_map(fig, ax, h, points):
    if h.is_eft and h.coefficients:
        point = points[0] if points else {}
        values = evaluate_points(h, [point])[0][0]
        label = f"yield at {point_label(point)}"
    else:
        values, label = h.values, "content"
    mesh = ax.pcolormesh(h.xedges, h.yedges, values.T)
    fig.colorbar(mesh, ax=ax, label=label)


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


def yields(values, errors, selected):
    """The yield of the selected bins (all when None) at each point, and its
    error: bins hold different events, so their variances add."""
    n = values.shape[0]
    if selected is not None:
        values, errors = values[(slice(None),) + selected], errors[(slice(None),) + selected]
    return values.reshape(n, -1).sum(axis=1), np.sqrt((errors ** 2).reshape(n, -1).sum(axis=1))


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
    selected = bin_selector(h, key, bin_text)
    what = "yield" if bin_text is None else f"yield of bin {bin_text}"
    fig = Figure(figsize=(7, 5), layout="constrained")
    ax = fig.subplots()
    if len(scans) == 1:
        name, xs = scans[0]
        total, error = yields(*h.evaluate({name: xs}), selected)
        ax.plot(xs, total, label=what)
        ax.fill_between(xs, total - error, total + error, alpha=0.3, label="fit error")
        ax.set_xlabel(name)
        ax.set_ylabel(what)
        ax.legend(loc="upper left")
    else:
        (xname, xs), (yname, ys) = scans
        grid_x, grid_y = np.meshgrid(xs, ys, indexing="ij")
        total, _ = yields(*h.evaluate({xname: grid_x.ravel(), yname: grid_y.ravel()}), selected)
        reference, _ = yields(*h.evaluate({xname: [0.0]}), selected)
        if reference[0] == 0:
            raise PlotError(f"--scan: the reference {what} of {key} is 0, so there is no ratio to it")
        ratio = (total / reference[0]).reshape(len(xs), len(ys))
        mesh = ax.pcolormesh(xs, ys, ratio.T, shading="nearest")
        fig.colorbar(mesh, ax=ax, label=f"{what} / reference {what}")
        ax.set_xlabel(xname)
        ax.set_ylabel(yname)
    annotate(ax, h, key)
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
                        help="a point of an EFT histogram to draw (repeatable; default: the reference)")
    parser.add_argument("--scan", action="append", default=[], metavar="NAME=LO:HI:N",
                        help="scan a coefficient over N values from LO to HI (once or twice)")
    parser.add_argument("--bin", metavar="B", help="scan the yield of bin B (1 ... nbins; I,J in 2-D) only")
    parser.add_argument("-o", "--output", required=True, metavar="OUT", help="the picture: .png, .svg or .pdf")
    return parser


def _message(error):
    """One line for an exception of pellix.histograms (KeyError quotes its text)."""
    return str(error.args[0]) if isinstance(error, KeyError) and error.args else str(error)


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        if os.path.splitext(args.output)[1].lower() not in FORMATS:
            raise PlotError(f"-o {args.output}: the picture's name must end in {', '.join(FORMATS)}")
        if args.scan and args.point:
            raise PlotError("--point and --scan do not go together")
        if args.bin is not None and not args.scan:
            raise PlotError("--bin goes with --scan")
        points = [parse_point(text) for text in args.point]
        scans = [parse_scan(text) for text in args.scan]
        h = histograms.read(args.file, args.key)
        if scans:
            fig = scan_figure(h, args.key, scans, args.bin)
        else:
            fig = histogram_figure(h, args.key, points)
    except PlotError as e:
        print(f"pellix-plot: {e}", file=sys.stderr)
        return 1
    except (OSError, KeyError, ValueError) as e:
        print(f"pellix-plot: {_message(e)}", file=sys.stderr)
        return 1
    try:
        fig.savefig(args.output)
    except OSError as e:
        print(f"pellix-plot: cannot write {args.output}: {e.strerror or e}", file=sys.stderr)
        return 1
    return 0
