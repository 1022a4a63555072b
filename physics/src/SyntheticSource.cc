// "SyntheticSource": deterministic simulated events for running and testing
// whole jobs without input files. Every event is drawn from its own random
// stream (seed and event number), so the same seed gives the same events
// whatever the thread count, and every record the producers read is present
// and mutually consistent: jets and taus are made of packed candidates, the
// secondary vertices' daughters and the isolated tracks point into the
// packed (or lost-track) collections, muons carry their tracks, electrons
// and photons their superclusters, seed clusters and rec hits, trigger
// objects and L1 objects follow the reconstructed leptons and jets, the
// earlier "HLT" process's decisions follow the trigger objects, generator
// jets are built from the generator particles, the LHE record describes the
// hard Drell-Yan scatter the generator leptons come from, and the forward
// protons are built from the local tracks.
#include <algorithm>
#include <cmath>

#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ParameterSetRegistry.h"
#include "framework/interface/TriggerResults.h"
#include "framework/interface/ValueMap.h"
#include "physics/interface/DeltaR.h"
#include "physics/interface/Electron.h"
#include "physics/interface/EcalRecHit.h"
#include "physics/interface/ForwardProton.h"
#include "physics/interface/Jet.h"
#include "physics/interface/L1Objects.h"
#include "physics/interface/LHCInfo.h"
#include "physics/interface/LHEEventProduct.h"
#include "physics/interface/Muon.h"
#include "physics/interface/PackedCandidate.h"
#include "physics/interface/Photon.h"
#include "physics/interface/PileupSummaryInfo.h"
#include "physics/interface/QuorpDetId.h"
#include "physics/interface/SortedCollection.h"
#include "physics/interface/Tau.h"
#include "physics/interface/TriggerObjectStandAlone.h"
#include "physics/interface/Vertex.h"
#include "physics/src/RunLumiSequence.h"
#include "physics/src/SyntheticRandom.h"

