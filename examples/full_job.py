"""pellix's main job: synthetic events through every module of the package,
written by PellixOutputModule into out.root (scripts/run-main-job runs it).

    pellix-run examples/full_job.py              # or: -n 500 -j 2

The modules come in groups, each in a file beside this one that other jobs
import too: object_tables.py, reco_modules.py (reco_job.py), gen_modules.py
(gen_job.py).
"""
import pellix.config as px

import gen_modules
import object_tables
import reco_modules

process = px.Process("PELLIX")
process.source = px.Source("SyntheticSource",
    numberOfEvents=px.untracked.uint64(5000),
    eventsPerLuminosityBlock=px.untracked.uint32(500))

# Run strings, stored as string objects in the file.
process.pellixMetadata = px.EDProducer("UniqueStringProducer",
    strings=px.PSet(
        tag=px.string("pellix-main-job"),
        release=px.string("pellix 0.1.0")))

# Beam conditions of each luminosity block.
process.lhcInfoTable = px.EDProducer("LHCInfoProducer")
process.runTables = px.Path(process.pellixMetadata + process.lhcInfoTable)

object_tables.add(process)
reco_modules.add(process)
gen_modules.add(process)

process.out = px.OutputModule("PellixOutputModule",
    fileName=px.untracked.string("out.root"))
process.end = px.EndPath(process.out)
