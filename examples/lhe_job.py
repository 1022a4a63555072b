"""Turns a Les Houches event file into a columnar ROOT file with the event
table LHE, the particle table LHEPart and the weights table LHEWeight.

    pellix-run examples/lhe_job.py -- INPUT.lhe[.gz] [OUTPUT.root]

OUTPUT.root defaults to the input's name with .lhe or .lhe.gz replaced by
.root, in the current folder (events.lhe.gz -> events.root).
"""
import pellix.config as px

from file_job import input_and_output

USAGE = "usage: pellix-run examples/lhe_job.py -- INPUT.lhe[.gz] [OUTPUT.root]"

input_file, output_file = input_and_output(USAGE, (".lhe.gz", ".lhe"))

process = px.Process("LHE")
process.source = px.Source("LHESource",
    fileNames=px.untracked.vstring(input_file))

process.lheInfoTable = px.EDProducer("LHETablesProducer",
    lheInfo=px.VInputTag("source"),
    storeLHEParticles=True)

# One column per weight the file's header declares, and originalXWGTUP.
process.lheWeightTable = px.EDProducer("LHEWeightTableProducer",
    src=px.InputTag("source"))

# The run's generator counters in the Runs tree (a run table labelled
# "...Table" is kept by the output module): genEventCount,
# genEventSumw(2), the sum of each weight column, the <init> cross sections.
process.genCounterTable = px.EDProducer("LHERunCounterProducer",
    src=px.InputTag("source"))

process.tables = px.Path(process.lheInfoTable + process.lheWeightTable + process.genCounterTable)
process.out = px.OutputModule("PellixOutputModule",
    fileName=px.untracked.string(output_file))
process.end = px.EndPath(process.out)