namespace {

using math::XYZTLorentzVector;
using pellix::SyntheticRandom;
template <class T>
using Tok = edm::EDPutTokenT<T>;

// Shared by the conditions record and the forward protons' momenta, so the beam energy that
// readers see and the proton pz values stay consistent.
constexpr double kBeamEnergy = 6500;

// Upper limits per event. The constructor fills this with positional braces, so the member order
// here must match the order of the parameters read there.
struct Multiplicities {
  int vertices, muons, electrons, photons, jets, taus, secondaryVertices, extraCandidates;
};

// Masses are looked up without regard to sign, so particle and antiparticle agree. Codes not
// listed, photons (22) among them, come out massless.
double massOf(int pdgId) {
  switch (std::abs(pdgId)) {
    case 11: return 0.000511;
    case 13: return 0.10566;
    case 211: return 0.13957;
    case 130: return 0.49761;
    default: return 0.0;
  }
}

// The sign matters here: positive lepton codes are negatively charged, so 13 gives -1 and -13
// gives +1, while 211 gives +1. Photons, code 130 and anything unlisted are neutral.
int chargeOf(int pdgId) {
  switch (pdgId) {
    case 211: case -11: case -13: case -15: return 1;
    case -211: case 11: case 13: case 15: return -1;
    default: return 0;
  }
}

double deltaR(XYZTLorentzVector const& a, XYZTLorentzVector const& b) {
  return reco::deltaR(a.eta(), a.phi(), b.eta(), b.phi());
}

// minPt is a hard floor and meanPt governs only the exponential part added above it, so a muon
// drawn with (15, 3) has a pt of at least 3. Eta is flat within maxEta on both sides.
XYZTLorentzVector randomP4(SyntheticRandom& r, double meanPt, double minPt, double maxEta, double mass) {
  return XYZTLorentzVector::fromPtEtaPhiM(minPt + r.exponential(meanPt), r.uniform(-maxEta, maxEta), r.phi(), mass);
}

// The trigger paths of the earlier "HLT" process, in result order.
std::vector<std::string> const kHltPaths = {"HLT_IsoMu24_v13", "HLT_Ele32_WPTight_Gsf_v15", "HLT_PFJet500_v21",
                                            "HLT_ZeroBias_v6"};

// The framework asks next() what comes next, and readEvent() then builds one whole event by
// running the make functions in a fixed order. They pass truth to each other through the per-event
// members rather than through the event, so one source object can build only one event at a time.
class SyntheticSource : public edm::InputSource {
public:
  explicit SyntheticSource(edm::ParameterSet const& p)
      : edm::InputSource(p),
        numberOfEvents_(p.getUntrackedParameter<std::uint64_t>("numberOfEvents")),
        seed_(p.getUntrackedParameter<std::uint64_t>("seed")),
        ids_(p.getUntrackedParameter<std::uint32_t>("firstRun"), p.getUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock")),
        max_{p.getUntrackedParameter<int>("maxVertices"),       p.getUntrackedParameter<int>("maxMuons"),
             p.getUntrackedParameter<int>("maxElectrons"),      p.getUntrackedParameter<int>("maxPhotons"),
             p.getUntrackedParameter<int>("maxJets"),           p.getUntrackedParameter<int>("maxTaus"),
             p.getUntrackedParameter<int>("maxSecondaryVertices"), p.getUntrackedParameter<int>("maxExtraCandidates")} {
    // makeVertices draws at least one vertex and takes the front one as the origin of everything
    // else in the event, so a limit of zero cannot be allowed. The other limits may be zero.
    if (max_.vertices < 1) throw edm::Exception(edm::errors::Configuration) << "SyntheticSource: maxVertices must be at least 1";
    // The trigger results below are registered under the process name "HLT" instead of the current
    // one, and that name is declared as an earlier process first.
    setEarlierProcesses({"HLT"});
    // The labels and instance names are what consumers look up, so renaming one here breaks the
    // configurations that read it. The tokens are kept because every put in the make functions
    // goes through them.
    vertices_ = producesAs<reco::VertexCollection>("offlineSlimmedPrimaryVertices", "");
    scores_ = producesAs<edm::ValueMap<float>>("offlineSlimmedPrimaryVertices", "");
    packed_ = producesAs<pat::PackedCandidateCollection>("packedPFCandidates", "");
    lost_ = producesAs<pat::PackedCandidateCollection>("lostTracks", "");
    svs_ = producesAs<reco::VertexCompositePtrCandidateCollection>("slimmedSecondaryVertices", "");
    isoTracks_ = producesAs<pat::IsolatedTrackCollection>("isolatedTracks", "");
    tracks_ = producesAs<reco::TrackCollection>("muonTracks", "");
    muons_ = producesAs<pat::MuonCollection>("slimmedMuons", "");
    clusters_ = producesAs<reco::CaloClusterCollection>("reducedEgamma", "reducedEBEEClusters");
    superClusters_ = producesAs<reco::SuperClusterCollection>("reducedEgamma", "reducedSuperClusters");
    cores_ = producesAs<reco::PhotonCoreCollection>("reducedEgamma", "reducedGedPhotonCores");
    hitsEB_ = producesAs<edm::SortedCollection<EcalRecHit>>("reducedEgamma", "reducedEBRecHits");
    hitsEE_ = producesAs<edm::SortedCollection<EcalRecHit>>("reducedEgamma", "reducedEERecHits");
    electrons_ = producesAs<pat::ElectronCollection>("slimmedElectrons", "");
    photons_ = producesAs<pat::PhotonCollection>("slimmedPhotons", "");
    jets_ = producesAs<pat::JetCollection>("slimmedJets", "");
    taus_ = producesAs<pat::TauCollection>("slimmedTaus", "");
    triggerObjects_ = producesAs<pat::TriggerObjectStandAloneCollection>("slimmedPatTrigger", "");
    l1EG_ = producesAs<l1t::EGammaBxCollection>("l1Objects", "EGamma");
    l1Sum_ = producesAs<l1t::EtSumBxCollection>("l1Objects", "EtSum");
    l1Jet_ = producesAs<l1t::JetBxCollection>("l1Objects", "Jet");
    l1Muon_ = producesAs<l1t::MuonBxCollection>("l1Objects", "Muon");
    l1Tau_ = producesAs<l1t::TauBxCollection>("l1Objects", "Tau");
    hlt_ = producesAs<edm::TriggerResults>("TriggerResults", "", "HLT");
    genParticles_ = producesAs<reco::GenParticleCollection>("prunedGenParticles", "");
    genJets_ = producesAs<reco::GenJetCollection>("slimmedGenJets", "");
    lhe_ = producesAs<LHEEventProduct>("externalLHEProducer", "");
    pileup_ = producesAs<std::vector<PileupSummaryInfo>>("slimmedAddPileupInfo", "");
    localTracks_ = producesAs<QuorpLocalTrackLiteCollection>("forwardLocalTracks", "");
    multiRP_ = producesAs<reco::ForwardProtonCollection>("forwardProtons", "multiRP");
    singleRP_ = producesAs<reco::ForwardProtonCollection>("forwardProtons", "singleRP");
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription d;
    d.addUntracked<std::uint64_t>("numberOfEvents", 100)->setComment("events to make");
    d.addUntracked<std::uint64_t>("seed", 1)->setComment("random seed; the same seed gives the same events");
    d.addUntracked<std::uint32_t>("firstRun", 1)->setComment("run number");
    d.addUntracked<std::uint32_t>("eventsPerLuminosityBlock", 100)
        ->setComment("events in each luminosity block; 0: all in one");
    d.addUntracked<int>("maxVertices", 10)->setComment("primary vertices per event: 1 to this");
    d.addUntracked<int>("maxMuons", 3)->setComment("muons per event: 0 to this");
    d.addUntracked<int>("maxElectrons", 2)->setComment("electrons per event: 0 to this");
    d.addUntracked<int>("maxPhotons", 2)->setComment("photons per event: 0 to this");
    d.addUntracked<int>("maxJets", 6)->setComment("jets per event: 0 to this");
    d.addUntracked<int>("maxTaus", 1)->setComment("hadronic taus per event: 0 to this");
    d.addUntracked<int>("maxSecondaryVertices", 3)->setComment("secondary vertices per event: 0 to this");
    d.addUntracked<int>("maxExtraCandidates", 40)
        ->setComment("packed candidates outside jets and taus per event: 0 to this");
    descriptions.add("SyntheticSource", d);
  }

  // Only reports whether events remain; made_ is advanced by readEvent or skipEvents, not here.
  edm::SourceItem next() override { return ids_.next(made_ < numberOfEvents_); }

  // Skips at most what is left: with 100 events, 95 made and n = 10, it skips and returns 5. The
  // subtraction is unsigned and relies on made_ not exceeding numberOfEvents_. The counter and the
  // id sequence must move together, or event numbers would no longer match the count. No random
  // draws are needed, because each event's stream starts from its own number.
  std::uint64_t skipEvents(std::uint64_t n, edm::EventPrincipal&) override {
    std::uint64_t const skipped = std::min(n, numberOfEvents_ - made_);
    made_ += skipped;
    ids_.skip(skipped);
    return skipped;
  }

  std::optional<std::uint64_t> size() const override { return numberOfEvents_; }

  // Stores the path names in the registry and keeps the resulting id, which makeTrigger attaches
  // to each TriggerResults. It has to run before the first event, otherwise the results would
  // carry an id that leads to no names.
  void readRun(edm::Run&) override {
    // The earlier process's path names, for edm::TriggerNames.
    edm::ParameterSet hltProcess;
    hltProcess.addParameter("@trigger_paths", kHltPaths);
    hltPSetID_ = edm::pset::Registry::instance().insertMapped(hltProcess);
  }

  void updateConditions(edm::EventID const& block, edm::EventSetup& setup) override {
    // Crossing angle levelled down during the fill, one step per block.
    float const angle = 160.f - 2.f * static_cast<float>(block.luminosityBlock() % 10);
    setup.put<LHCInfoRcd>(std::make_shared<LHCInfo const>(angle, 0.3f, static_cast<float>(kBeamEnergy)));
  }

  void readEvent(edm::Event& event) override;

private:
  // Truth record of a reconstructed lepton, kept so that the trigger and generator builders can
  // start from the same momentum and flavour. The charge is recovered from the sign of pdgId.
  struct Lepton {
    XYZTLorentzVector p4;
    int pdgId;
  };

  void makeVertices(edm::Event&, SyntheticRandom&);
  void makeCandidatesAndJets(edm::Event&, SyntheticRandom&);
  void makeMuons(edm::Event&, SyntheticRandom&);
  void makeEGamma(edm::Event&, SyntheticRandom&);
  void makeTrigger(edm::Event&, SyntheticRandom&);
  void makeGenerator(edm::Event&, SyntheticRandom&);
  void makePileup(edm::Event&, SyntheticRandom&);
  void makeProtons(edm::Event&, SyntheticRandom&);

  std::uint64_t numberOfEvents_;
  std::uint64_t seed_;
  pellix::RunLumiSequence ids_;
  Multiplicities max_;
  // Counts events read and skipped alike, so the source stops after numberOfEvents_ in total even
  // when some were skipped.
  std::uint64_t made_ = 0;
  edm::ParameterSetID hltPSetID_;

  // Per-event state shared by the builders, in the order they run.
  reco::Vertex::Point pv_;
  // The drawn jet directions, not the summed momenta of the finished jets. Trigger objects, L1
  // jets and generator jets start from these axes, so they differ from the reconstructed jets by
  // the spread of the constituents.
  std::vector<XYZTLorentzVector> jetAxes_;
  std::vector<Lepton> muonsMade_, electronsMade_;
  std::vector<XYZTLorentzVector> photonsMade_;
  // Handles to the stored leptons, needed by the jet builder to make pointers for the overlap
  // lists. They are replaced in every event, even when the collection is empty.
  edm::OrphanHandle<pat::MuonCollection> muonHandle_;
  edm::OrphanHandle<pat::ElectronCollection> electronHandle_;

  Tok<reco::VertexCollection> vertices_;
  Tok<edm::ValueMap<float>> scores_;
  Tok<pat::PackedCandidateCollection> packed_, lost_;
  Tok<reco::VertexCompositePtrCandidateCollection> svs_;
  Tok<pat::IsolatedTrackCollection> isoTracks_;
  Tok<reco::TrackCollection> tracks_;
  Tok<pat::MuonCollection> muons_;
  Tok<reco::CaloClusterCollection> clusters_;
  Tok<reco::SuperClusterCollection> superClusters_;
  Tok<reco::PhotonCoreCollection> cores_;
  Tok<edm::SortedCollection<EcalRecHit>> hitsEB_, hitsEE_;
  Tok<pat::ElectronCollection> electrons_;
  Tok<pat::PhotonCollection> photons_;
  Tok<pat::JetCollection> jets_;
  Tok<pat::TauCollection> taus_;
  Tok<pat::TriggerObjectStandAloneCollection> triggerObjects_;
  Tok<l1t::EGammaBxCollection> l1EG_;
  Tok<l1t::EtSumBxCollection> l1Sum_;
  Tok<l1t::JetBxCollection> l1Jet_;
  Tok<l1t::MuonBxCollection> l1Muon_;
  Tok<l1t::TauBxCollection> l1Tau_;
  Tok<edm::TriggerResults> hlt_;
  Tok<reco::GenParticleCollection> genParticles_;
  Tok<reco::GenJetCollection> genJets_;
  Tok<LHEEventProduct> lhe_;
  Tok<std::vector<PileupSummaryInfo>> pileup_;
  Tok<QuorpLocalTrackLiteCollection> localTracks_;
  Tok<reco::ForwardProtonCollection> multiRP_, singleRP_;
};

void SyntheticSource::readEvent(edm::Event& event) {
  ++made_;
  // The seed is multiplied by a large odd constant before the event number is added, so different
  // seeds start far apart while neighbouring events differ by one. Run and block numbers do not
  // enter: event 50 looks the same whether events 1 to 49 were made or skipped.
  SyntheticRandom rng(seed_ * 0x2545F4914F6CDD1Dull + event.id().event());
  // These vectors are appended to by the builders, so without clearing them leptons and jets of
  // the previous event would leak into this one's trigger and generator records.
  jetAxes_.clear();
  muonsMade_.clear();
  electronsMade_.clear();
  photonsMade_.clear();
  // The order is part of the contract. Vertices set pv_, leptons must be stored before the jets
  // that list them as overlaps, and trigger and generator need leptons and jet axes. All builders
  // also share one random stream, so an added or removed draw changes everything built after it
  // for the same seed.
  makeVertices(event, rng);
  makeMuons(event, rng);
  makeEGamma(event, rng);
  makeCandidatesAndJets(event, rng);
  makeTrigger(event, rng);
  makeGenerator(event, rng);
  makePileup(event, rng);
  makeProtons(event, rng);
}

void SyntheticSource::makeVertices(edm::Event& event, SyntheticRandom& r) {
  int const n = r.integer(1, max_.vertices);
  auto vertices = std::make_unique<reco::VertexCollection>();
  std::vector<float> scores;
  double const beamX = 0.0107, beamY = 0.0417;
  for (int i = 0; i < n; ++i) {
    // The hard vertex comes first with the most tracks and the largest score.
    int const tracks = i == 0 ? r.integer(30, 80) : r.integer(3, 25);
    // The position error shrinks with the square root of the track count: 64 tracks give 0.004 / 8
    // = 0.0005. The covariance below holds squares, and its factor 4 makes the z error twice the
    // transverse one.
    double const sigma = 0.004 / std::sqrt(double(tracks));
    reco::Vertex::Point const pos(beamX + r.gaussian(0, 0.001), beamY + r.gaussian(0, 0.001), r.gaussian(0, 3.5));
    // Two degrees of freedom per track minus the three fitted coordinates, so 30 tracks give 57.
    // The chi-square is then drawn around ndof with width sqrt(2 ndof), the spread of a true
    // chi-square distribution.
    float const ndof = static_cast<float>(2 * tracks - 3);
    vertices->emplace_back(pos, math::SymMatrix33::diagonal(sigma * sigma, sigma * sigma, 4 * sigma * sigma),
                           static_cast<float>(r.gaussian(ndof, std::sqrt(2 * ndof))), ndof);
    // The first vertex starts at 2000, while the others get an exponential draw scaled by tracks /
    // 25. With at most 25 tracks that factor does not exceed one, so fewer tracks tend to mean a
    // lower score.
    scores.push_back(static_cast<float>(i == 0 ? 2000 + r.exponential(3000) : r.exponential(200) * tracks / 25.0));
  }
  // Must be read before the collection is moved into the event on the next line.
  pv_ = vertices->front().position();
  auto handle = event.put(vertices_, std::move(vertices));
  auto map = std::make_unique<edm::ValueMap<float>>();
  edm::ValueMap<float>::Filler filler(*map);
  // The value map is keyed on the stored vertices, so they have to be put first. Scores were
  // pushed in the same loop as the vertices, which keeps entry i belonging to vertex i.
  filler.insert(handle, scores.begin(), scores.end());
  filler.fill();
  event.put(scores_, std::move(map));
}

// Builds each muon with three tracks (inner, outer, global) and links them in a second pass,
// because track references need the handle that exists only once the track collection has been
// put.
void SyntheticSource::makeMuons(edm::Event& event, SyntheticRandom& r) {
  int const n = r.integer(0, max_.muons);
  auto tracks = std::make_unique<reco::TrackCollection>();
  std::vector<pat::Muon> muons;
  for (int i = 0; i < n; ++i) {
    int const charge = r.chance(0.5) ? 1 : -1;
    auto const p4 = randomP4(r, 15, 3, 2.4, massOf(13));
    // The pdg code has the opposite sign to the charge: charge +1 gives -13. The same code is
    // stored in muonsMade_ so that later charge lookups agree with this object.
    pat::Muon mu(charge, p4, pv_, -13 * charge, 1);
    muonsMade_.push_back({p4, -13 * charge});
    reco::Track::Point const ref(pv_.x() + r.gaussian(0, 0.002), pv_.y() + r.gaussian(0, 0.002), pv_.z() + r.gaussian(0, 0.01));
    reco::Track::Vector const mom(p4.px(), p4.py(), p4.pz());
    // About one muon in ten is not prompt: it gets 0 to 2 pixel layers instead of 3 or 4 and its
    // inner track lacks the high-purity flag, so selections have something to reject.
    bool const prompt = r.chance(0.9);
    int const pixelLayers = prompt ? r.integer(3, 4) : r.integer(0, 2);
    int const stripLayers = r.integer(6, 12);
    // The counts are filled by position. Valid strip hits may exceed the strip layers by up to
    // three, since a layer can give more than one hit, while pixel hits equal pixel layers.
    reco::HitPattern::Counts hits{pixelLayers, stripLayers + r.integer(0, 3), 0, r.integer(0, 1), 0, r.integer(0, 2),
                                  pixelLayers, stripLayers};
    // The relative error grows with pt: 1.5% at pt 50 and 2% at pt 100.
    double const ptError = p4.pt() * (0.01 + 0.0001 * p4.pt());
    // First of the three tracks. With 3 pixel and 8 strip layers it has 2 * 11 - 5 = 17 degrees of
    // freedom, five being used by the track parameters, and a chi-square between 11 and 33.
    tracks->emplace_back(r.uniform(0.5, 1.5) * 2 * (pixelLayers + stripLayers), 2.0 * (pixelLayers + stripLayers) - 5,
                         ref, mom, charge, ptError, reco::HitPattern(hits));
    if (prompt) tracks->back().setQuality(reco::Track::highPurity);
    int const stations = r.integer(1, 4);
    reco::HitPattern::Counts muonHits{0, 0, 6 * stations + r.integer(0, 10), 0, 0, 0, 0, 0};
    // Second track, from the muon stations alone: no inner hits, and a pt error five times that of
    // the inner track.
    tracks->emplace_back(r.uniform(10, 40), 6.0 * stations, ref, mom, charge, 5 * ptError, reco::HitPattern(muonHits));
    reco::HitPattern::Counts globalHits = hits;
    // The global track carries the inner track's hits plus the muon hits of the outer one, so the
    // hit counts of the three tracks agree with each other.
    globalHits.validMuonHits = muonHits.validMuonHits;
    tracks->emplace_back(r.uniform(0.6, 2.0) * 2 * (pixelLayers + stripLayers + stations), 2.0 * (pixelLayers + stripLayers + stations),
                         ref, mom, charge, ptError, reco::HitPattern(globalHits));
    mu.setType(reco::Muon::GlobalMuon | reco::Muon::TrackerMuon | reco::Muon::StandAloneMuon | (r.chance(0.95) ? reco::Muon::PFMuon : 0u));
    mu.setBestTrack(reco::Muon::CombinedTrack);
    mu.setCombinedQuality({static_cast<float>(r.exponential(2)), static_cast<float>(r.exponential(5))});
    std::vector<reco::MuonChamberMatch> matches;
    // One chamber match per crossed station, with a single segment placed near the expected point.
    // The error grows outwards, from 1.0 at station 1 to 2.5 at station 4. The detector type is
    // chosen by eta alone, so all matches of one muon have the same type.
    for (int s = 1; s <= stations; ++s) {
      reco::MuonChamberMatch c;
      c.detector = std::fabs(p4.eta()) < 1.2 ? reco::MuonChamberMatch::DT : reco::MuonChamberMatch::CSC;
      c.station = s;
      c.x = static_cast<float>(r.uniform(-100, 100));
      c.y = static_cast<float>(r.uniform(-100, 100));
      c.xErr = c.yErr = static_cast<float>(0.5 + s * 0.5);
      c.segmentMatches.push_back({static_cast<float>(c.x + r.gaussian(0, 1)), static_cast<float>(c.y + r.gaussian(0, 2)), 0.1f,
                                  s == 4 ? 0.f : 0.3f,
                                  reco::MuonSegmentMatch::BestInChamber | reco::MuonSegmentMatch::ArbitratedToMuon});
      matches.push_back(std::move(c));
    }
    mu.setMatches(std::move(matches));
    muons.push_back(std::move(mu));
  }
  auto trackHandle = event.put(tracks_, std::move(tracks));
  for (std::size_t i = 0; i < muons.size(); ++i) {
    // The tracks were appended three per muon, so muon i owns entries 3i, 3i + 1 and 3i + 2; muon
    // 1 has 3, 4 and 5. A track added to or dropped from the first loop would shift every
    // reference after it.
    muons[i].setInnerTrack(reco::TrackRef(trackHandle, 3 * i));
    muons[i].setOuterTrack(reco::TrackRef(trackHandle, 3 * i + 1));
    muons[i].setGlobalTrack(reco::TrackRef(trackHandle, 3 * i + 2));
  }
  muonHandle_ = event.put(muons_, std::make_unique<pat::MuonCollection>(std::move(muons)));
}

// Electrons and photons are built together as showers, electrons first. Shower i has cluster i and
// supercluster i, and the collections are put from the inside out (clusters, superclusters, cores,
// then the objects) because each level refers to the handle of the one before.
void SyntheticSource::makeEGamma(edm::Event& event, SyntheticRandom& r) {
  int const nEle = r.integer(0, max_.electrons), nPho = r.integer(0, max_.photons);
  auto clusters = std::make_unique<reco::CaloClusterCollection>();
  std::vector<EcalRecHit> eb, ee;
  std::vector<XYZTLorentzVector> showers;
  for (int i = 0; i < nEle + nPho; ++i) {
    bool const electron = i < nEle;
    // Electrons start at pt 7 and photons at 15. Both share the same eta range, so either kind can
    // land in barrel or endcap.
    auto const p4 = randomP4(r, 20, electron ? 7 : 15, 2.5, electron ? massOf(11) : 0);
    showers.push_back(p4);
    bool const barrel = std::fabs(p4.eta()) < 1.479;
    // Crystal ids: detector 3, sub-detector 1 (barrel) or 2 (endcap), then a cell number.
    std::uint32_t const seedId = (3u << 28) | ((barrel ? 1u : 2u) << 25) | static_cast<std::uint32_t>(r.integer(0, 60000) * 4 + i);
    double const seedEnergy = p4.energy() * r.uniform(0.3, 0.8);
    std::uint32_t flags = 0;
    // The two flags are cumulative: a seed energy of 200 sets only the first, and 2000 sets both.
    // They go on the seed hit, and the neighbouring hit at seedId + 1 has a tenth of the energy
    // and no flags.
    if (seedEnergy > 150) flags |= 1u << EcalRecHit::kHasSwitchToGain6;
    if (seedEnergy > 1500) flags |= 1u << EcalRecHit::kHasSwitchToGain1;
    (barrel ? eb : ee).emplace_back(DetId(seedId), static_cast<float>(seedEnergy), flags);
    (barrel ? eb : ee).emplace_back(DetId(seedId + 1), static_cast<float>(seedEnergy * 0.1), 0u);
    clusters->emplace_back(p4.energy() * r.uniform(0.9, 1.0), DetId(seedId));
  }
  auto clusterHandle = event.put(clusters_, std::move(clusters));
  auto superClusters = std::make_unique<reco::SuperClusterCollection>();
  for (std::size_t i = 0; i < showers.size(); ++i)
    superClusters->emplace_back(showers[i].energy() * 0.98, reco::CaloClusterPtr(clusterHandle, i));
  auto scHandle = event.put(superClusters_, std::move(superClusters));
  auto cores = std::make_unique<reco::PhotonCoreCollection>();
  // Only photons get a core, so this starts at the first photon shower. Core numbers therefore lag
  // shower numbers by nEle.
  for (std::size_t i = nEle; i < showers.size(); ++i)
    cores->emplace_back(reco::SuperClusterRef(scHandle, i), reco::SuperClusterRef(scHandle, i));
  auto coreHandle = event.put(cores_, std::move(cores));
  event.put(hitsEB_, std::make_unique<edm::SortedCollection<EcalRecHit>>(std::move(eb)));
  event.put(hitsEE_, std::make_unique<edm::SortedCollection<EcalRecHit>>(std::move(ee)));

  auto electrons = std::make_unique<pat::ElectronCollection>();
  auto photons = std::make_unique<pat::PhotonCollection>();
  for (std::size_t i = 0; i < showers.size(); ++i) {
    // Same cut as in the first loop, so the flag set on the object agrees with the collection that
    // holds its hits.
    bool const barrel = std::fabs(showers[i].eta()) < 1.479;
    if (i < static_cast<std::size_t>(nEle)) {
      int const charge = r.chance(0.5) ? 1 : -1;
      pat::Electron e(charge, showers[i], pv_, -11 * charge, 1);
      reco::SuperClusterRef const sc(scHandle, i);
      e.setSuperClusters(sc, sc);  // energy corrections keep the supercluster here
      e.setIsEB(barrel);
      electronsMade_.push_back({showers[i], -11 * charge});
      electrons->push_back(std::move(e));
    } else {
      pat::Photon g(0, showers[i], pv_, 22, 1);
      // With two electrons and one photon, the photon is shower 2 and its core is number 0.
      g.setPhotonCore(reco::PhotonCoreRef(coreHandle, i - nEle));
      g.setIsEB(barrel);
      photonsMade_.push_back(showers[i]);
      photons->push_back(std::move(g));
    }
  }
  electronHandle_ = event.put(electrons_, std::move(electrons));
  event.put(photons_, std::move(photons));
}

// Everything made of packed candidates is planned first as lists of indices, because pointers can
// be made only after the packed collection is stored. The second half turns those indices into
// daughters of secondary vertices, isolated tracks, jets and taus.
void SyntheticSource::makeCandidatesAndJets(edm::Event& event, SyntheticRandom& r) {
  auto packed = std::make_unique<pat::PackedCandidateCollection>();
  // Adds one candidate near the axis and returns its index, which stays valid as a key after the
  // put because candidates are only appended. The cone is a Gaussian width in eta and phi, not a
  // hard limit.
  auto addCandidate = [&](XYZTLorentzVector const& axis, double cone, double pt, int pdgId) {
    double const eta = axis.eta() + r.gaussian(0, cone), phi = axis.phi() + r.gaussian(0, cone);
    packed->emplace_back(chargeOf(pdgId), XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, massOf(pdgId)), pv_, pdgId, 1);
    return packed->size() - 1;
  };
  // A single uniform draw picks the species: 60% charged pions of either sign, 25% photons and 15%
  // code 130.
  auto hadron = [&] {
    double const u = r.uniform();
    return u < 0.6 ? (r.chance(0.5) ? 211 : -211) : u < 0.85 ? 22 : 130;
  };
  // Jets: constituents spread around an axis.
  int const nJets = r.integer(0, max_.jets);
  std::vector<std::vector<std::size_t>> jetConstituents;
  for (int j = 0; j < nJets; ++j) {
    auto const axis = randomP4(r, 40, 20, 4.7, 0);
    jetAxes_.push_back(axis);
    int const k = r.integer(2, 12);
    jetConstituents.emplace_back();
    // Each constituent takes between 0.2 and 1.8 of an equal share, which averages to one, so the
    // sum comes out near the axis pt. With pt 60 and k = 6 each gets 2 to 18, on average 10.
    for (int c = 0; c < k; ++c) jetConstituents.back().push_back(addCandidate(axis, 0.1, axis.pt() * r.uniform(0.2, 1.8) / k, hadron()));
  }
  // Taus: one or three charged pions and maybe a photon, collimated.
  int const nTaus = r.integer(0, max_.taus);
  std::vector<std::vector<std::size_t>> tauProducts;
  for (int t = 0; t < nTaus; ++t) {
    auto const axis = randomP4(r, 20, 18, 2.3, 0);
    int const sign = r.chance(0.5) ? 1 : -1;
    tauProducts.emplace_back();
    int const prongs = r.chance(0.7) ? 1 : 3;
    for (int c = 0; c < prongs; ++c)
      tauProducts.back().push_back(addCandidate(axis, 0.02, axis.pt() / prongs * r.uniform(0.5, 1.0), c == 1 ? -211 * sign : 211 * sign));
    if (r.chance(0.5)) tauProducts.back().push_back(addCandidate(axis, 0.03, axis.pt() * 0.3, 22));
  }
  int const extra = r.integer(0, max_.extraCandidates);
  // With a cone of zero the candidate follows the random axis exactly. Only the axis direction is
  // used; the pt is drawn separately and is at least 0.3.
  for (int c = 0; c < extra; ++c) addCandidate(randomP4(r, 1, 0.3, 2.5, 0), 0, r.exponential(1.5) + 0.3, hadron());
  auto lost = std::make_unique<pat::PackedCandidateCollection>();
  for (int c = r.integer(0, 4); c > 0; --c) {
    int const pdg = r.chance(0.5) ? 211 : -211;
    lost->emplace_back(chargeOf(pdg), randomP4(r, 2, 0.5, 2.5, massOf(pdg)), pv_, pdg, 1);
  }
  std::vector<double> packedPt;
  // Collected before the collection is moved away. Neutral candidates are recorded as 0, which
  // doubles as the mark that keeps them out of the charged list below.
  for (auto const& c : *packed) packedPt.push_back(c.charge() != 0 ? c.pt() : 0.0);
  std::size_t const nLost = lost->size();
  auto packedHandle = event.put(packed_, std::move(packed));
  auto lostHandle = event.put(lost_, std::move(lost));

