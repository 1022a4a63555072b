"""pellix-fit and pellix.eft_fit: the command's errors, Asimov fits,
intervals against a brute-force likelihood written here from the
histogram's own evaluate, coverage of toys, bins whose expected yield
turns negative, and the pictures' data."""

import json
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy.optimize import brentq, minimize

from pellix import eft, histograms
from pellix.eft import Parametrization
from pellix.eft_figures import contour_figure, curve_figure
from pellix.eft_fit import WALL, Channel, Model, Profiler, Scan, intervals_1d, scan_result
from vbf_sample import vbf_file

KEY = "eft/higgsPt"
LUMI = 138000.0  # pb^-1


def pellix_fit(*args):
    return subprocess.run([os.environ["PELLIX_FIT"], *args], capture_output=True, text=True)


class CommandTest(unittest.TestCase):
    def setUp(self):
        self.path = vbf_file(self)
        self.folder = tempfile.mkdtemp(prefix="pellix-fit-test-")
        self.out = os.path.join(self.folder, "out.json")

    def test_asimov_at_the_reference(self):
        run = pellix_fit(self.path, KEY, "--scan", "chw=-1:1:21", "--lumi", "138000", "-o", self.out)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.out) as f:
            doc = json.load(f)
        for name, value in doc["best_fit"]["point"].items():
            self.assertLess(abs(value), 1e-3, name)
        delta = np.array(doc["delta_minus2lnL"])
        self.assertLess(abs(delta[10]), 1e-6)  # chw = 0
        self.assertTrue(np.all(delta >= -1e-6))
        self.assertEqual(doc["intervals"]["68"]["kind"], "closed")
        self.assertIn("chw 68% CL: [", run.stdout)

    def test_mistakes_give_one_line_and_exit_1(self):
        small = os.path.join(self.folder, "small.root")
        edges = histograms.read(self.path, KEY).edges
        histograms.write_th1d(small, [
            {"name": "five", "edges": [0, 1, 2, 3, 4, 5], "values": [1] * 5, "errors": [1] * 5},
            {"name": "shifted", "edges": (edges + 1).tolist(), "values": [1] * 20, "errors": [1] * 20}])
        base = [self.path, KEY, "--lumi", "138000", "-o", self.out]
        cases = [
            ("unknown coefficient", base + ["--scan", "cXX=-1:1:11"], "no channel's histogram has the coefficient 'cXX'"),
            ("unknown key", [self.path, "eft/nothing", "--scan", "chw=-1:1:11", "--lumi", "1", "-o", self.out],
             "no key 'eft/nothing'"),
            ("missing file", ["/nonexistent.root", KEY, "--scan", "chw=-1:1:11", "--lumi", "1", "-o", self.out],
             "/nonexistent.root: no such file"),
            ("data of other bins", base + ["--scan", "chw=-1:1:11", "--data", small, "five"],
             "has 5 bins where the channel's histogram has 20"),
            ("data of other edges", base + ["--scan", "chw=-1:1:11", "--data", small, "shifted"], "other bin edges"),
            ("a scan of one point", base + ["--scan", "chw=-1:1:1"], "needs LO < HI and N >= 2"),
            ("unknown Asimov coefficient", base + ["--scan", "chw=-1:1:11", "--asimov", "cYY=1"], "'cYY'"),
            ("no luminosity", [self.path, KEY, "--scan", "chw=-1:1:11", "-o", self.out], "--lumi L (pb^-1) is missing"),
            ("three scans", base + ["--scan", "chw=-1:1:3", "--scan", "chb=-1:1:3", "--scan", "chdd=-1:1:3"],
             "give one or two --scan"),
            ("unknown export format", ["export", self.path, KEY, "--format", "xml", "-o", self.out],
             "--format must be combine, eft2obs or json"),
        ]
        for what, args, message in cases:
            with self.subTest(what):
                run = pellix_fit(*args)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                lines = run.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertTrue(lines[0].startswith("pellix-fit: "), lines[0])
                self.assertIn(message, lines[0])

    def test_export_then_fit_the_json(self):
        exported = os.path.join(self.folder, "p.json")
        run = pellix_fit("export", self.path, KEY, "--format", "json", "-o", exported)
        self.assertEqual(run.returncode, 0, run.stderr)
        direct = os.path.join(self.folder, "direct.json")
        for source, out in ((self.path, direct), (exported, self.out)):
            run = pellix_fit(source, KEY, "--scan", "chw=-1:1:11", "--lumi", "138000", "--fix-others", "-o", out)
            self.assertEqual(run.returncode, 0, run.stderr)
        with open(direct) as a, open(self.out) as b:
            np.testing.assert_allclose(json.load(a)["delta_minus2lnL"], json.load(b)["delta_minus2lnL"], atol=1e-6)


