"""pellix-plot: the figures hold the histogram's numbers (read back from
matplotlib's objects), and the command reports mistakes in one line."""

import contextlib
import io
import os
import subprocess
import unittest
from types import SimpleNamespace
from unittest import mock

import numpy as np
from matplotlib.collections import PolyCollection, QuadMesh
from matplotlib.container import ErrorbarContainer
from matplotlib.patches import StepPatch

from pellix import histograms, plot
from test_histograms import TestFileCase


def steps_of(ax):
    """The step curves (the shading under the reference left out)."""
    return [p for p in ax.patches if isinstance(p, StepPatch) and not p.get_fill()]


def error_bars_of(ax):
    """(x, low, high) of every error bar, per errorbar call."""
    bars = []
    for container in ax.containers:
        if isinstance(container, ErrorbarContainer):
            segments = container.lines[2][0].get_segments()
            # A bar at a value of nan is not drawn: nan here.
            bars.append(np.array([(s[0][0], s[0][1], s[1][1]) if len(s) else (np.nan,) * 3 for s in segments]))
    return bars


def caps_of(ax):
    """The cap markers of every errorbar call."""
    return [c.lines[1] for c in ax.containers if isinstance(c, ErrorbarContainer)]


def mesh_of(ax):
    (mesh,) = [c for c in ax.collections if isinstance(c, QuadMesh)]
    return mesh


def legend_of(ax):
    return [t.get_text() for t in ax.get_legend().get_texts()]


def stand_in(values, edges, ytitle=""):
    """A plain TH1D as pellix.histograms gives it, for sizes the test file
    does not hold."""
    values = np.asarray(values, dtype=float)
    return SimpleNamespace(kind="TH1D", is_eft=False, dimension=1, title="many bins", xtitle="x", ytitle=ytitle,
                           entries=float(values.size), edges=np.asarray(edges, dtype=float), values=values,
                           errors=np.sqrt(np.abs(values)))