  // Secondary vertices: pairs or triples of charged candidates, displaced
  // along their summed momentum.
  auto svs = std::make_unique<reco::VertexCompositePtrCandidateCollection>();
  std::vector<std::size_t> charged;
  for (std::size_t i = 0; i < packedPt.size(); ++i)
    if (packedPt[i] > 0) charged.push_back(i);
  // Each secondary vertex reserves three consecutive charged candidates, so vertices never share a
  // daughter. With 7 charged candidates at most 2 vertices can be made, using entries 0 to 2 and 3
  // to 5.
  int const nSV = std::min<int>(r.integer(0, max_.secondaryVertices), static_cast<int>(charged.size() / 3));
  for (int s = 0; s < nSV; ++s) {
    reco::VertexCompositePtrCandidate sv;
    XYZTLorentzVector sum;
    int charge = 0;
    // The limit is drawn again at every test, but both values allow the first two daughters, so
    // only the test at d = 2 decides: a third daughter is added in 30% of cases. Each test also
    // consumes a random number.
    for (int d = 0; d < (r.chance(0.7) ? 2 : 3); ++d) {
      std::size_t const key = charged[static_cast<std::size_t>(3 * s + d)];
      sv.addDaughter(reco::CandidatePtr(packedHandle, key));
      sum += (*packedHandle)[key].p4();
      charge += (*packedHandle)[key].charge();
    }
    double const flight = r.exponential(0.3), p = sum.p();
    sv.setP4(sum);
    sv.setCharge(charge);
    // Moves the vertex by the flight length along the unit vector of the summed momentum. With
    // flight 0.3, px = 3 and p = 5 the x shift is 0.18.
    sv.setVertex({pv_.x() + flight * sum.px() / p, pv_.y() + flight * sum.py() / p, pv_.z() + flight * sum.pz() / p});
    // The error grows with the flight length, 0.02 at 0.3, and is squared because the covariance
    // holds variances. Two daughters give one degree of freedom and three give three.
    double const e2 = std::pow(0.005 + 0.05 * flight, 2);
    sv.setVertexFit(r.uniform(0.1, 5), 2.0 * sv.numberOfDaughters() - 3, math::SymMatrix33::diagonal(e2, e2, 2 * e2));
    svs->push_back(std::move(sv));
  }
  event.put(svs_, std::move(svs));