# --- An independent likelihood: yields and errors from the histogram's own
# evaluate, gamma by Newton's method, the others by scipy.

class BruteForce:
    def __init__(self, path, factor):
        self.h = histograms.read(path, KEY)
        self.scale = factor * LUMI
        self.coefficients = self.h.coefficients
        self.data = self.nll_batch(np.zeros((1, len(self.coefficients))), yields_only=True)[0]

    def nll_batch(self, points, yields_only=False):
        """-2 ln L at N points (N, coefficients) with gamma minimised per bin."""
        values, errors = self.h.evaluate({n: points[:, k] for k, n in enumerate(self.coefficients)})
        s, e = values * self.scale, errors * self.scale
        if yields_only:
            return s
        n = np.broadcast_to(self.data, s.shape)
        used = (s > 0) & (e > 0)
        s, e = np.where(used, s, 1.0), np.where(used, e, 1.0)
        tau2 = (e / s) ** 2
        # The bin's term is convex in gamma: bisect its derivative, which is
        # positive at max(1, n / s).
        low, high = np.zeros_like(s), np.maximum(1.0, n / s)
        for _ in range(60):
            gamma = 0.5 * (low + high)
            rising = 2 * s * (1 - n / (s * gamma)) + 2 * (gamma - 1) / tau2 > 0
            high, low = np.where(rising, gamma, high), np.where(rising, low, gamma)
        gamma = 0.5 * (low + high)
        nu = s * gamma
        terms = 2 * (nu - n) - 2 * np.where(n > 0, n * np.log(nu / np.where(n > 0, n, 1.0)), 0.0) \
            + (gamma - 1) ** 2 / tau2
        return np.sum(np.where(used, terms, 0.0), axis=1)

    def profiled_nll(self, index, value, starts):
        """The minimum over the other coefficients by L-BFGS-B (central
        differences evaluated in one batch) from each start."""
        others = [k for k in range(len(self.coefficients)) if k != index]
        step = 1e-5

        def points(x):
            c = np.zeros((2 * len(others) + 1, len(self.coefficients)))
            c[:, index] = value
            c[:, others] = x
            for k in range(len(others)):
                c[1 + 2 * k, others[k]] += step
                c[2 + 2 * k, others[k]] -= step
            return c

        def with_gradient(x):
            v = self.nll_batch(points(x))
            return v[0], (v[1::2] - v[2::2]) / (2 * step)
        results = [minimize(with_gradient, start, jac=True, method="L-BFGS-B") for start in starts]
        best = min(results, key=lambda r: r.fun)
        return best.fun, best.x

    def intervals(self, index, grid, level, profiled, minimum_starts):
        """Intervals from a grid, each crossing refined by brentq."""
        others = len(self.coefficients) - 1
        memo = {}

        def nll(v, *neighbours):
            """The minimum at v, remembering the best minimum found there."""
            if not profiled:
                c = np.zeros((1, len(self.coefficients)))
                c[0, index] = v
                return self.nll_batch(c)[0]
            starts = [np.zeros(others)] + [memo[w][1] for w in neighbours if w in memo] + minimum_starts
            value, x = self.profiled_nll(index, v, starts)
            if v not in memo or value < memo[v][0]:
                memo[v] = (value, x)
            return memo[v][0]
        values = [nll(grid[0])]
        for k in range(1, len(grid)):
            values.append(nll(grid[k], grid[k - 1]))
        if profiled:
            # And back: the minimum of a point's right neighbour as its start.
            for k in range(len(grid) - 2, -1, -1):
                values[k] = nll(grid[k], grid[k + 1])
        values = np.array(values)
        minimum = values.min()
        delta = values - minimum
        crossing = lambda lo, hi: brentq(  # noqa: E731
            lambda v: nll(v, lo, hi) - minimum - level, lo, hi, xtol=1e-4)
        return intervals_1d(grid, delta, level, crossing)


