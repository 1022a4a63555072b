"""The LHE tables and the EFT histograms of examples/eft_histograms.py, with
the test's stand-in fit (TestEventFitProducer):

    pellix-run tests/plugins/eft_histogram_job.py -o OUT.root -- [--histograms-only] [--plain] INPUT.lhe[.gz]...

--histograms-only keeps only the histograms' fills: the Events tree holds
just the event numbers. --plain fills TH1D/TH2D, without the fit.
"""
import os
import sys

import pellix.config as px

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from eft_histograms import eft_histograms  # noqa: E402

OPTIONS = ("--histograms-only", "--plain")
histograms_only = "--histograms-only" in sys.argv[1:]
plain = "--plain" in sys.argv[1:]
inputs = [a for a in sys.argv[1:] if a not in OPTIONS]

process = px.Process("HIST")
process.source = px.Source("LHESource", fileNames=px.untracked.vstring(*inputs))
process.pluginLibraries = ["pellix_test_event_fit"]
process.lheInfoTable = px.EDProducer("LHETablesProducer",
    lheInfo=px.VInputTag("source"),
    storeLHEParticles=True)
process.fit = px.EDProducer("TestEventFitProducer")
process.eft = eft_histograms("fit")
if plain:
    process.eft.eftFit = px.InputTag("")
process.tables = px.Path(process.lheInfoTable + process.fit + process.eft)
process.out = px.OutputModule("PellixOutputModule", fileName=px.untracked.string("hist.root"))
if histograms_only:
    process.out.outputCommands = px.untracked.vstring("drop *", "keep pellixHistogramFills_*_*_*")
process.end = px.EndPath(process.out)
