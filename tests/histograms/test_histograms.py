"""pellix.histograms on a file written by write_test_histograms, compared
with what pellix's C++ calls say about the same histograms."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np

from pellix import histograms


def write_test_file(folder):
    """The test file and the expectations written beside it."""
    path = os.path.join(folder, "histograms.root")
    expected = os.path.join(folder, "expected.json")
    subprocess.run([os.environ["PELLIX_TEST_HISTOGRAM_WRITER"], path, expected], check=True)
    with open(expected) as f:
        return path, json.load(f)


class TestFileCase(unittest.TestCase):
    """A test class with its own copy of the test file (`path`) and the
    expectations written beside it (`expected`), in a folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pellix-histograms-")
        cls.path, cls.expected = write_test_file(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)


def as_arrays(points, names):
    """The test points as the mapping evaluate takes; names no point sets
    stay out (absent: 0)."""
    used = [n for n in names if any(n in p for p in points)]
    return {n: np.array([p.get(n, 0.0) for p in points]) for n in used}


class HistogramFileTest(TestFileCase):
    def hist(self, key):
        return histograms.read(self.path, key), self.expected["histograms"][key]

    def test_keys_lists_every_histogram_with_directories(self):
        self.assertEqual(histograms.keys(self.path),
                         ["plain", "plain2d", "other/cutflow", "other/floats", "other/counts", "other/map",
                          "eft/higgsPt", "eft/higgsPtVsHT", "eft/mixed"])

    def test_binning_titles_contents_and_errors(self):
        for key in ["plain", "plain2d", "eft/higgsPt", "eft/higgsPtVsHT",
                    "other/cutflow", "other/floats", "other/counts", "other/map"]:
            with self.subTest(key=key):
                h, want = self.hist(key)
                self.assertEqual(h.kind, want["kind"])
                self.assertEqual((h.title, h.xtitle, h.ytitle), (want["title"], want["xtitle"], want["ytitle"]))
                self.assertEqual(h.entries, want["entries"])
                if h.dimension == 1:
                    np.testing.assert_array_equal(h.edges, want["xedges"])
                    shape = (len(want["xedges"]) - 1,)
                    self.assertEqual((h.underflow, h.overflow), (want["underflow"], want["overflow"]))
                    self.assertFalse(hasattr(h, "yedges"))
                else:
                    np.testing.assert_array_equal(h.xedges, want["xedges"])
                    np.testing.assert_array_equal(h.yedges, want["yedges"])
                    shape = (len(want["xedges"]) - 1, len(want["yedges"]) - 1)
                    self.assertFalse(hasattr(h, "edges"))
                    self.assertFalse(hasattr(h, "underflow"))
                self.assertEqual(h.values.shape, shape)
                np.testing.assert_array_equal(h.values.ravel(), want["values"])
                np.testing.assert_array_equal(h.errors.ravel(), want["errors"])

    def test_bin_labels_one_per_bin(self):
        for key in ["plain", "other/cutflow", "other/map"]:
            with self.subTest(key=key):
                h, want = self.hist(key)
                self.assertEqual(h.labels, want["labels"])
                if h.dimension == 2:
                    self.assertEqual(h.ylabels, want["ylabels"])
        self.assertEqual(histograms.read(self.path, "other/cutflow").labels, ["all", "trigger", "", "two jets"])
        self.assertEqual(histograms.read(self.path, "other/map").ylabels, ["", "middle", ""])
        self.assertEqual(histograms.read(self.path, "plain").labels, [])
        self.assertFalse(hasattr(histograms.read(self.path, "plain"), "ylabels"))

    def test_plain_histograms_have_no_fits(self):
        h = histograms.read(self.path, "plain")
        self.assertFalse(h.is_eft)
        for attribute in ["coefficients", "terms", "fits"]:
            self.assertFalse(hasattr(h, attribute), attribute)
        with self.assertRaises(AttributeError) as caught:
            h.evaluate({"cHW": [1.0]})
        self.assertIn("TH1D", str(caught.exception))

    def test_coefficients_terms_and_fits(self):
        names = self.expected["coefficients"]
        terms = ["sm*sm"] + ["sm*" + n for n in names] + [
            a + "*" + b for i, a in enumerate(names) for b in names[i:]]
        for key in ["eft/higgsPt", "eft/higgsPtVsHT"]:
            with self.subTest(key=key):
                h, want = self.hist(key)
                self.assertEqual(h.coefficients, names)
                self.assertEqual(h.terms, terms)
                self.assertEqual(h.fits.shape, h.values.shape + (len(terms),))
                fits = h.fits.reshape(-1, len(terms))
                for row, coefficients in zip(fits, want["fits"]):
                    np.testing.assert_array_equal(row, coefficients or np.zeros(len(terms)))
        higgs_pt = histograms.read(self.path, "eft/higgsPt")
        self.assertFalse(higgs_pt.fits[3].any(), "a bin without a fit is zeros")

    def test_evaluate_agrees_with_the_per_bin_calls(self):
        points = self.expected["points"]
        for key in ["eft/higgsPt", "eft/higgsPtVsHT", "eft/mixed"]:
            with self.subTest(key=key):
                h, want = self.hist(key)
                values, errors = h.evaluate(as_arrays(points, self.expected["coefficients"]))
                self.assertEqual(values.shape, (len(points),) + h.values.shape)
                self.assertEqual(errors.shape, values.shape)
                for i, at_point in enumerate(want["at_points"]):
                    np.testing.assert_allclose(values[i].ravel(), at_point["values"], rtol=1e-12, atol=0)
                    np.testing.assert_allclose(errors[i].ravel(), at_point["errors"], rtol=1e-9, atol=0)
        # The special bins of eft/higgsPt: no content (0 whatever the fit) and
        # content without a fit (the content at every point).
        values, _ = histograms.read(self.path, "eft/higgsPt").evaluate({"cHW": [0.0, 2.0]})
        self.assertEqual(list(values[:, 1]), [0.0, 0.0])
        self.assertEqual(values[0, 3], values[1, 3])

    def test_evaluate_at_many_points_takes_any_number_sequence(self):
        h = histograms.read(self.path, "eft/higgsPt")
        scan = np.linspace(-1, 1, 1001)
        values, errors = h.evaluate({"cHW": scan.tolist(), "cHB": np.zeros(1001, dtype=np.float32)})
        self.assertEqual(values.shape, (1001, 8))
        single, single_errors = h.evaluate({"cHW": scan[500:501]})
        np.testing.assert_array_equal(values[500], single[0])
        np.testing.assert_array_equal(errors[500], single_errors[0])

    def test_fits_of_other_terms_make_no_table(self):
        h = histograms.read(self.path, "eft/mixed")
        with self.assertRaises(ValueError) as caught:
            h.fits
        self.assertIn("eft/mixed", str(caught.exception))
        self.assertIn("bin 1", str(caught.exception))

    def test_bad_points_raise_errors_naming_the_histogram(self):
        h = histograms.read(self.path, "eft/higgsPt")
        cases = [
            ({"cXX": [1.0]}, KeyError, "cXX"),
            ({}, ValueError, "at least one"),
            ({"cHW": [1.0, 2.0], "cHB": [1.0]}, ValueError, "one per point"),
            ({"cHW": [[1.0]]}, ValueError, "1-D"),
            ({"cHW": ["a"]}, ValueError, "1-D"),
            ({1: [1.0]}, TypeError, "strings"),
        ]
        for points, error, text in cases:
            with self.subTest(points=points):
                with self.assertRaises(error) as caught:
                    h.evaluate(points)
                self.assertIn(text, str(caught.exception))
                self.assertIn(self.path, str(caught.exception))
                self.assertIn("eft/higgsPt", str(caught.exception))