  // Isolated tracks: the harder charged candidates, the lost tracks, and now
  // and then one without a packed candidate.
  auto isoTracks = std::make_unique<pat::IsolatedTrackCollection>();
  for (std::size_t key : charged) {
    // The pt cut applies only to packed candidates; every lost track is taken whatever its pt.
    if (packedPt[key] < 5) continue;
    auto const& c = (*packedHandle)[key];
    isoTracks->emplace_back(c.charge(), c.p4(), c.vertex(), c.pdgId(), 1);
    isoTracks->back().setPackedCandRef(pat::PackedCandidateRef(packedHandle, key));
  }
  for (std::size_t key = 0; key < nLost; ++key) {
    auto const& c = (*lostHandle)[key];
    isoTracks->emplace_back(c.charge(), c.p4(), c.vertex(), c.pdgId(), 1);
    isoTracks->back().setPackedCandRef(pat::PackedCandidateRef(lostHandle, key));
  }
  // This track has no candidate reference set, so readers must handle that case as well as
  // references into two different collections.
  if (r.chance(0.2)) isoTracks->emplace_back(1, randomP4(r, 5, 5, 2.5, massOf(211)), pv_, 211, 1);
  event.put(isoTracks_, std::move(isoTracks));

  // Jets and taus from their constituents; jets list the leptons they overlap.
  auto jets = std::make_unique<pat::JetCollection>();
  for (std::size_t j = 0; j < jetConstituents.size(); ++j) {
    pat::Jet jet;
    // The jet momentum is the sum of its stored constituents, not the drawn axis, so jet and
    // daughters add up exactly. The overlap test below also measures from this sum.
    XYZTLorentzVector sum;
    for (std::size_t key : jetConstituents[j]) {
      jet.addDaughter(reco::CandidatePtr(packedHandle, key));
      sum += (*packedHandle)[key].p4();
    }
    jet.setP4(sum);
    jet.setVertex(pv_);
    auto overlaps = [&](auto const& handle, char const* label) {
      reco::CandidatePtrVector list;
      for (std::size_t k = 0; k < handle->size(); ++k)
        if (deltaR((*handle)[k].p4(), sum) < 0.4) list.push_back(reco::CandidatePtr(handle, k));
      // An overlap list is attached only when it has entries, so a jet without nearby leptons has
      // no list under that label.
      if (!list.empty()) jet.setOverlaps(label, list);
    };
    overlaps(muonHandle_, "muons");
    overlaps(electronHandle_, "electrons");
    jets->push_back(std::move(jet));
  }
  event.put(jets_, std::move(jets));
  auto taus = std::make_unique<pat::TauCollection>();
  for (auto const& products : tauProducts) {
    pat::Tau tau;
    XYZTLorentzVector sum;
    int charge = 0;
    for (std::size_t key : products) {
      tau.addDaughter(reco::CandidatePtr(packedHandle, key));
      sum += (*packedHandle)[key].p4();
      charge += (*packedHandle)[key].charge();
    }
    tau.setP4(sum);
    tau.setCharge(charge);
    // Opposite sign to the charge, as for the other leptons: a tau of charge +1 gets -15.
    tau.setPdgId(-15 * charge);
    tau.setVertex(pv_);
    taus->push_back(std::move(tau));
  }
  event.put(taus_, std::move(taus));
}

// Derives trigger objects from the reconstructed truth, records which paths fired, then makes the
// L1 objects and finally the path decisions. Object path names and event decisions come from the
// same tests, so they agree.
void SyntheticSource::makeTrigger(edm::Event& event, SyntheticRandom& r) {
  auto objects = std::make_unique<pat::TriggerObjectStandAloneCollection>();
  // Scales all four components by one factor, which smears the energy by about 2% but keeps the
  // direction. The returned reference points into the growing vector, so it must be used before
  // the next call, which may move the elements.
  auto hltObject = [&](XYZTLorentzVector const& p4, int charge, int type, char const* collection) -> pat::TriggerObjectStandAlone& {
    double const scale = r.gaussian(1.0, 0.02);
    objects->emplace_back(charge, XYZTLorentzVector(p4.px() * scale, p4.py() * scale, p4.pz() * scale, p4.energy() * scale));
    objects->back().addTriggerObjectType(type);
    objects->back().setCollection(collection);
    return objects->back();
  };
  bool isoMu = false, ele = false, jet500 = false;
  for (auto const& m : muonsMade_) {
    auto& o = hltObject(m.p4, m.pdgId > 0 ? -1 : 1, 83, "hltIterL3MuonCandidates::HLT");
    o.addFilterLabel("hltL3fL1sMu22L1f0L2f10QL3Filtered24Q");
    // The threshold is tested on the smeared pt: a muon of 24.2 scaled by 0.98 gives 23.7 and does
    // not fire the path. It still keeps the first filter label, which every muon object gets.
    if (o.pt() > 24 && std::fabs(o.eta()) < 2.4) {
      o.addFilterLabel("hltL3crIsoL1sSingleMu22L1f0L2f10QL3f24QL3trkIsoFiltered0p07");
      o.addPathName(kHltPaths[0]);
      isoMu = true;
    }
  }
  for (auto const& e : electronsMade_) {
    auto& o = hltObject(e.p4, e.pdgId > 0 ? -1 : 1, 82, "hltEgammaCandidates::HLT");
    o.addTriggerObjectType(92);  // also a cluster-level photon object
    if (o.pt() > 32) {
      o.addFilterLabel("hltEle32WPTightGsfTrackIsoFilter");
      o.addPathName(kHltPaths[1]);
      ele = true;
    }
  }
  for (auto const& g : photonsMade_) hltObject(g, 0, 92, "hltEgammaCandidates::HLT").addFilterLabel("hltEG20L1SingleEGOrEtFilter");
  for (auto const& j : jetAxes_) {
    auto& o = hltObject(j, 0, 85, "hltAK4PFJetsCorrected::HLT");
    // The jet axis is smeared and tested, so a jet's path decision need not follow the summed pt
    // of the reconstructed jet.
    if (o.pt() > 500) {
      o.addFilterLabel("hltSinglePFJet500");
      o.addPathName(kHltPaths[2]);
      jet500 = true;
    }
  }
  event.put(triggerObjects_, std::move(objects));

  // L1 objects at bunch crossing 0 (and some noise in the neighbours).
  auto eg = std::make_unique<l1t::EGammaBxCollection>(-2, 2);
  auto sums = std::make_unique<l1t::EtSumBxCollection>(-2, 2);
  auto l1jets = std::make_unique<l1t::JetBxCollection>(-2, 2);
  auto l1mu = std::make_unique<l1t::MuonBxCollection>(-2, 2);
  auto l1tau = std::make_unique<l1t::TauBxCollection>(-2, 2);
  // Smears pt by 10% and rounds to the L1 grid: 23.3 becomes 46.6, then 47, then 23.5 when the
  // smearing factor is 1. The floor of 0.5 on the result keeps a soft object from ending with zero
  // pt.
  auto coarse = [&](XYZTLorentzVector const& p4) {
    // L1 resolution: 0.5 GeV steps in pt, 0.087 in eta and phi.
    double const pt = std::round(p4.pt() * r.gaussian(1.0, 0.1) * 2) / 2, eta = std::round(p4.eta() / 0.087) * 0.087,
                 phi = std::round(p4.phi() / 0.087) * 0.087;
    return XYZTLorentzVector::fromPtEtaPhiM(std::max(pt, 0.5), eta, phi, 0);
  };
  for (auto const& e : electronsMade_) eg->push_back(0, l1t::EGamma(coarse(e.p4), r.integer(0, 3)));
  for (auto const& g : photonsMade_) eg->push_back(0, l1t::EGamma(coarse(g), r.integer(0, 3)));
  for (auto const& m : muonsMade_) l1mu->push_back(0, l1t::Muon(coarse(m.p4), r.integer(0, 1), m.pdgId > 0 ? -1 : 1));
  // ht is the scalar sum of the jet pts and mht the negative vector sum: jets with px 50 and -30
  // add 80 to ht but give mhtX = -20. These use the exact axes, not the coarse L1 jets.
  double ht = 0, mhtX = 0, mhtY = 0;
  for (auto const& j : jetAxes_) {
    l1jets->push_back(0, l1t::Jet(coarse(j)));
    ht += j.pt();
    mhtX -= j.px();
    mhtY -= j.py();
  }
  // The extra jet goes to crossing -1 or +1, so code that forgets to select crossing 0 will see
  // jets unrelated to this event.
  if (r.chance(0.3)) l1jets->push_back(r.chance(0.5) ? -1 : 1, l1t::Jet(randomP4(r, 10, 10, 3, 0)));
  double const mht = std::hypot(mhtX, mhtY), mhtPhi = math::phiFromXY(mhtX, mhtY);
  // The total and missing sums add a positive random part to ht and mht, so they are not below
  // their jet-only counterparts. All missing sums share the direction of mht.
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(ht + r.exponential(20), 0, 0, 0), l1t::EtSum::kTotalEt));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(ht, 0, 0, 0), l1t::EtSum::kTotalHt));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(mht + r.exponential(5), 0, mhtPhi, 0), l1t::EtSum::kMissingEt));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(mht, 0, mhtPhi, 0), l1t::EtSum::kMissingHt));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(mht + r.exponential(8), 0, mhtPhi, 0), l1t::EtSum::kMissingEtHF));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector(), static_cast<l1t::EtSum::EtSumType>(4)));  // a kind no table keeps
  event.put(l1EG_, std::move(eg));
  event.put(l1Sum_, std::move(sums));
  event.put(l1Jet_, std::move(l1jets));
  event.put(l1Muon_, std::move(l1mu));
  event.put(l1Tau_, std::move(l1tau));

  edm::HLTGlobalStatus status(kHltPaths.size());
  // Must hold one entry per name in kHltPaths, in the same order. The last one is a random 1%
  // accept that depends on no object.
  bool const decisions[] = {isoMu, ele, jet500, r.chance(0.01)};
  for (std::size_t i = 0; i < kHltPaths.size(); ++i)
    status.set(i, edm::HLTPathStatus(decisions[i] ? edm::hlt::Pass : edm::hlt::Fail, decisions[i] ? 0 : 3));
  event.put(hlt_, std::make_unique<edm::TriggerResults>(status, hltPSetID_));
}

