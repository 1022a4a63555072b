"""The generator-level, forward-proton and electron/photon producers on
synthetic events: LHE event and particle tables, pileup densities, generator
jets with their tau flags (and merged with the generator particles), the
forward-proton track table, and the electrons' and photons' energy ratio and
seed gain as columns of their tables, written to gen.root.

    pellix-run examples/gen_job.py               # or: -n 500 -j 2
"""
import pellix.config as cms

import gen_modules
import object_tables

process = cms.Process("GEN")
process.source = cms.Source("SyntheticSource",
    numberOfEvents=cms.untracked.uint64(1000),
    eventsPerLuminosityBlock=cms.untracked.uint32(200))

object_tables.add(process)
gen_modules.add(process)

process.out = cms.OutputModule("PellixOutputModule",
    fileName=cms.untracked.string("gen.root"))
process.end = cms.EndPath(process.out)
