"""Example job: tables, flags, a generator-model string, run metadata and
beam conditions from synthetic events, written by PellixOutputModule with
its default output commands into tables.root.

    pellix-run examples/tables_job.py            # or: -n 500 -j 2
    python3 -m pellix.dump examples/tables_job.py > examples/tables_job.json
"""
import pellix.config as px

process = px.Process("TABLES")
process.source = px.Source("SyntheticSource",
    numberOfEvents=px.untracked.uint64(200),
    eventsPerLuminosityBlock=px.untracked.uint32(50))
process.pluginLibraries = ["pellix_example_tables"]

# A collection table "Jet", an extension adding Jet_area, a singleton
# "Example", and the per-block generator model string "genModel".
process.exampleTable = px.EDProducer("ExampleTableProducer",
    maxJets=px.int32(4),
    models=px.vstring("ModelA", "ModelB"))

# Run strings, stored as string objects in the file.
process.pellixMetadata = px.EDProducer("UniqueStringProducer",
    strings=px.PSet(
        tag=px.string("tables-example"),
        release=px.string("pellix 0.1.0")))

# Beam conditions of each luminosity block.
process.lhcInfoTable = px.EDProducer("LHCInfoProducer")

# Flag paths: their decisions become Flag bits of this process in Events.
process.everySecond = px.EDFilter("ExampleEventFilter", every=px.uint32(2))
process.everyThird = px.EDFilter("ExampleEventFilter", every=px.uint32(3))
process.tables = px.Path(process.exampleTable + process.pellixMetadata + process.lhcInfoTable)
process.Flag_everySecond = px.Path(process.everySecond)
process.Flag_everyThird = px.Path(process.everyThird)

process.out = px.OutputModule("PellixOutputModule",
    fileName=px.untracked.string("tables.root"))
process.end = px.EndPath(process.out)