class HistogramFileErrorTest(TestFileCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with open(cls.path, "rb") as f:
            cls.content = f.read()

    def assert_error(self, error, call, *texts):
        with self.assertRaises(error) as caught:
            call()
        for text in texts:
            self.assertIn(text, str(caught.exception))

    def test_missing_file_key_and_not_a_histogram(self):
        missing = os.path.join(self.folder, "missing.root")
        self.assert_error(FileNotFoundError, lambda: histograms.keys(missing), missing)
        self.assert_error(FileNotFoundError, lambda: histograms.read(missing, "plain"), missing, "'plain'")
        self.assert_error(KeyError, lambda: histograms.read(self.path, "nothing"), self.path, "nothing")
        self.assert_error(KeyError, lambda: histograms.read(self.path, "eft/nothing"), self.path, "eft/nothing")
        self.assert_error(ValueError, lambda: histograms.read(self.path, "notes"), self.path, "notes", "TObjString")
        self.assert_error(ValueError, lambda: histograms.read(self.path, "eft"), self.path, "eft")

    def damaged(self, name, content):
        path = os.path.join(self.folder, name + ".root")
        with open(path, "wb") as f:
            f.write(content)
        return path

    def test_unreadable_files_raise_os_errors_naming_the_file_and_key(self):
        for name, content in [("truncated", self.content[:len(self.content) // 2]),
                              ("not_root", b"hello" * 100), ("empty", b"")]:
            with self.subTest(damage=name):
                path = self.damaged(name, content)
                self.assert_error(OSError, lambda: histograms.keys(path), path)
                self.assert_error(OSError, lambda: histograms.read(path, "eft/higgsPt"), path, "eft/higgsPt")

    def test_damaged_records_raise_errors_naming_the_file_and_key(self):
        # Garbage over the middle of the file, where the EFT histograms lie;
        # the key list at the end stays intact.
        middle = len(self.content) // 2
        path = self.damaged("garbage", self.content[:middle] + bytes(range(256)) * 8 + self.content[middle + 2048:])
        failed = []
        for key in histograms.keys(path):
            try:
                h = histograms.read(path, key)
                if h.is_eft:
                    h.evaluate({h.coefficients[0]: [1.0]})
            except (OSError, ValueError) as e:
                failed.append(key)
                self.assertIn(path, str(e))
                self.assertIn(key, str(e))
        self.assertTrue(failed)


def latin1_bytes(text):
    """rootcheck decodes label bytes one by one: the string they make."""
    return text.encode("latin-1").decode("utf-8")


@unittest.skipUnless(os.environ.get("PELLIX_SKHEP_DIR"),
                     "PELLIX_SKHEP_DIR is not set (the scikit-hep test files)")
class SkhepHistogramsTest(unittest.TestCase):
    """Histograms other programs wrote (scikit-hep test data) equal what
    rootcheck reads, bin for bin."""

    FILES = ["uproot-issue-722.root", "uproot-issue243-new.root", "uproot-hepdata-example.root",
             "uproot-histograms.root", "uproot-issue64.root"]

    def rootcheck(self, path):
        tool = os.environ.get("PELLIX_ROOTCHECK", "")
        if not os.path.exists(tool):
            self.skipTest("rootcheck not found (" + tool + ")")
        run = subprocess.run([tool, "--compact", path], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        found = []

        def walk(keys, prefix):
            for key in keys:
                if key["class"].startswith(("TH1", "TH2", "TProfile")):
                    found.append((prefix + key["name"], key))
                walk(key.get("keys", []), prefix + key["name"] + "/")
        walk(json.loads(run.stdout)["keys"], "")
        return found

    def test_values_errors_and_labels_equal_rootcheck(self):
        for name in self.FILES:
            path = os.path.join(os.environ["PELLIX_SKHEP_DIR"], name)
            if not os.path.exists(path):
                self.skipTest(name + " is not in PELLIX_SKHEP_DIR")
            found = self.rootcheck(path)
            self.assertTrue(found, name)
            for key, want in found:
                with self.subTest(file=name, key=key):
                    h = histograms.read(path, key)
                    self.assertEqual(h.kind, want["class"])
                    self.assertEqual(h.entries, want["entries"])
                    cells = np.array(want["contents"], dtype=float)
                    nx = want["axes"]["x"]["nbins"]
                    if h.dimension == 1:
                        regular = slice(1, nx + 1)
                        if want["class"] == "TProfile":
                            entries = np.array(want["binEntries"], dtype=float)
                            means = np.divide(cells, entries, out=np.zeros_like(cells), where=entries != 0)
                            np.testing.assert_array_equal(h.values, means[regular])
                            # The error of the mean: the spread of y over the root of the entries.
                            sumwy2 = np.divide(want["sumw2"], entries, out=np.zeros_like(cells), where=entries != 0)
                            spread = np.sqrt(np.abs(sumwy2 - means ** 2))
                            errors = np.divide(spread, np.sqrt(entries), out=np.zeros_like(cells), where=entries != 0)
                            np.testing.assert_allclose(h.errors, errors[regular], rtol=1e-12)
                        else:
                            np.testing.assert_array_equal(h.values, cells[regular])
                            if want["sumw2"] is not None:
                                np.testing.assert_array_equal(h.errors, np.sqrt(want["sumw2"])[regular])
                        np.testing.assert_array_equal(h.edges[[0, -1]], [want["axes"]["x"]["min"],
                                                                         want["axes"]["x"]["max"]])
                    else:
                        ny = want["axes"]["y"]["nbins"]
                        grid = cells.reshape(ny + 2, nx + 2)  # x fastest
                        np.testing.assert_array_equal(h.values, grid[1:ny + 1, 1:nx + 1].T)
                    labels = want["axes"]["x"]["labels"]
                    self.assertEqual([label for label in h.labels if label],
                                     [latin1_bytes(label) for label in labels] if labels else [])


if __name__ == "__main__":
    unittest.main()
