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

process.out = cms.OutputModule("PellixOutputModule",
    fileName=cms.untracked.string("out.root"))
process.end = cms.EndPath(process.out)
