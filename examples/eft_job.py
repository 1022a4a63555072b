"""The LHE job (lhe_job.py) of a sample reweighted to points in
Wilson-coefficient space, with each event's weight fitted as a quadratic
function of the coefficients: the table EFTFit, one row per term, beside
LHE, LHEPart and LHEWeight, and the EFT histograms of the Higgs boson
(examples/eft_histograms.py) in the file's directory eft.

    pellix-run examples/eft_job.py -- INPUT.lhe[.gz] [OUTPUT.root]

The points are the weights of the group mg_reweighting; OUTPUT.root defaults
to the input's name with .lhe or .lhe.gz replaced by .root, in the current
folder.
"""
import pellix.config as px

from file_job import input_and_output

USAGE = "usage: pellix-run examples/eft_job.py -- INPUT.lhe[.gz] [OUTPUT.root]"

# Checked here so that a wrong command line names this job.
input_and_output(USAGE, (".lhe.gz", ".lhe"))

from lhe_job import process  # noqa: E402  (the LHE job on the same arguments)
from eft_histograms import eft_histograms  # noqa: E402

# The fit of each event: the table EFTFit, and a WCFit for EFT histograms
# (label ending in "Table": the output module keeps that label's tables).
process.eftFitTable = px.EDProducer("EFTFitProducer",
    src=px.InputTag("source"))

# EFT histograms filled with each event's fit, written into the directory
# eft of the output file: eft/higgsPt, eft/HT and eft/higgsPtVsHT.
process.eft = eft_histograms("eftFitTable")
process.fit = px.Path(process.eftFitTable + process.eft)