class BruteForceTest(unittest.TestCase):
    def test_intervals_fixed_and_profiled(self):
        path = vbf_file(self)
        factor = eft.yield_scale(path).factor
        brute = BruteForce(path, factor)
        model = Model([Channel(eft.parametrize(path, KEY, scale=factor), LUMI)])
        model.asimov({})
        coarse = np.linspace(-3, 3, 13)
        rng = np.random.default_rng(5)
        spread = [rng.uniform(-2, 2, len(brute.coefficients) - 1)]
        for index, name in enumerate(brute.coefficients):
            for profiled in (False, True):
                scan = Scan(model, [(name, np.linspace(-3, 3, 61))], fix_others=not profiled)
                doc = scan_result(scan, scan.run(), [])
                for cl, level in (("68", 1.0), ("95", 3.84)):
                    with self.subTest(coefficient=name, profiled=profiled, cl=cl):
                        ours = doc["intervals"][cl]
                        theirs = brute.intervals(index, coarse, level, profiled, spread)
                        self.assertEqual(ours["kind"], theirs["kind"], f"{ours} {theirs}")
                        for a, b in zip(ours["segments"], theirs["segments"]):
                            width = b["high"] - b["low"]
                            self.assertLess(abs(a["low"] - b["low"]), 0.01 * width, f"{a} {b}")
                            self.assertLess(abs(a["high"] - b["high"]), 0.01 * width, f"{a} {b}")


def one_coefficient(ref, linear, quadratic, relative_error=0.0):
    ref = np.asarray(ref, dtype=float)
    fits = np.stack([ref, linear * ref, quadratic * ref], axis=1)
    cov = np.zeros((ref.size, 3, 3))
    cov[:, 0, 0] = (relative_error * ref) ** 2
    return Parametrization(["c"], [(0, 0), (0, 1), (1, 1)], fits, cov, [np.arange(ref.size + 1.0)], (ref.size,))


class ToyCoverageTest(unittest.TestCase):
    def test_68_percent_interval_covers_the_truth(self):
        truth = 0.5
        p = one_coefficient([40, 60, 80, 60, 40], np.array([0.4, 0.2, 0.0, -0.2, -0.4]), 0.1)
        channel = Channel(p, 1.0)
        model = Model([channel], mcstat=False)
        expected = channel.expected(np.array([1.0, truth]), {})
        rng = np.random.default_rng(2024)
        fit = Profiler(model, [], True)
        toys, covered = 400, 0
        for _ in range(toys):
            channel.set_data(rng.poisson(expected))
            best, _ = fit.minimise(np.zeros(0), [np.zeros(1), np.array([truth]), np.array([-2.0])])
            covered += model.nll(np.array([truth])) - best < 1.0
        coverage = covered / toys
        print(f"68% interval coverage of {toys} toys: {coverage:.3f}")
        self.assertGreater(coverage, 0.63)
        self.assertLess(coverage, 0.73)