void SyntheticSource::makeGenerator(edm::Event& event, SyntheticRandom& r) {
  // Hard scatter: q qbar -> Z/gamma* -> l+ l- (+ a gluon), the leptons taken
  // as the generator truth of the first two reconstructed leptons, or made up.
  std::vector<Lepton> leptons = muonsMade_.size() >= 2 ? muonsMade_ : electronsMade_;
  if (leptons.size() < 2) {
    auto const a = randomP4(r, 20, 10, 2.5, massOf(13)), b = randomP4(r, 20, 10, 2.5, massOf(13));
    leptons = {{a, 13}, {b, -13}};
  }
  // Extra leptons are dropped and the second one is forced to the opposite code of the first,
  // since a neutral boson needs an opposite-sign pair. Two reconstructed muons of equal charge
  // thus give one generator lepton with a different sign.
  leptons.resize(2);
  leptons[1].pdgId = -leptons[0].pdgId;
  bool const withGluon = !jetAxes_.empty();
  XYZTLorentzVector const boson = leptons[0].p4 + leptons[1].p4;
  // The gluon takes the opposite transverse momentum of the boson, so the final state has none,
  // and borrows its pz from the first jet axis. Its energy is the length of that momentum, which
  // makes it massless.
  XYZTLorentzVector const gluon = withGluon ? XYZTLorentzVector(-boson.px(), -boson.py(), jetAxes_[0].pz(),
                                                                std::hypot(boson.pt(), jetAxes_[0].pz()))
                                            : XYZTLorentzVector();
  XYZTLorentzVector const final = boson + gluon;
  // Incoming partons along the beams balance the final state's energy and pz
  // (their transverse momentum is put on the gluon, or neglected without one).
  double const e1 = (final.energy() + final.pz()) / 2, e2 = (final.energy() - final.pz()) / 2;
  int const quark = r.integer(1, 4);

  lhef::HEPEUP h;
  // Appends to all per-particle arrays at once so that they keep equal length. Mother numbers
  // count from 1 in the order of these calls, with {0, 0} for none: 1 and 2 are the quarks and 3
  // the boson, so the calls cannot be reordered without renumbering.
  auto add = [&](int id, int status, std::pair<int, int> mothers, XYZTLorentzVector const& p, double m) {
    h.IDUP.push_back(id);
    h.ISTUP.push_back(status);
    h.MOTHUP.push_back(mothers);
    h.ICOLUP.push_back({0, 0});
    h.PUP.push_back({p.px(), p.py(), p.pz(), p.energy(), m});
    h.VTIMUP.push_back(0);
    h.SPINUP.push_back(9);
  };
  add(quark, -1, {0, 0}, XYZTLorentzVector(0, 0, e1, e1), 0);
  add(-quark, -1, {0, 0}, XYZTLorentzVector(0, 0, -e2, e2), 0);
  add(23, 2, {1, 2}, boson, std::fabs(boson.mass()));
  add(leptons[0].pdgId, 1, {3, 3}, leptons[0].p4, std::fabs(leptons[0].p4.mass()));
  add(leptons[1].pdgId, 1, {3, 3}, leptons[1].p4, std::fabs(leptons[1].p4.mass()));
  if (withGluon) add(21, 1, {1, 2}, gluon, 0);
  // Taken from the array size, so it gives 5 entries without the gluon and 6 with it. It has to
  // follow the last add.
  h.NUP = static_cast<int>(h.IDUP.size());
  h.IDPRUP = 1;
  // One event in twenty has a negative weight, so code that sums weights gives a different answer
  // from code that counts events.
  h.XWGTUP = r.chance(0.05) ? -1.0 : 1.0;
  h.SCALUP = boson.mass();
  h.AQEDUP = 0.0078;
  h.AQCDUP = 0.118 + r.gaussian(0, 0.002);
  event.put(lhe_, std::make_unique<LHEEventProduct>(std::move(h), withGluon ? 1 : 0, 1));

  // Generator particles: the leptons, their boson, the hadrons of each jet
  // (one jet now and then holding a decayed tau), and the photons.
  auto gen = std::make_unique<reco::GenParticleCollection>();
  gen->emplace_back(0, boson, pv_, 23, 62);
  for (auto const& l : leptons) gen->emplace_back(chargeOf(l.pdgId), l.p4, pv_, l.pdgId, 1);
  for (auto const& g : photonsMade_) gen->emplace_back(0, g, pv_, 22, 1);
  // Indices into gen, one list per jet axis, resolved to pointers after the put just as for the
  // reconstructed jets.
  std::vector<std::vector<std::size_t>> jetParticles;
  for (auto const& axis : jetAxes_) {
    jetParticles.emplace_back();
    if (r.chance(0.1)) {
      int const sign = r.chance(0.5) ? 1 : -1;
      // The jet consists of the tau alone, with the full axis momentum. Its charge is opposite to
      // the code's sign: sign +1 gives code 15 and charge -1.
      gen->emplace_back(-sign, axis, pv_, 15 * sign, 2);
      jetParticles.back().push_back(gen->size() - 1);
      continue;
    }
    int const k = r.integer(2, 8);
    for (int i = 0; i < k; ++i) {
      int const pdg = r.chance(0.6) ? (r.chance(0.5) ? 211 : -211) : 22;
      gen->emplace_back(chargeOf(pdg),
                        XYZTLorentzVector::fromPtEtaPhiM(axis.pt() / k, axis.eta() + r.gaussian(0, 0.08),
                                                         axis.phi() + r.gaussian(0, 0.08), massOf(pdg)),
                        pv_, pdg, 1);
      jetParticles.back().push_back(gen->size() - 1);
    }
  }
  auto genHandle = event.put(genParticles_, std::move(gen));
  auto genJets = std::make_unique<reco::GenJetCollection>();
  for (auto const& particles : jetParticles) {
    reco::GenJet jet;
    XYZTLorentzVector sum;
    for (std::size_t key : particles) {
      jet.addDaughter(reco::CandidatePtr(genHandle, key));
      sum += (*genHandle)[key].p4();
    }
    jet.setP4(sum);
    genJets->push_back(std::move(jet));
  }
  event.put(genJets_, std::move(genJets));
}

