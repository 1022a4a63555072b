"""The reconstructed-object producers on synthetic events: vertex tables,
trigger objects, global variables (with an extension from a second
producer), muon identification, jet energy rings, cross-cleaning flags and
the lost-track flags of the isolated tracks, written to reco.root.

    pellix-run examples/reco_job.py              # or: -n 500 -j 2
"""
import pellix.config as px

import object_tables
import reco_modules

process = px.Process("RECO")
process.source = px.Source("SyntheticSource",
    numberOfEvents=px.untracked.uint64(1000),
    eventsPerLuminosityBlock=px.untracked.uint32(200))

object_tables.add(process)
reco_modules.add(process)

process.out = px.OutputModule("PellixOutputModule",
    fileName=px.untracked.string("reco.root"))
process.end = px.EndPath(process.out)
