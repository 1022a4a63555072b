"""pellix's main job: synthetic events through every module of the package,
written by PellixOutputModule into out.root (scripts/run-main-job runs it).

    pellix-run examples/full_job.py              # or: -n 500 -j 2

The modules come in groups, each in a file beside this one that other jobs
import too: object_tables.py, reco_modules.py (reco_job.py), gen_modules.py
(gen_job.py).
"""
import pellix.config as cms

import gen_modules
import object_tables
import reco_modules

process = cms.Process("PELLIX")
process.source = cms.Source("SyntheticSource",
    numberOfEvents=cms.untracked.uint64(5000),
    eventsPerLuminosityBlock=cms.untracked.uint32(500))

# Run strings, stored as string objects in the file.
process.pellixMetadata = cms.EDProducer("UniqueStringProducer",
    strings=cms.PSet(
        tag=cms.string("pellix-main-job"),
        release=cms.string("pellix 0.1.0")))

# Beam conditions of each luminosity block.
process.lhcInfoTable = cms.EDProducer("LHCInfoProducer")
process.runTables = cms.Path(process.pellixMetadata + process.lhcInfoTable)

object_tables.add(process)
reco_modules.add(process)
gen_modules.add(process)

process.out = cms.OutputModule("PellixOutputModule",
    fileName=cms.untracked.string("out.root"))
process.end = cms.EndPath(process.out)