class FigureTest(TestFileCase):
    def read(self, key):
        return histograms.read(self.path, key)

    def test_points_overlaid_on_the_reference_with_their_ratios(self):
        h = self.read("eft/higgsPt")
        points = [{"cHW": 1.0}, {"cHW": 0.5, "cHB": -1.0}]
        fig = plot.histogram_figure(h, "eft/higgsPt", points)
        ax, ratio_ax = fig.axes
        values, errors = h.evaluate({"cHW": [0.0, 1.0, 0.5], "cHB": [0.0, 0.0, -1.0]})
        steps, bars = steps_of(ax), error_bars_of(ax)
        self.assertEqual((len(steps), len(bars)), (3, 3))  # the reference, then each point
        edges = h.edges
        for i in range(3):
            np.testing.assert_array_equal(steps[i].get_data().values, values[i])
            np.testing.assert_array_equal(steps[i].get_data().edges, edges)
            np.testing.assert_allclose(bars[i][:, 1:], np.column_stack([values[i] - errors[i],
                                                                        values[i] + errors[i]]), rtol=1e-12)
            self.assertTrue(((bars[i][:, 0] > edges[:-1]) & (bars[i][:, 0] < edges[1:])).all())
        # The bars of one bin stand side by side, each with its caps, and
        # the curves differ in colour and in line style.
        for j in range(len(edges) - 1):
            self.assertEqual(len({bars[i][j, 0] for i in range(3)}), 3)
        self.assertTrue(all(len(caps) == 2 for caps in caps_of(ax)))
        self.assertEqual(len({tuple(s.get_edgecolor()) for s in steps}), 3)
        self.assertEqual(len({s.get_linestyle() for s in steps[1:]}), 2)
        self.assertEqual(legend_of(ax), [plot.REFERENCE, "cHW=1", "cHW=0.5, cHB=-1"])
        self.assertEqual((ax.get_ylabel(), ax.get_title(loc="left")), ("events", "Higgs $p_{T}$"))
        self.assertEqual(ax.get_title(loc="right"), f"entries: {h.entries:g}")

        # The ratio panel: each point over the reference, none where the
        # reference is 0 (bin 2).
        ratio_steps = steps_of(ratio_ax)
        self.assertEqual(len(ratio_steps), 2)
        with np.errstate(divide="ignore", invalid="ignore"):
            for step, v, e, bar in zip(ratio_steps, values[1:], errors[1:], error_bars_of(ratio_ax)):
                np.testing.assert_allclose(step.get_data().values, np.where(values[0] != 0, v / values[0], np.nan),
                                           rtol=1e-12)
                np.testing.assert_allclose(bar[:, 2] - bar[:, 1], np.where(values[0] != 0, 2 * e / values[0], np.nan),
                                           rtol=1e-12)
        self.assertTrue(np.isnan(ratio_steps[0].get_data().values[1]))
        ratios = np.concatenate([step.get_data().values for step in ratio_steps])
        low, high = ratio_ax.get_ylim()
        self.assertTrue(low < np.nanmin(ratios) and np.nanmax(ratios) < high, (low, high))
        self.assertEqual((ratio_ax.get_xlabel(), ratio_ax.get_ylabel()), ("$p_{T}(H)$ [GeV]", "ratio to reference"))

    def test_reference_and_ratio_panel_on_request(self):
        h = self.read("eft/higgsPt")
        one, two = [{"cHW": 1.0}], [{"cHW": 1.0}, {"cHB": 2.0}]
        cases = [  # points, reference, ratio -> panels, legend
            ([], True, None, 1, [plot.REFERENCE]),
            (one, True, None, 1, [plot.REFERENCE, "cHW=1"]),
            (one, True, True, 2, [plot.REFERENCE, "cHW=1"]),
            (two, True, False, 1, [plot.REFERENCE, "cHW=1", "cHB=2"]),
            (two, False, None, 2, ["cHW=1", "cHB=2"]),
        ]
        reference = h.evaluate({"cHW": [0.0]})[0][0]
        for points, with_reference, ratio, panels, legend in cases:
            with self.subTest(points=points, reference=with_reference, ratio=ratio):
                fig = plot.histogram_figure(h, "eft/higgsPt", points, with_reference, ratio)
                self.assertEqual(len(fig.axes), panels)
                self.assertEqual(legend_of(fig.axes[0]), legend)
                if with_reference or not points:
                    np.testing.assert_array_equal(steps_of(fig.axes[0])[0].get_data().values, reference)
                self.assertEqual(fig.axes[-1].get_xlabel(), "$p_{T}(H)$ [GeV]")

    def test_plain_histogram_drawn_as_it_is(self):
        h = self.read("plain")
        ax = plot.histogram_figure(h, "plain").axes[0]
        (step,) = steps_of(ax)
        np.testing.assert_array_equal(step.get_data().values, h.values)
        (bars,) = error_bars_of(ax)
        np.testing.assert_allclose(bars[:, 2] - bars[:, 1], 2 * h.errors)
        self.assertIsNone(ax.get_legend())
        self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("m [GeV]", "events"))
        # Without a y-axis title in the file, the axis says what a bin holds.
        ax = plot.histogram_figure(stand_in([1, 2], [0, 1, 2]), "h").axes[0]
        self.assertEqual(ax.get_ylabel(), "sum of weights")

    def test_more_bins_than_a_picture_shows_are_merged_with_a_warning(self):
        h = stand_in(np.arange(10), np.linspace(0, 10, 11))
        with mock.patch.object(plot, "MAX_DRAWN_BINS", 4), self.assertWarns(plot.PlotWarning) as caught:
            ax = plot.histogram_figure(h, "many").axes[0]
        self.assertIn("many has 10 bins", str(caught.warning))
        self.assertIn("3 adjacent bins merged", str(caught.warning))
        (step,) = steps_of(ax)
        np.testing.assert_array_equal(step.get_data().edges, [0, 3, 6, 9, 10])
        np.testing.assert_array_equal(step.get_data().values, [3, 12, 21, 9])
        (bars,) = error_bars_of(ax)
        np.testing.assert_allclose(bars[:, 2] - bars[:, 1], 2 * np.sqrt([3, 12, 21, 9]))
        self.assertIn("3 bins drawn as one", ax.get_title(loc="right"))

        m = self.read("eft/higgsPtVsHT")  # 3 x 4 bins, merged 2 x 2
        with mock.patch.object(plot, "MAX_MAP_BINS", 2), self.assertWarns(plot.PlotWarning):
            fig = plot.histogram_figure(m, "eft/higgsPtVsHT", [{"cHW": 1.0}])
        at_point = m.evaluate({"cHW": [1.0]})[0][0]
        blocks = np.add.reduceat(np.add.reduceat(at_point, [0, 2], axis=0), [0, 2], axis=1)
        np.testing.assert_allclose(mesh_of(fig.axes[0]).get_array().reshape(2, 2), blocks.T, rtol=1e-12)

    def test_maps_one_panel_per_point_with_empty_bins_blank(self):
        h = self.read("eft/higgsPtVsHT")
        points = [{"cHB": 2.0}, {"cHW": 1.0}]
        fig = plot.histogram_figure(h, "eft/higgsPtVsHT", points)
        self.assertEqual(len(fig.axes), 3)  # two panels and their colour bar
        meshes = [mesh_of(ax) for ax in fig.axes[:2]]
        at_points = h.evaluate({"cHB": [2.0, 0.0], "cHW": [0.0, 1.0]})[0]
        empty = (h.values == 0) & (h.errors == 0)
        self.assertTrue(empty.any() and not empty.all())
        for mesh, at_point in zip(meshes, at_points):
            drawn = mesh.get_array().reshape(at_point.T.shape)
            np.testing.assert_array_equal(np.ma.getmaskarray(drawn), empty.T)
            np.testing.assert_array_equal(drawn.compressed(), at_point.T[~empty.T])
        self.assertEqual(len({mesh.get_clim() for mesh in meshes}), 1)  # one colour scale
        self.assertEqual([ax.get_title() for ax in fig.axes[:2]], ["cHB=2", "cHW=1"])
        self.assertEqual((fig.axes[0].get_xlabel(), fig.axes[0].get_ylabel()), ("$p_{T}(H)$ [GeV]", "$H_{T}$ [GeV]"))
        self.assertEqual(fig.axes[2].get_ylabel(), "sum of weights")  # the colour bar

        fig = plot.histogram_figure(h, "eft/higgsPtVsHT", points[:1])
        self.assertEqual(fig.axes[1].get_ylabel(), "sum of weights at cHB=2")

        plain = self.read("plain2d")
        fig = plot.histogram_figure(plain, "plain2d")
        drawn = mesh_of(fig.axes[0]).get_array().reshape(plain.values.T.shape)
        np.testing.assert_array_equal(drawn.filled(0), plain.values.T)
        np.testing.assert_array_equal(np.ma.getmaskarray(drawn), (plain.values == 0).T)
        self.assertEqual((fig.axes[0].get_xlabel(), fig.axes[0].get_ylabel()), ("x", "y"))
        self.assertEqual(fig.axes[1].get_ylabel(), "sum of weights")

    def test_scan_of_the_total_yield_and_of_one_bin(self):
        h = self.read("eft/higgsPt")
        xs = np.linspace(-2, 2, 9)
        values, errors = h.evaluate({"cHB": xs})
        cases = [(None, values.sum(axis=1), np.sqrt((errors ** 2).sum(axis=1)), "yield against cHB"),
                 ("3", values[:, 2], errors[:, 2], "yield of bin 3 (100\u2013150 GeV) against cHB")]
        for bin_text, total, error, what in cases:
            with self.subTest(bin=bin_text):
                ax = plot.scan_figure(h, "eft/higgsPt", [("cHB", xs)], bin_text).axes[0]
                curve, sm = ax.lines
                np.testing.assert_allclose(curve.get_xydata(), np.column_stack([xs, total]), rtol=1e-12)
                np.testing.assert_allclose(sm.get_xydata(), [[0.0, total[4]]], rtol=1e-12)  # xs[4] = 0
                (band,) = [c for c in ax.collections if isinstance(c, PolyCollection)]
                vertices = band.get_paths()[0].vertices
                for x, low, high in zip(xs, total - error, total + error):
                    for y in (low, high):
                        self.assertTrue(np.isclose(vertices, [x, y], rtol=1e-12).all(axis=1).any(), (x, y))
                self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("cHB", "sum of weights"))
                self.assertEqual(ax.get_title(loc="left"), f"Higgs $p_{{T}}$  (entries: {h.entries:g})\n{what}")
                self.assertEqual(legend_of(ax), ["yield", "fit error", plot.SM])
        # Without 0 in the range, there is no SM to mark.
        ax = plot.scan_figure(h, "eft/higgsPt", [("cHB", np.linspace(1, 2, 3))]).axes[0]
        self.assertEqual(len(ax.lines), 1)

    def test_a_bin_of_a_map_is_named_by_its_edges(self):
        h = self.read("eft/higgsPtVsHT")
        ax = plot.scan_figure(h, "eft/higgsPtVsHT", [("cHW", [0.0, 1.0])], "2,3").axes[0]
        self.assertTrue(ax.get_title(loc="left").endswith(
            "yield of bin 2,3 ($p_{T}(H)$ 100\u2013200 GeV, $H_{T}$ 400\u2013600 GeV) against cHW"))

    def test_two_scans_map_the_ratio_to_the_reference(self):
        h = self.read("eft/higgsPtVsHT")
        xs, ys = np.linspace(-1, 1, 21), np.linspace(-1, 3, 21)
        fig = plot.scan_figure(h, "eft/higgsPtVsHT", [("cHW", xs), ("cHB", ys)])
        ax = fig.axes[0]
        gx, gy = np.meshgrid(xs, ys, indexing="ij")
        reference = h.evaluate({"cHW": [0.0]})[0].sum()

        def ratio_at(x, y):
            return h.evaluate({"cHW": np.asarray(x), "cHB": np.asarray(y)})[0].sum(axis=(1, 2)) / reference

        ratio = ratio_at(gx.ravel(), gy.ravel()).reshape(21, 21)
        mesh = mesh_of(ax)
        np.testing.assert_allclose(mesh.get_array().reshape(21, 21), ratio.T, rtol=1e-12)
        low, high = mesh.get_clim()
        self.assertAlmostEqual(low + high, 2.0)  # the colours centred on 1
        self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("cHW", "cHB"))
        self.assertEqual(fig.axes[1].get_ylabel(), "yield / reference yield")
        self.assertTrue(ax.get_title(loc="left").endswith("yield against cHW and cHB"))
        # The SM marked, and the line where the yield is the SM's.
        self.assertEqual(legend_of(ax), ["ratio 1", plot.SM])
        np.testing.assert_array_equal(ax.lines[0].get_xydata(), [[0.0, 0.0]])
        (contour,) = [c for c in ax.collections if not isinstance(c, QuadMesh)]
        vertices = np.concatenate([path.vertices for path in contour.get_paths()])
        self.assertGreater(len(vertices), 10)
        np.testing.assert_allclose(ratio_at(*vertices.T), 1.0, atol=2e-3)

    def test_what_cannot_be_drawn(self):
        higgs_pt, a_map = self.read("eft/higgsPt"), self.read("eft/higgsPtVsHT")
        cases = [
            (lambda: plot.histogram_figure(self.read("plain"), "plain", [{"cHW": 1.0}]), "no EFT fits"),
            (lambda: plot.histogram_figure(higgs_pt, "eft/higgsPt", [{"cXX": 1.0}]), "'cXX'"),
            (lambda: plot.histogram_figure(higgs_pt, "eft/higgsPt", [{"cHW": 1e300}]), "not finite"),
            (lambda: plot.histogram_figure(higgs_pt, "eft/higgsPt", ratio=True), "no --point"),
            (lambda: plot.histogram_figure(a_map, "eft/higgsPtVsHT", [{"cHW": 1.0}], ratio=True), "2-D"),
            (lambda: plot.scan_figure(self.read("plain"), "plain", [("cHW", [0.0, 1.0])]), "no EFT fits"),
            (lambda: plot.scan_figure(higgs_pt, "eft/higgsPt", [("cHW", [0, 1])] * 2), "twice"),
            (lambda: plot.scan_figure(higgs_pt, "eft/higgsPt", [("cHW", [0, 1])], "9"), "--bin"),
            (lambda: plot.scan_figure(a_map, "eft/higgsPtVsHT", [("cHW", [0, 1])], "2"), "I,J"),
            (lambda: plot.scan_figure(higgs_pt, "eft/higgsPt", [("cHW", [0.0, 1e300])]), "not finite at cHW=1e+300"),
            (lambda: plot.scan_figure(higgs_pt, "eft/higgsPt", [("cHW", np.zeros(plot.MAX_SCAN_POINTS + 1))]),
             f"at most {plot.MAX_SCAN_POINTS}"),
            (lambda: plot.scan_figure(higgs_pt, "eft/higgsPt", [("cHW", np.zeros(plot.MAX_GRID_POINTS + 1)),
                                                                ("cHB", [0, 1])]), f"at most {plot.MAX_GRID_POINTS}"),
        ]
        for draw, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(plot.PlotError) as caught:
                    draw()
                self.assertIn(text, str(caught.exception))


