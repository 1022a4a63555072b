"""The generator-level, forward-proton and electron/photon producers on
synthetic events: LHE event and particle tables, pileup densities, generator
jets with their tau flags (and merged with the generator particles), the
forward-proton track table, and the electrons' and photons' energy ratio and
seed gain as columns of their tables, written to gen.root.

    pellix-run examples/gen_job.py               # or: -n 500 -j 2
"""
import pellix.config as px

import gen_modules
import object_tables

process = px.Process("GEN")
process.source = px.Source("SyntheticSource",
    numberOfEvents=px.untracked.uint64(1000),
    eventsPerLuminosityBlock=px.untracked.uint32(200))

object_tables.add(process)
gen_modules.add(process)

process.out = px.OutputModule("PellixOutputModule",
    fileName=px.untracked.string("gen.root"))
process.end = px.EndPath(process.out)
