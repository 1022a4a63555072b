"""The reconstructed-object producers on synthetic events: vertex tables,
trigger objects, global variables (with an extension from a second
producer), muon identification, jet energy rings, cross-cleaning flags and
the lost-track flags of the isolated tracks, written to reco.root.

    pellix-run examples/reco_job.py              # or: -n 500 -j 2
"""
import pellix.config as cms

import object_tables
import reco_modules

process = cms.Process("RECO")
process.source = cms.Source("SyntheticSource",
    numberOfEvents=cms.untracked.uint64(1000),
    eventsPerLuminosityBlock=cms.untracked.uint32(200))

object_tables.add(process)
reco_modules.add(process)

process.out = cms.OutputModule("PellixOutputModule",
    fileName=cms.untracked.string("reco.root"))
process.end = cms.EndPath(process.out)