class RootTextTest(unittest.TestCase):
    def test_root_notation_becomes_mathtext(self):
        cases = [
            ("p_{T} [GeV]", "$p_{T}$ [GeV]"),
            ("#eta", "$\\eta$"),
            ("m^{2}_{jj} (GeV^{2})", "$m^{2}_{jj}$ $(GeV^{2})$"),
            ("events", "events"),
            ("", ""),
            ("#notasymbol_{", "#notasymbol_{"),  # not mathtext: left as it is
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(plot.root_text(text), expected)


class CommandTest(TestFileCase):
    """The command line, run in this process (main) but for one run of the
    installed launcher: starting matplotlib costs a second or more."""

    def run_main(self, *args):
        """(exit status, standard error) of pellix-plot ARGS."""
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            try:
                status = plot.main(list(args))
            except SystemExit as e:
                status = e.code
        return status, err.getvalue()

    def test_launcher_runs_the_program(self):
        out = os.path.join(self.folder, "launched.png")
        run = subprocess.run([os.environ["PELLIX_PLOT"], self.path, "eft/higgsPt", "--point", "cHW=1", "-o", out],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(4), b"\x89PNG")

    def test_writes_each_format(self):
        for name, magic in [("h.png", b"\x89PNG"), ("h.svg", b"<?xml"), ("h.pdf", b"%PDF")]:
            with self.subTest(output=name):
                out = os.path.join(self.folder, name)
                self.assertEqual(self.run_main(self.path, "eft/higgsPt", "--point", "cHW=1", "-o", out), (0, ""))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(len(magic)), magic)
        scan = os.path.join(self.folder, "scan.png")
        self.assertEqual(self.run_main(self.path, "eft/higgsPt", "--scan", "cHW=-1:1:11", "--scan", "cHB=-1:1:5",
                                       "-o", scan), (0, ""))

    def test_help_and_warnings(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(self.run_main("--help"), (0, ""))
        self.assertIn("--no-ratio", out.getvalue())
        picture = os.path.join(self.folder, "merged.png")
        with mock.patch.object(plot, "MAX_DRAWN_BINS", 3):
            status, err = self.run_main(self.path, "eft/higgsPt", "--point", "cHW=1", "-o", picture)
        self.assertEqual(status, 0)
        self.assertEqual(err, "pellix-plot: warning: eft/higgsPt has 8 bins, more than a picture shows: "
                              "drawn with 3 adjacent bins merged into one\n")

    def test_mistakes_are_one_line_naming_what_is_wrong(self):
        out = os.path.join(self.folder, "out.png")
        cases = [
            ([self.path, "nothing", "-o", out], "nothing"),
            ([self.path, "notes", "-o", out], "notes"),
            ([os.path.join(self.folder, "missing.root"), "plain", "-o", out], "missing.root"),
            ([self.path, "eft/higgsPt", "--point", "cXX=1", "-o", out], "cXX"),
            ([self.path, "eft/higgsPt", "--point", "cHW", "-o", out], "--point 'cHW'"),
            ([self.path, "eft/higgsPt", "--point", "cHW=one", "-o", out], "'one'"),
            ([self.path, "eft/higgsPt", "--scan", "cHW=1:2", "-o", out], "--scan 'cHW=1:2'"),
            ([self.path, "eft/higgsPt", "--scan", "cHW=2:1:5", "-o", out], "LO < HI"),
            ([self.path, "eft/higgsPt", "--scan", "cXX=0:1:5", "-o", out], "cXX"),
            ([self.path, "eft/higgsPt", "-o", os.path.join(self.folder, "no", "such", "dir.png")], "cannot write"),
            ([self.path, "eft/higgsPt", "-o", os.path.join(self.folder, "h.txt")], "h.txt"),
            ([self.path, "eft/higgsPt", "--bin", "1", "-o", out], "--bin"),
            ([self.path, "eft/higgsPt", "--point", "cHW=nan", "-o", out], "'nan' is not a finite number"),
            ([self.path, "eft/higgsPt", "--point", "cHW=-inf", "-o", out], "'-inf' is not a finite number"),
            ([self.path, "eft/higgsPt", "--point", "cHW=1e300", "-o", out], "not finite there"),
            ([self.path, "eft/higgsPt", "--scan", "cHW=nan:1:5", "-o", out], "finite"),
            ([self.path, "eft/higgsPt", "--scan", "cHW=-1:1:100000000", "-o", out], "N is at most"),
            ([self.path, "eft/higgsPt", "--scan", "cHW=-1:1:5000", "--scan", "cHB=-1:1:5000", "-o", out],
             "at most 500 per coefficient"),
            ([self.path, "eft/higgsPt", "--scan", "cHW=-1:1:5", "--ratio", "-o", out], "--ratio"),
            ([self.path, "eft/higgsPtVsHT", "--point", "cHW=1", "--ratio", "-o", out], "2-D"),
            ([self.path, "eft/higgsPt"], "-o"),
        ]
        for args, text in cases:
            with self.subTest(args=args[1:]):
                status, err = self.run_main(*args)
                self.assertNotEqual(status, 0)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("pellix-plot: "), err)
                self.assertIn(text, err)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