class ModelTest(unittest.TestCase):
    def test_negative_expected_yields_are_walls_not_nan(self):
        # Bin 1's yield 1 - c^2 turns negative beyond |c| = 1.
        p = Parametrization(["c"], [(0, 0), (0, 1), (1, 1)], [[10, 0, 1], [10, 0, -10]], np.zeros((2, 3, 3)),
                            [np.arange(3.0)], (2,))
        model = Model([Channel(p, 1.0)], mcstat=False)
        model.asimov({})
        scan = Scan(model, [("c", np.linspace(-2, 2, 41))])
        delta = scan.run()
        doc = scan_result(scan, delta, [])
        self.assertTrue(np.all(np.isfinite(delta)))
        outside = np.abs(np.linspace(-2, 2, 41)) > 1.001
        self.assertTrue(np.all(delta[outside] > WALL))
        self.assertLess(delta[20], 1e-9)
        self.assertGreater(doc["nonpositive_yields"]["evaluations"], 0)
        self.assertEqual(doc["intervals"]["95"]["kind"], "closed")

    def test_mc_statistics_widen_the_interval(self):
        widths = []
        for mcstat in (False, True):
            model = Model([Channel(one_coefficient([100.0] * 4, np.array([0.3, 0.1, -0.1, -0.3]), 0.05, 0.2), 1.0)],
                          mcstat=mcstat)
            model.asimov({})
            scan = Scan(model, [("c", np.linspace(-3, 3, 61))])
            seg = scan_result(scan, scan.run(), [])["intervals"]["68"]["segments"][0]
            widths.append(seg["high"] - seg["low"])
        self.assertGreater(widths[1], widths[0] * 1.05)

    def test_interval_kinds(self):
        grid = np.linspace(-1, 1, 5)
        cases = [("closed", [9, 0.5, 0, 0.5, 9]), ("open", [0, 0.5, 2, 5, 9]), ("disjoint", [0, 5, 9, 5, 0]),
                 ("empty", [2] * 5)]
        for kind, delta in cases:
            with self.subTest(kind):
                self.assertEqual(intervals_1d(grid, np.array(delta, dtype=float), 1.0)["kind"], kind)
        closed = intervals_1d(grid, np.array([9, 0.5, 0, 0.5, 9.0]), 1.0)["segments"][0]
        self.assertAlmostEqual(closed["low"], -0.5 - 0.5 * 0.5 / 8.5)
        self.assertAlmostEqual(closed["high"], 0.5 + 0.5 * 0.5 / 8.5)


class FigureTest(unittest.TestCase):
    def setUp(self):
        p = one_coefficient([50, 80, 50], np.array([0.3, 0.0, -0.3]), 0.1)
        two = Parametrization(["a", "b"], [(0, 0), (0, 1), (0, 2), (1, 1), (1, 2), (2, 2)],
                              [[50, 10, 5, 3, 1, 2], [80, -8, 6, 2, 0, 3]], np.zeros((2, 6, 6)),
                              [np.arange(3.0)], (2,))
        self.docs = []
        for param, scans in ((p, [("c", np.linspace(-3, 3, 31))]),
                             (two, [("a", np.linspace(-2, 2, 21)), ("b", np.linspace(-2, 2, 21))])):
            model = Model([Channel(param, 1.0)])
            model.asimov({})
            scan = Scan(model, scans)
            self.docs.append(scan_result(scan, scan.run(), [{"key": "eft/x", "lumi": 1000.0}]))

    def test_curve_draws_the_scan_and_levels(self):
        doc = self.docs[0]
        ax = curve_figure(doc).axes[0]
        curve = ax.lines[0]
        np.testing.assert_array_equal(curve.get_xdata(), doc["grid"]["c"])
        np.testing.assert_array_equal(curve.get_ydata(), doc["delta_minus2lnL"])
        # axhline: x from 0 to 1 in axes coordinates, one y.
        levels = sorted(line.get_ydata()[0] for line in ax.lines
                        if list(line.get_xdata()) == [0, 1] and len(set(line.get_ydata())) == 1)
        self.assertEqual(levels, [1.0, 3.84])
        self.assertEqual(ax.get_xlabel(), "c")
        self.assertIn("c: eft/x", ax.get_title())
        self.assertIn("at 1 fb\u207b\u00b9", ax.get_title())

    def test_contours_mark_the_reference_and_best_fit(self):
        doc = self.docs[1]
        ax = contour_figure(doc).axes[0]
        markers = {line.get_label(): (line.get_xdata()[0], line.get_ydata()[0]) for line in ax.lines}
        self.assertEqual(markers["SM (all 0)"], (0, 0))
        best = next(v for k, v in markers.items() if k.startswith("best fit"))
        self.assertEqual(best, (doc["best_fit"]["point"]["a"], doc["best_fit"]["point"]["b"]))
        self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("a", "b"))
        self.assertIn("68% and 95% CL regions", ax.get_title())


if __name__ == "__main__":
    unittest.main()
