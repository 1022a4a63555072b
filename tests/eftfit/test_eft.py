"""pellix.eft and its exports: the normalisation from the generator
counters, the per-bin parametrization and covariance against the
histogram's own evaluate, the validity diagnostics on parametrizations made
to fail them, and each export re-read and evaluated."""

import gzip
import json
import os
import subprocess
import tempfile
import unittest

import numpy as np

from pellix import eft, eft_export, histograms
from pellix.eft import EFTError, Parametrization
from vbf_sample import EVENTS, XSECUP, rootcheck, test_histogram_file, vbf_file

KEY = "eft/higgsPt"


def point_of(weight_id, coefficients):
    """'cHB_0p1_cHDD_0p1' as {chb: 0.1, chdd: 0.1} in the fits' names."""
    parts = weight_id.split("_")
    lower = {c.lower(): c for c in coefficients}
    return {lower[parts[k].lower()]: float(parts[k + 1].replace("p", ".").replace("m", "-"))
            for k in range(0, len(parts), 2)}


def random_points(p, count=1000, seed=7):
    rng = np.random.default_rng(seed)
    return {c: rng.uniform(-1, 1, count) for c in p.coefficients}


def relative_difference(a, b):
    return np.max(np.abs(a - b) / np.maximum(np.abs(b), 1e-300))


class NormalisationTest(unittest.TestCase):
    def setUp(self):
        self.path = vbf_file(self)

    def test_reference_yield_is_the_init_cross_section(self):
        scale = eft.yield_scale(self.path)
        self.assertAlmostEqual(scale.factor, 1 / EVENTS, delta=1e-15)
        self.assertIn("event_norm = average", scale.rule)
        counters = eft.run_counters(self.path)
        self.assertAlmostEqual(counters["LHEInitXSECUPSum"][0] / counters["genEventCount"], XSECUP, delta=1e-12)
        # Every bin, underflow and overflow included.
        total = eft.total_reference_yield(self.path, KEY) * scale.factor
        self.assertLess(abs(total / XSECUP - 1), 1e-6)

    def test_yield_at_each_reweighting_point_is_its_cross_section(self):
        h = histograms.read(self.path, KEY)
        factor = eft.yield_scale(self.path).factor
        p = eft.parametrize(self.path, KEY, scale=factor)
        for name, xsec in eft.point_cross_sections(self.path).items():
            point = {} if name == "SM" else point_of(name, p.coefficients)
            with self.subTest(point=name):
                values, _ = p.evaluate({c: [v] for c, v in point.items()} or {p.coefficients[0]: [0.0]})
                flow = h.flow_fits @ p.term_values({c: [v] for c, v in point.items()})[0] * factor
                self.assertLess(abs((values.sum() + flow.sum()) / xsec - 1), 1e-6)

    def test_scale_override_and_files_that_cannot_tell(self):
        self.assertEqual(eft.yield_scale(self.path, scale=2.5).factor, 2.5)
        with tempfile.TemporaryDirectory() as folder:
            plain = test_histogram_file(folder)
            with self.assertRaisesRegex(EFTError, "no generator counters .*give the scale explicitly"):
                eft.yield_scale(plain)
            self.assertEqual(eft.yield_scale(plain, scale=1.0).rule, "explicit scale")


class ParametrizationTest(unittest.TestCase):
    def setUp(self):
        self.path = vbf_file(self)
        self.factor = eft.yield_scale(self.path).factor
        self.p = eft.parametrize(self.path, KEY, scale=self.factor)
        self.h = histograms.read(self.path, KEY)

    def test_values_and_errors_equal_the_histograms(self):
        points = random_points(self.p, 200)
        values, errors = self.p.evaluate(points)
        expected, expected_errors = self.h.evaluate(points)
        np.testing.assert_allclose(values, expected * self.factor, rtol=1e-12, atol=1e-15)
        np.testing.assert_allclose(errors, expected_errors * self.factor, rtol=1e-9, atol=1e-15)

    def test_relative_terms_rebuild_the_yield(self):
        points = random_points(self.p, 50)
        c = np.stack([points[n] for n in self.p.coefficients], axis=1)
        ref, a, b = self.p.reference, self.p.linear, self.p.quadratic
        filled = ref > 0
        rebuilt = ref[filled] * (1 + c @ a[filled].T + np.einsum("pi,bij,pj->pb", c, b[filled], c))
        values, _ = self.p.evaluate(points)
        np.testing.assert_allclose(rebuilt, values[:, filled], rtol=1e-10)
        np.testing.assert_allclose(self.p.relative_covariance[filled],
                                   self.p.covariance[filled] / ref[filled, None, None] ** 2)

    def test_covariance_is_the_error_terms(self):
        e = self.h.error_terms
        k = self.p.term_names().index("sm*chw")
        pair = self.h.error_pairs.index((0, k))
        scale2 = self.factor ** 2
        np.testing.assert_allclose(self.p.covariance[:, 0, k], e[:, pair] / 2 * scale2, rtol=1e-15)
        np.testing.assert_allclose(self.p.covariance[:, k, k], e[:, self.h.error_pairs.index((k, k))] * scale2,
                                   rtol=1e-15)

    def test_not_eft_histograms_and_missing_keys(self):
        with tempfile.TemporaryDirectory() as folder:
            plain = test_histogram_file(folder)
            for key, message in [("plain", "is a TH1D, not an EFT histogram"), ("nothing", "no key 'nothing'")]:
                with self.subTest(key=key), self.assertRaisesRegex(EFTError, message):
                    eft.parametrize(plain, key)


