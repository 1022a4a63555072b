"""Example job: tables, flags, a generator-model string, run metadata and
beam conditions from synthetic events, written by PellixOutputModule with
its default output commands into tables.root.

    pellix-run examples/tables_job.py            # or: -n 500 -j 2
    python3 -m pellix.dump examples/tables_job.py > examples/tables_job.json
"""
import pellix.config as cms

process = cms.Process("TABLES")
process.source = cms.Source("SyntheticSource",
    numberOfEvents=cms.untracked.uint64(200),
    eventsPerLuminosityBlock=cms.untracked.uint32(50))
process.pluginLibraries = ["pellix_example_tables"]

# A collection table "Jet", an extension adding Jet_area, a singleton
# "Example", and the per-block generator model string "genModel".
process.exampleTable = cms.EDProducer("ExampleTableProducer",
    maxJets=cms.int32(4),
    models=cms.vstring("ModelA", "ModelB"))

# Run strings, stored as string objects in the file.
process.pellixMetadata = cms.EDProducer("UniqueStringProducer",
    strings=cms.PSet(
        tag=cms.string("tables-example"),
        release=cms.string("pellix 0.1.0")))

# Beam conditions of each luminosity block.
process.lhcInfoTable = cms.EDProducer("LHCInfoProducer")

# Flag paths: their decisions become Flag bits of this process in Events.
process.everySecond = cms.EDFilter("ExampleEventFilter", every=cms.uint32(2))
process.everyThird = cms.EDFilter("ExampleEventFilter", every=cms.uint32(3))
process.tables = cms.Path(process.exampleTable + process.pellixMetadata + process.lhcInfoTable)
process.Flag_everySecond = cms.Path(process.everySecond)
process.Flag_everyThird = cms.Path(process.everyThird)

process.out = cms.OutputModule("PellixOutputModule",
    fileName=cms.untracked.string("tables.root"))
process.end = cms.EndPath(process.out)
