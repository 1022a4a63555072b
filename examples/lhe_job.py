"""Turns a Les Houches event file into a columnar ROOT file with the event
table LHE and the particle table LHEPart.

    pellix-run examples/lhe_job.py -- INPUT.lhe[.gz] [OUTPUT.root]

OUTPUT.root defaults to the input's name with .lhe or .lhe.gz replaced by
.root, in the current folder (events.lhe.gz -> events.root).
"""
import os
import sys

import pellix.config as px

USAGE = "usage: pellix-run examples/lhe_job.py -- INPUT.lhe[.gz] [OUTPUT.root]"


def output_name(input_path):
    name = os.path.basename(input_path)
    for ending in (".lhe.gz", ".lhe"):
        if name.endswith(ending):
            return name[: -len(ending)] + ".root"
    return name + ".root"


if len(sys.argv) not in (2, 3):
    sys.exit(USAGE)
input_file = os.path.abspath(sys.argv[1])
output_file = sys.argv[2] if len(sys.argv) == 3 else output_name(input_file)

process = px.Process("LHE")
process.source = px.Source("LHESource",
    fileNames=px.untracked.vstring(input_file))

process.lheInfoTable = px.EDProducer("LHETablesProducer",
    lheInfo=px.VInputTag("source"),
    storeLHEParticles=True)

process.tables = px.Path(process.lheInfoTable)
process.out = px.OutputModule("PellixOutputModule",
    fileName=px.untracked.string(output_file))
process.end = px.EndPath(process.out)
