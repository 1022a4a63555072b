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

# Event-level sums over the packed particle-flow candidates, and a second
# producer extending the same singleton table with the lost tracks.
process.pfCandidatesTable = cms.EDProducer("GlobalVariablesTableProducer",
    name=cms.string("PFCandidates"),
    variables=cms.PSet(
        n=cms.PSet(type=cms.string("candidatesize"), doc=cms.string("number of packed PF candidates"),
                   src=cms.InputTag("packedPFCandidates")),
        sumPt=cms.PSet(type=cms.string("candidatescalarsum"), doc=cms.string("scalar pt sum of the packed PF candidates"),
                       src=cms.InputTag("packedPFCandidates")),
        mass=cms.PSet(type=cms.string("candidatesummass"), doc=cms.string("invariant mass of all packed PF candidates"),
                      src=cms.InputTag("packedPFCandidates"))))
process.lostTracksTable = cms.EDProducer("GlobalVariablesTableProducer",
    name=cms.string("PFCandidates"),
    extension=cms.bool(True),
    variables=cms.PSet(
        nLostTracks=cms.PSet(type=cms.string("candidatesize"), doc=cms.string("number of lost tracks"),
                             src=cms.InputTag("lostTracks")),
        lostTracksSumPt=cms.PSet(type=cms.string("candidatescalarsum"), doc=cms.string("scalar pt sum of the lost tracks"),
                                 src=cms.InputTag("lostTracks"))))

# Which isolated tracks come from lost tracks, as a value map for a table
# producer of the isolated tracks.
process.isFromLostTrack = cms.EDProducer("IsFromLostTrackMapProducer",
    srcIsoTracks=cms.InputTag("isolatedTracks"),
    packedPFCandidates=cms.InputTag("packedPFCandidates"),
    lostTracks=cms.InputTag("lostTracks"))

# Muon IDs, jet energy rings and cleaning flags extend the Muon and Jet
# tables (and the other object tables for the cleaner). The job has no such
# main tables yet, so these modules carry labels that the output module's
# default commands (which keep the tables of *Table modules) leave out;
# renaming them to muonIDTable, energyRingsTable and crossCleanerTable puts
# their columns into the file once the main tables exist.
process.muonIDs = cms.EDProducer("MuonIDTableProducer",
    muons=cms.InputTag("slimmedMuons"),
    name=cms.string("Muon"))
process.jetEnergyRings = cms.EDProducer("EnergyRingsTableProducer",
    src=cms.InputTag("slimmedJets"),
    name=cms.string("Jet"))
process.crossCleaner = cms.EDProducer("PellixSimpleCrossCleaner",
    jetSel=cms.string("pt > 30"),
    muonSel=cms.string("pt > 10"),
    electronSel=cms.string("pt > 15"))

process.tables = cms.Path(process.pellixMetadata + process.lhcInfoTable
                          + process.pfCandidatesTable + process.lostTracksTable + process.isFromLostTrack
                          + process.muonIDs + process.jetEnergyRings + process.crossCleaner)

# Main, other and secondary vertices.
process.vertexTable = cms.EDProducer("VertexTableProducer",
    pvSrc=cms.InputTag("offlineSlimmedPrimaryVertices"),
    goodPvCut=cms.string("!isFake && ndof > 4 && abs(z) <= 24 && position.Rho <= 2"),
    svSrc=cms.InputTag("slimmedSecondaryVertices"),
    svCut=cms.string("pt > 0"),
    dlenMin=cms.double(0),
    dlenSigMin=cms.double(3),
    storeCharge=cms.bool(True),
    pvName=cms.string("PV"),
    svName=cms.string("SV"),
    svDoc=cms.string("secondary vertices"))

# Trigger objects with their L1 seeds and the filters they passed.
process.triggerObjectTable = cms.EDProducer("TriggerObjectTableProducer",
    name=cms.string("TrigObj"),
    src=cms.InputTag("slimmedPatTrigger"),
    l1EG=cms.InputTag("l1Objects", "EGamma"),
    l1Sum=cms.InputTag("l1Objects", "EtSum"),
    l1Jet=cms.InputTag("l1Objects", "Jet"),
    l1Muon=cms.InputTag("l1Objects", "Muon"),
    l1Tau=cms.InputTag("l1Objects", "Tau"),
    selections=cms.VPSet(
        cms.PSet(name=cms.string("Electron"), id=cms.int32(11),
            sel=cms.string("type(82) && pt > 7"),
            l1seed=cms.string("type(-98)"), l1deltaR=cms.double(0.3),
            skipObjectsNotPassingQualityBits=cms.bool(False),
            qualityBits=cms.string('filter("hltEle32WPTightGsf*Filter")'),
            qualityBitsDoc=cms.string("1 = WPTight")),
        cms.PSet(name=cms.string("Photon"), id=cms.int32(22),
            sel=cms.string("type(92) && pt > 20"),
            l1seed=cms.string("type(-98)"), l1deltaR=cms.double(0.3),
            skipObjectsNotPassingQualityBits=cms.bool(True),
            qualityBits=cms.string('filter("hltEG20L1SingleEGOrEtFilter")'),
            qualityBitsDoc=cms.string("1 = hltEG20")),
        cms.PSet(name=cms.string("Muon"), id=cms.int32(13),
            sel=cms.string('type(83) && pt > 5 && coll("hltIterL3MuonCandidates*")'),
            l1seed=cms.string("type(-81)"), l1deltaR=cms.double(0.5),
            l1seed_2=cms.string("type(-81)"), l1deltaR_2=cms.double(0.3),
            skipObjectsNotPassingQualityBits=cms.bool(False),
            qualityBits=cms.string('filter("*L3Filtered24Q") + 2 * filter("hltL3crIso*Filtered0p07")'),
            qualityBitsDoc=cms.string("1 = Mu24, 2 = IsoMu24")),
        cms.PSet(name=cms.string("Jet"), id=cms.int32(1),
            sel=cms.string("type(85) && pt > 30"),
            l1seed=cms.string("type(-99)"), l1deltaR=cms.double(0.3),
            l2seed=cms.string("type(85)"), l2deltaR=cms.double(0.3),
            skipObjectsNotPassingQualityBits=cms.bool(False),
            qualityBits=cms.string('filter("hltSinglePFJet500")'),
            qualityBitsDoc=cms.string("1 = PFJet500"))))

process.vertexAndTriggerTables = cms.Path(process.vertexTable + process.triggerObjectTable)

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
