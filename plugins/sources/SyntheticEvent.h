#pragma once
// One synthetic event while it is being made: the host's event, its random
// stream, the source's product tokens and limits, and what the builders
// (SyntheticBuilders.h) made so far, for the ones that run after them.
#include <string>
#include <vector>

#include "framework/interface/Event.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/TriggerResults.h"
#include "framework/interface/ValueMap.h"
#include "physics/interface/EcalRecHit.h"
#include "physics/interface/Electron.h"
#include "physics/interface/ForwardProton.h"
#include "physics/interface/Jet.h"
#include "physics/interface/L1Objects.h"
#include "physics/interface/LHEEventProduct.h"
#include "physics/interface/LorentzVector.h"
#include "physics/interface/Muon.h"
#include "physics/interface/PackedCandidate.h"
#include "physics/interface/Photon.h"
#include "physics/interface/PileupSummaryInfo.h"
#include "physics/interface/SortedCollection.h"
#include "physics/interface/Tau.h"
#include "physics/interface/TriggerObjectStandAlone.h"
#include "physics/interface/Vertex.h"
#include "plugins/sources/SyntheticRandom.h"

namespace pellix::synthetic {

template <class T>
using Tok = edm::EDPutTokenT<T>;

// Largest number of each kind of object in an event.
struct Multiplicities {
  int vertices, muons, electrons, photons, jets, taus, secondaryVertices, extraCandidates;
};

// Every product of the source, in the order the source declares them.
struct Products {
  Tok<reco::VertexCollection> vertices;
  Tok<edm::ValueMap<float>> scores;
  Tok<pat::PackedCandidateCollection> packed, lost;
  Tok<reco::VertexCompositePtrCandidateCollection> secondaryVertices;
  Tok<pat::IsolatedTrackCollection> isolatedTracks;
  Tok<reco::TrackCollection> muonTracks;
  Tok<pat::MuonCollection> muons;
  Tok<reco::CaloClusterCollection> clusters;
  Tok<reco::SuperClusterCollection> superClusters;
  Tok<reco::PhotonCoreCollection> photonCores;
  Tok<edm::SortedCollection<EcalRecHit>> hitsEB, hitsEE;
  Tok<pat::ElectronCollection> electrons;
  Tok<pat::PhotonCollection> photons;
  Tok<pat::JetCollection> jets;
  Tok<pat::TauCollection> taus;
  Tok<pat::TriggerObjectStandAloneCollection> triggerObjects;
  Tok<l1t::EGammaBxCollection> l1EGamma;
  Tok<l1t::EtSumBxCollection> l1Sums;
  Tok<l1t::JetBxCollection> l1Jets;
  Tok<l1t::MuonBxCollection> l1Muons;
  Tok<l1t::TauBxCollection> l1Taus;
  Tok<edm::TriggerResults> hltResults;
  Tok<reco::GenParticleCollection> genParticles;
  Tok<reco::GenJetCollection> genJets;
  Tok<LHEEventProduct> lhe;
  Tok<std::vector<PileupSummaryInfo>> pileup;
  Tok<QuorpLocalTrackLiteCollection> localTracks;
  Tok<reco::ForwardProtonCollection> multiRP, singleRP;
};

// The trigger paths of the earlier "HLT" process, in result order.
inline std::vector<std::string> const kHltPaths = {"HLT_IsoMu24_v13", "HLT_Ele32_WPTight_Gsf_v15", "HLT_PFJet500_v21",
                                                   "HLT_ZeroBias_v6"};

struct Lepton {
  math::XYZTLorentzVector p4;
  int pdgId;
};

struct SyntheticEvent {
  edm::Event& event;
  SyntheticRandom& random;
  Products const& products;
  Multiplicities const& limits;
  edm::ParameterSetID const& hltPaths;  // the set naming kHltPaths

  // Made so far, in the order the builders run.
  reco::Vertex::Point pv{};
  std::vector<Lepton> muons{}, electrons{};
  std::vector<math::XYZTLorentzVector> photons{};
  edm::OrphanHandle<pat::MuonCollection> muonHandle{};
  edm::OrphanHandle<pat::ElectronCollection> electronHandle{};
  std::vector<math::XYZTLorentzVector> jetAxes{};
};

}  // namespace pellix::synthetic
