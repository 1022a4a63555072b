"""pellix's main job: synthetic events through every module of the package,
written by PellixOutputModule into out.root (scripts/run-main-job runs it).

    pellix-run examples/full_job.py              # or: -n 500 -j 2
"""
import pellix.config as cms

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

process.tables = cms.Path(process.pellixMetadata + process.lhcInfoTable)

# Generator level: the LHE record as event and particle tables, and the
# pileup summary with densities in |z| bins (cm) around the primary vertex.
process.lheInfoTable = cms.EDProducer("LHETablesProducer",
    lheInfo=cms.VInputTag("externalLHEProducer"),
    storeLHEParticles=True)
process.puTable = cms.EDProducer("NPUTablesProducer",
    src=cms.InputTag("slimmedAddPileupInfo"),
    zbins=cms.vdouble(0, 1, 2, 3, 4, 6, 8, 10, 15),
    savePtHatMax=True)
process.generatorTables = cms.Path(process.lheInfoTable + process.puTable)

process.out = cms.OutputModule("PellixOutputModule",
    fileName=cms.untracked.string("out.root"))
process.end = cms.EndPath(process.out)
