"""The generator-level producers: the LHE record as event and particle
tables, and the pileup summary.

    import gen_modules
    gen_modules.add(process)
"""
import pellix.config as cms


def add(process):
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
