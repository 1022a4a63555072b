"""bench_histograms' job: LHE files into the tables LHE and LHEPart, as
examples/lhe_job.py does, plus what the step under test adds:

    OUTPUT STEP INPUT...   STEP: tables | fit | histograms

"fit" adds each event's EFT fit (EFTFitProducer, as examples/eft_job.py
does), "histograms" also the EFT histograms of examples/eft_histograms.py.
"""
import os
import sys

import pellix.config as px

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from eft_histograms import eft_histograms  # noqa: E402

output, step, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]

process = px.Process("LHE")
process.source = px.Source("LHESource", fileNames=px.untracked.vstring(*inputs))
process.lheInfoTable = px.EDProducer("LHETablesProducer",
    lheInfo=px.VInputTag("source"),
    storeLHEParticles=True)
sequence = process.lheInfoTable
if step in ("fit", "histograms"):
    process.eftFitTable = px.EDProducer("EFTFitProducer", src=px.InputTag("source"))
    sequence = sequence + process.eftFitTable
if step == "histograms":
    process.eft = eft_histograms("eftFitTable")
    sequence = sequence + process.eft
process.tables = px.Path(sequence)
process.out = px.OutputModule("PellixOutputModule", fileName=px.untracked.string(output))
process.end = px.EndPath(process.out)