void SyntheticSource::makePileup(edm::Event& event, SyntheticRandom& r) {
  auto pileup = std::make_unique<std::vector<PileupSummaryInfo>>();
  // Drawn once and shared by the three crossings, whose actual counts then vary separately around
  // it with a width of its square root. These counts are not tied to the number of reconstructed
  // vertices.
  float const trueMean = static_cast<float>(r.uniform(20, 60));
  for (int bx = -1; bx <= 1; ++bx) {
    // The Gaussian can fall below zero, so the rounded count is clamped before it is used as a
    // loop bound. Both vectors end up with exactly n entries.
    int const n = std::max(0, static_cast<int>(std::lround(r.gaussian(trueMean, std::sqrt(trueMean)))));
    std::vector<float> z, ptHat;
    for (int i = 0; i < n; ++i) {
      z.push_back(static_cast<float>(r.gaussian(0, 4)));
      ptHat.push_back(static_cast<float>(r.exponential(3)));
    }
    pileup->emplace_back(bx, n, trueMean, std::move(z), std::move(ptHat));
  }
  event.put(pileup_, std::move(pileup));
}

void SyntheticSource::makeProtons(edm::Event& event, SyntheticRandom& r) {
  // Tracks in two stations per arm, pixel units at station 0 and 2; a proton
  // seen in an arm leaves one track in each station.
  auto tracks = std::make_unique<QuorpLocalTrackLiteCollection>();
  // Holds only the arms with a proton, in the order their track pairs were appended. Its index,
  // not the arm number, locates the tracks.
  std::vector<std::pair<std::uint32_t, double>> seen;  // arm, xi
  for (std::uint32_t arm = 0; arm < 2; ++arm) {
    if (!r.chance(0.4)) continue;
    double const xi = r.uniform(0.02, 0.15);
    for (std::uint32_t station : {0u, 2u}) {
      QuorpDetId const id(station == 0 ? QuorpDetId::Pixel : QuorpDetId::Strip, arm, station, 3);
      // The x position is proportional to the momentum loss apart from a small smearing, so xi =
      // 0.1 puts both tracks near 8.
      tracks->emplace_back(id.rawId(), static_cast<float>(xi * 80 + r.gaussian(0, 0.1)), static_cast<float>(r.gaussian(0, 1)),
                           static_cast<float>(r.gaussian(0, 0.05)), 0.05f);
    }
    seen.emplace_back(arm, xi);
  }
  auto trackHandle = event.put(localTracks_, std::move(tracks));
  auto multi = std::make_unique<reco::ForwardProtonCollection>();
  auto single = std::make_unique<reco::ForwardProtonCollection>();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    auto [arm, xi] = seen[i];
    // A proton that lost the fraction xi keeps the rest: xi = 0.1 leaves 5850, positive for arm 0
    // and negative for arm 1.
    float const pz = static_cast<float>((arm == 0 ? 1 : -1) * kBeamEnergy * (1 - xi));
    // Each proton owns tracks 2i and 2i + 1. If only arm 1 was hit, i is 0 and its tracks are 0
    // and 1. The multi collection gets one proton using both tracks, the single one two protons
    // with one track each.
    QuorpLocalTrackLiteRef const near(trackHandle, 2 * i), far(trackHandle, 2 * i + 1);
    multi->emplace_back(reco::ForwardProton::Vector(0, 0, pz), std::vector<QuorpLocalTrackLiteRef>{near, far});
    single->emplace_back(reco::ForwardProton::Vector(0, 0, pz), std::vector<QuorpLocalTrackLiteRef>{near});
    single->emplace_back(reco::ForwardProton::Vector(0, 0, pz), std::vector<QuorpLocalTrackLiteRef>{far});
  }
  event.put(multiRP_, std::move(multi));
  event.put(singleRP_, std::move(single));
}

}  // namespace

// Makes the source available to the module factory by its class name, which is also the label used
// in fillDescriptions.
DEFINE_FWK_INPUT_SOURCE(SyntheticSource);
