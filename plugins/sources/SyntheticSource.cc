// "SyntheticSource": deterministic simulated events for running and testing
// whole jobs without input files. Every event is drawn from its own random
// stream (seed and event number), so the same seed gives the same events
// whatever the thread count or the part of the job that reads them (and
// several events can be made at once, on the streams that run them), and
// every record the producers read is present and mutually consistent: jets
// and taus are made of packed candidates, the secondary vertices' daughters
// and the isolated tracks point into the packed (or lost-track) collections,
// muons carry their tracks, electrons and photons their superclusters, seed
// clusters and rec hits, trigger objects and L1 objects follow the
// reconstructed leptons and jets, the earlier "HLT" process's decisions
// follow the trigger objects, generator jets are built from the generator
// particles, the LHE record describes the hard Drell-Yan scatter the
// generator leptons come from, and the forward protons are built from the
// local tracks. Each kind of object has its builder (SyntheticBuilders.h).
#include <algorithm>

#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ParameterSetRegistry.h"
#include "physics/interface/LHCInfo.h"
#include "plugins/sources/RunLumiSequence.h"
#include "plugins/sources/SyntheticBuilders.h"
#include "plugins/sources/SyntheticKinematics.h"

namespace pellix::synthetic {
namespace {

class SyntheticSource : public edm::InputSource {
public:
  explicit SyntheticSource(edm::ParameterSet const& p)
      : edm::InputSource(p),
        numberOfEvents_(p.getUntrackedParameter<std::uint64_t>("numberOfEvents")),
        seed_(p.getUntrackedParameter<std::uint64_t>("seed")),
        ids_(p.getUntrackedParameter<std::uint32_t>("firstRun"),
             p.getUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock")),
        max_{p.getUntrackedParameter<int>("maxVertices"),
             p.getUntrackedParameter<int>("maxMuons"),
             p.getUntrackedParameter<int>("maxElectrons"),
             p.getUntrackedParameter<int>("maxPhotons"),
             p.getUntrackedParameter<int>("maxJets"),
             p.getUntrackedParameter<int>("maxTaus"),
             p.getUntrackedParameter<int>("maxSecondaryVertices"),
             p.getUntrackedParameter<int>("maxExtraCandidates")} {
    if (max_.vertices < 1)
      throw edm::Exception(edm::errors::Configuration) << "SyntheticSource: maxVertices must be at least 1";
    setEarlierProcesses({"HLT"});
    declareProducts();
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

  edm::SourceItem next() override {
    edm::SourceItem const item = ids_.next(made_ < numberOfEvents_);
    if (item.type == edm::SourceItem::Type::Event) ++made_;
    return item;
  }

  std::uint64_t skipEvents(std::uint64_t n, edm::EventPrincipal&) override {
    std::uint64_t const skipped = std::min(n, numberOfEvents_ - made_);
    made_ += skipped;
    ids_.skip(skipped);
    return skipped;
  }

  std::optional<std::uint64_t> size() const override { return numberOfEvents_; }
  std::optional<std::uint64_t> eventsPerLuminosityBlock() const override { return ids_.eventsPerLumi(); }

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

  // Each event is made from its number alone.
  bool readsEventsConcurrently() const override { return true; }

  void readEvent(edm::Event& event) override {
    SyntheticRandom random(seed_ * 0x2545F4914F6CDD1Dull + event.id().event());
    SyntheticEvent e{event, random, products_, max_, hltPSetID_};
    makeVertices(e);
    makeMuons(e);
    makeEGamma(e);
    makeCandidatesAndJets(e);
    makeTrigger(e);
    makeGenerator(e);
    makePileup(e);
    makeProtons(e);
  }

private:
  void declareProducts() {
    Products& p = products_;
    p.vertices = producesAs<reco::VertexCollection>("offlineSlimmedPrimaryVertices", "");
    p.scores = producesAs<edm::ValueMap<float>>("offlineSlimmedPrimaryVertices", "");
    p.packed = producesAs<pat::PackedCandidateCollection>("packedPFCandidates", "");
    p.lost = producesAs<pat::PackedCandidateCollection>("lostTracks", "");
    p.secondaryVertices = producesAs<reco::VertexCompositePtrCandidateCollection>("slimmedSecondaryVertices", "");
    p.isolatedTracks = producesAs<pat::IsolatedTrackCollection>("isolatedTracks", "");
    p.muonTracks = producesAs<reco::TrackCollection>("muonTracks", "");
    p.muons = producesAs<pat::MuonCollection>("slimmedMuons", "");
    p.clusters = producesAs<reco::CaloClusterCollection>("reducedEgamma", "reducedEBEEClusters");
    p.superClusters = producesAs<reco::SuperClusterCollection>("reducedEgamma", "reducedSuperClusters");
    p.photonCores = producesAs<reco::PhotonCoreCollection>("reducedEgamma", "reducedGedPhotonCores");
    p.hitsEB = producesAs<edm::SortedCollection<EcalRecHit>>("reducedEgamma", "reducedEBRecHits");
    p.hitsEE = producesAs<edm::SortedCollection<EcalRecHit>>("reducedEgamma", "reducedEERecHits");
    p.electrons = producesAs<pat::ElectronCollection>("slimmedElectrons", "");
    p.photons = producesAs<pat::PhotonCollection>("slimmedPhotons", "");
    p.jets = producesAs<pat::JetCollection>("slimmedJets", "");
    p.taus = producesAs<pat::TauCollection>("slimmedTaus", "");
    p.triggerObjects = producesAs<pat::TriggerObjectStandAloneCollection>("slimmedPatTrigger", "");
    p.l1EGamma = producesAs<l1t::EGammaBxCollection>("l1Objects", "EGamma");
    p.l1Sums = producesAs<l1t::EtSumBxCollection>("l1Objects", "EtSum");
    p.l1Jets = producesAs<l1t::JetBxCollection>("l1Objects", "Jet");
    p.l1Muons = producesAs<l1t::MuonBxCollection>("l1Objects", "Muon");
    p.l1Taus = producesAs<l1t::TauBxCollection>("l1Objects", "Tau");
    p.hltResults = producesAs<edm::TriggerResults>("TriggerResults", "", "HLT");
    p.genParticles = producesAs<reco::GenParticleCollection>("prunedGenParticles", "");
    p.genJets = producesAs<reco::GenJetCollection>("slimmedGenJets", "");
    p.lhe = producesAs<LHEEventProduct>("externalLHEProducer", "");
    p.pileup = producesAs<std::vector<PileupSummaryInfo>>("slimmedAddPileupInfo", "");
    p.localTracks = producesAs<QuorpLocalTrackLiteCollection>("forwardLocalTracks", "");
    p.multiRP = producesAs<reco::ForwardProtonCollection>("forwardProtons", "multiRP");
    p.singleRP = producesAs<reco::ForwardProtonCollection>("forwardProtons", "singleRP");
  }

  std::uint64_t numberOfEvents_;
  std::uint64_t seed_;
  pellix::RunLumiSequence ids_;
  Multiplicities max_;
  std::uint64_t made_ = 0;
  edm::ParameterSetID hltPSetID_;
  Products products_;
};

}  // namespace
}  // namespace pellix::synthetic

DEFINE_FWK_INPUT_SOURCE_NAMED(pellix::synthetic::SyntheticSource, "SyntheticSource");
