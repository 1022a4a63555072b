"""The reconstructed-object producers: vertices, trigger objects, global
variables, muon identification, jet energy rings, lost tracks and cross
cleaning. They extend the object tables of object_tables.py.

    import object_tables, reco_modules
    object_tables.add(process)
    reco_modules.add(process)
"""
import pellix.config as px

from object_tables import candidate_table, value_map


def add(process):
    # Main, other and secondary vertices.
    process.vertexTable = px.EDProducer("VertexTableProducer",
        pvSrc=px.InputTag("offlineSlimmedPrimaryVertices"),
        goodPvCut=px.string("!isFake && ndof > 4 && abs(z) <= 24 && position.Rho <= 2"),
        svSrc=px.InputTag("slimmedSecondaryVertices"),
        svCut=px.string("pt > 0"),
        dlenMin=px.double(0),
        dlenSigMin=px.double(3),
        storeCharge=px.bool(True),
        pvName=px.string("PV"),
        svName=px.string("SV"),
        svDoc=px.string("secondary vertices"))

    # Trigger objects with their L1 seeds and the filters they passed.
    process.triggerObjectTable = px.EDProducer("TriggerObjectTableProducer",
        name=px.string("TrigObj"),
        src=px.InputTag("slimmedPatTrigger"),
        l1EG=px.InputTag("l1Objects", "EGamma"),
        l1Sum=px.InputTag("l1Objects", "EtSum"),
        l1Jet=px.InputTag("l1Objects", "Jet"),
        l1Muon=px.InputTag("l1Objects", "Muon"),
        l1Tau=px.InputTag("l1Objects", "Tau"),
        selections=px.VPSet(
            px.PSet(name=px.string("Electron"), id=px.int32(11),
                sel=px.string("type(82) && pt > 7"),
                l1seed=px.string("type(-98)"), l1deltaR=px.double(0.3),
                skipObjectsNotPassingQualityBits=px.bool(False),
                qualityBits=px.string('filter("hltEle32WPTightGsf*Filter")'),
                qualityBitsDoc=px.string("1 = WPTight")),
            px.PSet(name=px.string("Photon"), id=px.int32(22),
                sel=px.string("type(92) && pt > 20"),
                l1seed=px.string("type(-98)"), l1deltaR=px.double(0.3),
                skipObjectsNotPassingQualityBits=px.bool(True),
                qualityBits=px.string('filter("hltEG20L1SingleEGOrEtFilter")'),
                qualityBitsDoc=px.string("1 = hltEG20")),
            px.PSet(name=px.string("Muon"), id=px.int32(13),
                sel=px.string('type(83) && pt > 5 && coll("hltIterL3MuonCandidates*")'),
                l1seed=px.string("type(-81)"), l1deltaR=px.double(0.5),
                l1seed_2=px.string("type(-81)"), l1deltaR_2=px.double(0.3),
                skipObjectsNotPassingQualityBits=px.bool(False),
                qualityBits=px.string('filter("*L3Filtered24Q") + 2 * filter("hltL3crIso*Filtered0p07")'),
                qualityBitsDoc=px.string("1 = Mu24, 2 = IsoMu24")),
            px.PSet(name=px.string("Jet"), id=px.int32(1),
                sel=px.string("type(85) && pt > 30"),
                l1seed=px.string("type(-99)"), l1deltaR=px.double(0.3),
                l2seed=px.string("type(85)"), l2deltaR=px.double(0.3),
                skipObjectsNotPassingQualityBits=px.bool(False),
                qualityBits=px.string('filter("hltSinglePFJet500")'),
                qualityBitsDoc=px.string("1 = PFJet500"))))

    # Event-level sums over the packed particle-flow candidates, and a second
    # producer extending the same singleton table with the lost tracks.
    process.pfCandidatesTable = px.EDProducer("GlobalVariablesTableProducer",
        name=px.string("PFCandidates"),
        variables=px.PSet(
            n=px.PSet(type=px.string("candidatesize"), doc=px.string("number of packed PF candidates"),
                       src=px.InputTag("packedPFCandidates")),
            sumPt=px.PSet(type=px.string("candidatescalarsum"), doc=px.string("scalar pt sum of the packed PF candidates"),
                           src=px.InputTag("packedPFCandidates")),
            mass=px.PSet(type=px.string("candidatesummass"), doc=px.string("invariant mass of all packed PF candidates"),
                          src=px.InputTag("packedPFCandidates"))))
    process.lostTracksTable = px.EDProducer("GlobalVariablesTableProducer",
        name=px.string("PFCandidates"),
        extension=px.bool(True),
        variables=px.PSet(
            nLostTracks=px.PSet(type=px.string("candidatesize"), doc=px.string("number of lost tracks"),
                                 src=px.InputTag("lostTracks")),
            lostTracksSumPt=px.PSet(type=px.string("candidatescalarsum"), doc=px.string("scalar pt sum of the lost tracks"),
                                     src=px.InputTag("lostTracks"))))

    # Which isolated tracks come from lost tracks: a value map, written as a
    # column of the isolated-track table (an extension of it).
    process.isFromLostTrack = px.EDProducer("IsFromLostTrackMapProducer",
        srcIsoTracks=px.InputTag("isolatedTracks"),
        packedPFCandidates=px.InputTag("packedPFCandidates"),
        lostTracks=px.InputTag("lostTracks"))

    process.isoTrackLostTable = candidate_table("isolatedTracks", "IsoTrack", extension=True,
        isFromLostTrack=value_map("isFromLostTrack", "isFromLostTrack", "bool", "comes from a lost track"))

    # Muon identification flags, jet energy rings and cleaning flags, as
    # extensions of the object tables.
    process.muonIDTable = px.EDProducer("MuonIDTableProducer",
        muons=px.InputTag("slimmedMuons"),
        name=px.string("Muon"))
    process.energyRingsTable = px.EDProducer("EnergyRingsTableProducer",
        src=px.InputTag("slimmedJets"),
        name=px.string("Jet"))
    process.crossCleanerTable = px.EDProducer("PellixSimpleCrossCleaner",
        jetSel=px.string("pt > 30"),
        muonSel=px.string("pt > 10"),
        electronSel=px.string("pt > 15"))

    process.recoTables = px.Path(process.vertexTable + process.triggerObjectTable
                                  + process.pfCandidatesTable + process.lostTracksTable
                                  + process.isFromLostTrack + process.isoTrackLostTable
                                  + process.muonIDTable + process.energyRingsTable + process.crossCleanerTable)
