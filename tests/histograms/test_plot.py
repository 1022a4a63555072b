"""pellix-plot: the figures hold the histogram's numbers (read back from
matplotlib's objects), and the command reports mistakes in one line."""

import contextlib
import io
import os
import subprocess
import unittest

import numpy as np
from matplotlib.collections import PolyCollection, QuadMesh
from matplotlib.container import ErrorbarContainer
from matplotlib.patches import StepPatch

from pellix import histograms, plot
from test_histograms import TestFileCase


def steps_of(ax):
    return [p.get_data() for p in ax.patches if isinstance(p, StepPatch)]


def error_bars_of(ax):
    """(x, low, high) of every error bar, per errorbar call."""
    bars = []
    for container in ax.containers:
        if isinstance(container, ErrorbarContainer):
            segments = container.lines[2][0].get_segments()
            bars.append(np.array([(s[0][0], s[0][1], s[1][1]) for s in segments]))
    return bars


def mesh_of(ax):
    (mesh,) = [c for c in ax.collections if isinstance(c, QuadMesh)]
    return np.asarray(mesh.get_array())


class FigureTest(TestFileCase):
    def read(self, key):
        return histograms.read(self.path, key)

    def test_eft_histogram_drawn_per_point_with_fit_errors(self):
        h = self.read("eft/higgsPt")
        points = [{"cHW": 1.0}, {"cHW": 0.5, "cHB": -1.0}]
        ax = plot.histogram_figure(h, "eft/higgsPt", points).axes[0]
        values, errors = h.evaluate({"cHW": [1.0, 0.5], "cHB": [0.0, -1.0]})
        steps, bars = steps_of(ax), error_bars_of(ax)
        self.assertEqual((len(steps), len(bars)), (2, 2))
        centres = 0.5 * (h.edges[:-1] + h.edges[1:])
        for i in range(2):
            np.testing.assert_array_equal(steps[i].values, values[i])
            np.testing.assert_array_equal(steps[i].edges, h.edges)
            np.testing.assert_allclose(bars[i], np.column_stack(
                [centres, values[i] - errors[i], values[i] + errors[i]]), rtol=1e-12)
        self.assertEqual([t.get_text() for t in ax.get_legend().get_texts()], ["cHW=1", "cHW=0.5, cHB=-1"])
        self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("$p_{T}(H)$ [GeV]", "events"))
        self.assertEqual(ax.get_title(loc="left"), "Higgs $p_{T}$")
        self.assertEqual(ax.get_title(loc="right"), f"entries: {h.entries:g}")

    def test_without_points_the_reference_is_drawn(self):
        h = self.read("eft/higgsPt")
        ax = plot.histogram_figure(h, "eft/higgsPt").axes[0]
        (step,) = steps_of(ax)
        np.testing.assert_array_equal(step.values, h.evaluate({"cHW": [0.0]})[0][0])
        self.assertEqual([t.get_text() for t in ax.get_legend().get_texts()], [plot.REFERENCE])

    def test_plain_histogram_drawn_as_it_is(self):
        h = self.read("plain")
        ax = plot.histogram_figure(h, "plain").axes[0]
        (step,) = steps_of(ax)
        np.testing.assert_array_equal(step.values, h.values)
        (bars,) = error_bars_of(ax)
        np.testing.assert_allclose(bars[:, 2] - bars[:, 1], 2 * h.errors)
        self.assertIsNone(ax.get_legend())
        self.assertEqual(ax.get_xlabel(), "m [GeV]")

    def test_maps_at_the_first_point(self):
        h = self.read("eft/higgsPtVsHT")
        fig = plot.histogram_figure(h, "eft/higgsPtVsHT", [{"cHB": 2.0}, {"cHW": 1.0}])
        at_point = h.evaluate({"cHB": [2.0]})[0][0]
        np.testing.assert_array_equal(mesh_of(fig.axes[0]).reshape(at_point.T.shape), at_point.T)
        self.assertEqual(fig.axes[1].get_ylabel(), "yield at cHB=2")  # the colour bar

        plain = self.read("plain2d")
        ax = plot.histogram_figure(plain, "plain2d").axes[0]
        np.testing.assert_array_equal(mesh_of(ax).reshape(plain.values.T.shape), plain.values.T)
        self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("x", "y"))

    def test_scan_of_the_total_yield_and_of_one_bin(self):
        h = self.read("eft/higgsPt")
        xs = np.linspace(-2, 2, 9)
        values, errors = h.evaluate({"cHB": xs})
        cases = [(None, values.sum(axis=1), np.sqrt((errors ** 2).sum(axis=1))),
                 ("3", values[:, 2], errors[:, 2])]
        for bin_text, total, error in cases:
            with self.subTest(bin=bin_text):
                ax = plot.scan_figure(h, "eft/higgsPt", [("cHB", xs)], bin_text).axes[0]
                np.testing.assert_allclose(ax.lines[0].get_xydata(), np.column_stack([xs, total]), rtol=1e-12)
                (band,) = [c for c in ax.collections if isinstance(c, PolyCollection)]
                vertices = band.get_paths()[0].vertices
                for x, low, high in zip(xs, total - error, total + error):
                    for y in (low, high):
                        self.assertTrue(np.isclose(vertices, [x, y], rtol=1e-12).all(axis=1).any(), (x, y))
                self.assertEqual(ax.get_xlabel(), "cHB")

    def test_two_scans_map_the_ratio_to_the_reference(self):
        h = self.read("eft/higgsPtVsHT")
        xs, ys = np.linspace(-1, 1, 5), np.linspace(0, 3, 4)
        fig = plot.scan_figure(h, "eft/higgsPtVsHT", [("cHW", xs), ("cHB", ys)])
        gx, gy = np.meshgrid(xs, ys, indexing="ij")
        totals = h.evaluate({"cHW": gx.ravel(), "cHB": gy.ravel()})[0].sum(axis=(1, 2))
        reference = h.evaluate({"cHW": [0.0]})[0].sum()
        ratio = (totals / reference).reshape(5, 4)
        np.testing.assert_allclose(mesh_of(fig.axes[0]).reshape(4, 5), ratio.T, rtol=1e-12)
        self.assertEqual((fig.axes[0].get_xlabel(), fig.axes[0].get_ylabel()), ("cHW", "cHB"))
        self.assertAlmostEqual(ratio[2, 0], 1.0, places=12)  # cHW = cHB = 0

    def test_what_cannot_be_drawn(self):
        cases = [
            (lambda: plot.histogram_figure(self.read("plain"), "plain", [{"cHW": 1.0}]), "no EFT fits"),
            (lambda: plot.histogram_figure(self.read("eft/higgsPt"), "eft/higgsPt", [{"cXX": 1.0}]), "'cXX'"),
            (lambda: plot.scan_figure(self.read("plain"), "plain", [("cHW", [0.0, 1.0])]), "no EFT fits"),
            (lambda: plot.scan_figure(self.read("eft/higgsPt"), "eft/higgsPt", [("cHW", [0, 1])] * 2), "twice"),
            (lambda: plot.scan_figure(self.read("eft/higgsPt"), "eft/higgsPt", [("cHW", [0, 1])], "9"), "--bin"),
            (lambda: plot.scan_figure(self.read("eft/higgsPtVsHT"), "eft/higgsPtVsHT", [("cHW", [0, 1])], "2"),
             "I,J"),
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
