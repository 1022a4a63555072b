"""The generator-level, forward-proton and electron/photon producers: the LHE
record and the pileup summary as tables, generator jets tagged for taus and
merged with the generator particles, the forward-proton track table with the
protons' arm and RP id, and the electrons' and photons' energy ratio and seed
gain. Their value maps reach the file as columns of the object tables of
object_tables.py (extensions, from the same example library).

    import object_tables, gen_modules
    object_tables.add(process)
    gen_modules.add(process)
"""
import pellix.config as px

from object_tables import candidate_table, value_map


def add(process):
    # The LHE record as event and particle tables, and the pileup summary
    # with densities in |z| bins (cm) around the primary vertex.
    process.lheInfoTable = px.EDProducer("LHETablesProducer",
        lheInfo=px.VInputTag("externalLHEProducer"),
        storeLHEParticles=True)
    process.puTable = px.EDProducer("NPUTablesProducer",
        src=px.InputTag("slimmedAddPileupInfo"),
        zbins=px.vdouble(0, 1, 2, 3, 4, 6, 8, 10, 15),
        savePtHatMax=True)

    # Generator jets flagged when a tau is among their constituents, and the
    # jets merged with the generator particles as one-particle jets.
    process.genJetTaus = px.EDProducer("GenJetTauTaggerProducer",
        src=px.InputTag("slimmedGenJets"))
    process.genJetsWithParticles = px.EDProducer("GenJetGenPartMerger",
        srcJet=px.InputTag("slimmedGenJets"),
        srcPart=px.InputTag("prunedGenParticles"),
        hasTauAnc=px.InputTag("genJetTaus"))
    process.genJetTable = candidate_table("slimmedGenJets", "GenJet", "generator jets",
        hasTauAnc=value_map("genJetTaus", "", "bool", "a tau is among the constituents"))
    process.genJetPartTable = candidate_table("genJetsWithParticles:merged", "GenJetPart",
        "generator jets followed by the generator particles as one-particle jets",
        hasTauAnc=value_map("genJetsWithParticles", "hasTauAnc", "bool", "jet with a tau among its constituents"))

    # Forward protons: the QuorpLocalTrack table, the arm of every multiRP
    # proton and the RP id of every singleRP proton (value maps keyed by the
    # protons, which are not candidates: they stay in the event).
    process.protonTable = px.EDProducer("ProtonProducer",
        tagRecoProtonsMulti=px.InputTag("forwardProtons", "multiRP"),
        tagRecoProtonsSingle=px.InputTag("forwardProtons", "singleRP"),
        tagTrackLite=px.InputTag("forwardLocalTracks"),
        storeSingleRPProtons=px.bool(True))

    # Electrons and photons: corrected over raw energy (the synthetic events
    # carry one collection, so it is both) and the gain of the seed crystal,
    # as columns added to the Electron and Photon tables.
    process.electronEnergyVar = px.EDProducer("ElectronEnergyVarProducer",
        srcRaw=px.InputTag("slimmedElectrons"),
        srcCorr=px.InputTag("slimmedElectrons"))
    process.photonEnergyVar = px.EDProducer("PhotonEnergyVarProducer",
        srcRaw=px.InputTag("slimmedPhotons"),
        srcCorr=px.InputTag("slimmedPhotons"))
    process.electronSeedGain = px.EDProducer("ElectronSeedGainProducer",
        src=px.InputTag("slimmedElectrons"))
    process.photonSeedGain = px.EDProducer("PhotonSeedGainProducer",
        src=px.InputTag("slimmedPhotons"))
    process.electronVarTable = candidate_table("slimmedElectrons", "Electron", extension=True,
        eCorr=value_map("electronEnergyVar", "eCorr", "float", "ratio of the corrected to the raw energy"),
        seedGain=value_map("electronSeedGain", "", "int", "gain of the seed crystal"))
    process.photonVarTable = candidate_table("slimmedPhotons", "Photon", extension=True,
        eCorr=value_map("photonEnergyVar", "eCorr", "float", "ratio of the corrected to the raw energy"),
        seedGain=value_map("photonSeedGain", "", "int", "gain of the seed crystal"))

    process.generatorTables = px.Path(process.lheInfoTable + process.puTable
        + process.genJetTaus + process.genJetsWithParticles + process.genJetTable + process.genJetPartTable
        + process.protonTable
        + process.electronEnergyVar + process.photonEnergyVar + process.electronSeedGain + process.photonSeedGain
        + process.electronVarTable + process.photonVarTable)
