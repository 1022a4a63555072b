"""The VBF sample of the shared fixtures through examples/eft_job.py, run
once per test process with this build's pellix-run; tests skip without the
shared folder (and fail instead under PELLIX_REQUIRE_ROOTCHECK=1)."""

import os
import subprocess
import tempfile
import unittest

FIXTURE = "fixtures/lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz"
XSECUP, EVENTS = 3.343019, 400  # the fixture's <init> cross section (pb) and its events
_made = {}


def shared_dir():
    return os.environ.get("PELLIX_SHARED_DIR") or os.environ.get("PELLIX_DEFAULT_SHARED_DIR", "")


def rootcheck():
    return os.path.join(shared_dir(), "tools", "rootcheck", "rootcheck")


def require_shared(test):
    if not shared_dir() or not os.path.exists(os.path.join(shared_dir(), FIXTURE)):
        if os.environ.get("PELLIX_REQUIRE_ROOTCHECK") == "1":
            test.fail("shared folder not found (PELLIX_SHARED_DIR)")
        raise unittest.SkipTest("shared folder not found; set PELLIX_SHARED_DIR")


def vbf_file(test):
    """The job's output file (eft/higgsPt, eft/HT, eft/higgsPtVsHT)."""
    require_shared(test)
    if "path" not in _made:
        folder = tempfile.mkdtemp(prefix="pellix-eft-test-")
        path = os.path.join(folder, "vbf.root")
        run = subprocess.run([os.environ["PELLIX_RUN"], os.path.join(os.environ["PELLIX_SOURCE_DIR"], "examples",
                                                                      "eft_job.py"), "--",
                              os.path.join(shared_dir(), FIXTURE), path], capture_output=True, text=True)
        if run.returncode != 0:
            test.fail(f"eft_job.py failed: {run.stderr}")
        _made["path"] = path
    return _made["path"]


def test_histogram_file(folder):
    """write_test_histograms' file: EFT histograms in cHW, cHB, cHWB, no Runs tree."""
    path = os.path.join(folder, "hists.root")
    subprocess.run([os.environ["PELLIX_TEST_HISTOGRAM_WRITER"], path, os.path.join(folder, "expected.json")],
                   check=True, capture_output=True)
    return path