def synthetic(fits, covariance=None):
    """A one-coefficient parametrization with terms sm*sm, sm*c, c*c."""
    fits = np.asarray(fits, dtype=float)
    if covariance is None:
        covariance = np.zeros((len(fits), 3, 3))
    return Parametrization(["c"], [(0, 0), (0, 1), (1, 1)], fits, covariance,
                           [np.arange(len(fits) + 1.0)], (len(fits),))


class DiagnosticsTest(unittest.TestCase):
    def test_each_kind_of_unsafe_bin(self):
        covariance = np.zeros((4, 3, 3))
        covariance[2, 2, 2] = 4.0  # c*c term 1 with uncertainty 2
        p = synthetic([[1, 0.5, 0.25],    # (1 + c/2)^2: never negative
                       [1, 0, -1],        # 1 - c^2: negative beyond |c| = 1
                       [1, 0, 1],
                       [0, 0, 0]], covariance)
        d = eft.diagnose(p)
        self.assertEqual([b for b, _, _ in d.negative], [1])
        where, value = d.negative[0][1]["c"], d.negative[0][2]
        self.assertLess(1 - where ** 2, 0)
        self.assertAlmostEqual(value, 1 - where ** 2)
        self.assertEqual(d.imprecise, [(2, "c*c", 2.0)])
        self.assertEqual(d.nonpositive_reference, [3])
        self.assertEqual(len(d.lines()), 3)
        self.assertFalse(d.ok)
        self.assertEqual(eft.diagnose(p, threshold=3).imprecise, [])

    def test_negative_only_far_along_a_direction(self):
        # 1 + 0 c - 1e-6 c^2 with no constant in the negative eigenvector's direction.
        d = eft.diagnose(synthetic([[1, 0, -1e-6]]))
        self.assertEqual(len(d.negative), 1)
        self.assertLess(d.negative[0][2], 0)


class ExportTest(unittest.TestCase):
    def setUp(self):
        self.path = vbf_file(self)
        ys = eft.yield_scale(self.path)
        self.p = eft.parametrize(self.path, KEY, scale=ys.factor, rule=ys.rule)
        self.points = random_points(self.p)
        self.expected, _ = self.p.evaluate(self.points)
        self.folder = tempfile.mkdtemp(prefix="pellix-eft-export-")

    def assert_equal_yields(self, values):
        filled = self.p.reference > 0
        self.assertLess(relative_difference(values[:, filled], self.expected[:, filled]), 1e-9)

    def test_combine_scaling_templates_and_card(self):
        for gzipped in (False, True):
            with self.subTest(gzipped=gzipped):
                folder = os.path.join(self.folder, f"combine{gzipped}")
                scaling, templates, card = eft_export.write_combine(self.p, folder, gzipped=gzipped)
                if gzipped:
                    with gzip.open(scaling, "rt") as f:
                        self.assertEqual(json.load(f)[0]["channel"], "ch1")
                names, ref, rows = eft_export.read_combine(scaling, templates)
                self.assertEqual(names, self.p.coefficients)
                self.assertEqual(rows.shape, (self.p.bins, 21))
                self.assert_equal_yields(eft_export.evaluate_combine(names, ref, rows, self.points))
                # The templates as an independent reader sees them.
                checked = json.loads(subprocess.run([rootcheck(), "--values", templates], capture_output=True,
                                                    text=True, check=True).stdout)
                names_in_file = sorted(k["name"] for k in checked["keys"])
                self.assertEqual(names_in_file, ["data_obs", "eft"])
                with open(card) as f:
                    text = f.read()
                for line in ("shapes * * templates.root $PROCESS", "process eft", "rate -1", "observation -1"):
                    self.assertIn(line, text)

    def test_eft2obs_style(self):
        path = eft_export.write_eft2obs(self.p, os.path.join(self.folder, "eft2obs.json"))
        with open(path) as f:
            doc = json.load(f)
        self.assertEqual(doc["edges"][0], [0.0, 25.0])
        self.assertEqual(doc["parameters"], self.p.coefficients)
        self.assert_equal_yields(eft_export.evaluate_eft2obs(doc, self.points))
        # A term's uncertainty is its own over the reference yield.
        k = self.p.term_names().index("sm*chw")
        term = next(t for t in doc["bins"][0] if t[2:] == ["chw"])
        self.assertAlmostEqual(term[1], np.sqrt(self.p.covariance[0, k, k]) / self.p.reference[0], delta=1e-15)

    def test_pellix_json(self):
        path = eft_export.write_json(self.p, os.path.join(self.folder, "p.json.gz"), eft.diagnose(self.p))
        again = eft_export.read_json(path)
        values, errors = again.evaluate(self.points)
        self.assert_equal_yields(values)
        np.testing.assert_array_equal(again.covariance, self.p.covariance)
        self.assertEqual(again.scale, self.p.scale)
        self.assertIn("event_norm = average", again.rule)

    def test_damaged_json(self):
        cases = [("not json", "{", "cannot be read as JSON"),
                 ("another format", json.dumps({"format": "x"}), "not a pellix EFT parametrization"),
                 ("a later version", json.dumps({"format": eft_export.JSON_FORMAT, "version": 99}), "version 99")]
        for what, text, message in cases:
            with self.subTest(what):
                path = os.path.join(self.folder, "bad.json")
                with open(path, "w") as f:
                    f.write(text)
                with self.assertRaisesRegex(EFTError, message):
                    eft_export.read_json(path)


if __name__ == "__main__":
    unittest.main()
