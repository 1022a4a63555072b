/*
 * Runs SyntheticSource in whole jobs with one analyzer, SyntheticChecker, that tests each event
 * for inner consistency and reduces it to a text fingerprint. The framework builds the analyzer
 * itself, so its findings go into one process-wide Record that the tests read afterwards.
 * runSynthetic() empties that Record, builds the job and runs it, so a test must copy what it
 * wants to keep before the next call. The tests then compare event ids, block counts and
 * fingerprints across seeds, thread counts and skipped ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/TriggerNames.h"
#include "framework/interface/TriggerResults.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "physics/interface/EcalRecHit.h"
#include "physics/interface/Electron.h"
#include "physics/interface/ForwardProton.h"
#include "physics/interface/Jet.h"
#include "physics/interface/L1Objects.h"
#include "physics/interface/LHCInfo.h"
#include "physics/interface/LHEEventProduct.h"
#include "physics/interface/Muon.h"
#include "physics/interface/PackedCandidate.h"
#include "physics/interface/Photon.h"
#include "physics/interface/PileupSummaryInfo.h"
#include "physics/interface/SortedCollection.h"
#include "physics/interface/Tau.h"
#include "physics/interface/TriggerObjectStandAlone.h"
#include "physics/interface/Vertex.h"

namespace {

// Per event number, a fingerprint of its content (for determinism) and the
// consistency problems found in it.
struct Record {
  // Guards the other members while a job runs, since streams may finish events at the same time.
  // The tests read them without it, after the job has ended.
  std::mutex lock;
  std::map<std::uint64_t, std::string> fingerprints;
  std::vector<std::string> problems;
  // In the order the events finished analysis, which is event order with one thread but need not
  // be with more.
  std::vector<edm::EventID> ids;
  // Totals over the whole job, used to show that the checks on such content really met some.
  std::size_t muons = 0, jetsWithOverlaps = 0, svs = 0, lostIsoTracks = 0, protons = 0, triggerObjects = 0;
};
Record& record() {
  static Record r;
  return r;
}

class SyntheticChecker : public edm::global::EDAnalyzer<> {
public:
  // Each token is requested while the module is being constructed. The vertices and their scores
  // share one label and are told apart by type, as are the jets and the view of them.
  explicit SyntheticChecker(edm::ParameterSet const&)
      : vertices_(tag<reco::VertexCollection>("offlineSlimmedPrimaryVertices")),
        scores_(tag<edm::ValueMap<float>>("offlineSlimmedPrimaryVertices")),
        packed_(tag<pat::PackedCandidateCollection>("packedPFCandidates")),
        lost_(tag<pat::PackedCandidateCollection>("lostTracks")),
        svs_(tag<reco::VertexCompositePtrCandidateCollection>("slimmedSecondaryVertices")),
        iso_(tag<pat::IsolatedTrackCollection>("isolatedTracks")),
        muons_(tag<pat::MuonCollection>("slimmedMuons")),
        electrons_(tag<pat::ElectronCollection>("slimmedElectrons")),
        photons_(tag<pat::PhotonCollection>("slimmedPhotons")),
        hitsEB_(tag<edm::SortedCollection<EcalRecHit>>("reducedEgamma", "reducedEBRecHits")),
        hitsEE_(tag<edm::SortedCollection<EcalRecHit>>("reducedEgamma", "reducedEERecHits")),
        jets_(tag<pat::JetCollection>("slimmedJets")),
        jetView_(tag<edm::View<reco::Candidate>>("slimmedJets")),
        taus_(tag<pat::TauCollection>("slimmedTaus")),
        trigger_(tag<pat::TriggerObjectStandAloneCollection>("slimmedPatTrigger")),
        l1Muon_(tag<l1t::MuonBxCollection>("l1Objects", "Muon")),
        l1Sum_(tag<l1t::EtSumBxCollection>("l1Objects", "EtSum")),
        hlt_(tag<edm::TriggerResults>("TriggerResults", "", "HLT")),
        gen_(tag<reco::GenParticleCollection>("prunedGenParticles")),
        genJets_(tag<reco::GenJetCollection>("slimmedGenJets")),
        lhe_(tag<LHEEventProduct>("externalLHEProducer")),
        pileup_(tag<std::vector<PileupSummaryInfo>>("slimmedAddPileupInfo")),
        multiRP_(tag<reco::ForwardProtonCollection>("forwardProtons", "multiRP")),
        singleRP_(tag<reco::ForwardProtonCollection>("forwardProtons", "singleRP")),
        lhcInfo_(esConsumes<LHCInfo, LHCInfoRcd>()) {}

  // Const and possibly called for several events at once, so it works on local variables and takes
  // the lock only at the end to hand over its results.
  void analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const& setup) const override {
    std::vector<std::string> problems;
    // Records a failure and carries on, so one event can report several problems. The tests turn
    // them into failures later.
    auto check = [&](bool ok, std::string const& what) {
      if (!ok) problems.push_back("event " + std::to_string(event.id().event()) + ": " + what);
    };
    std::ostringstream print;
    // Seventeen significant digits are enough to tell any two doubles apart, so equal fingerprints
    // mean the printed values are equal and not merely close.
    print.precision(17);

    auto const& vertices = event.get(vertices_);
    check(!vertices.empty(), "no vertex");
    auto const& scores = event.get(scores_);
    auto const vtxHandle = event.getHandle(vertices_);
    // Starts at 1 and compares with vertex 0, whose score must be strictly the largest; a tie
    // counts as a problem. With no vertices or one the loop does nothing.
    for (std::size_t i = 1; i < vertices.size(); ++i)
      check(scores[edm::Ptr<reco::Vertex>(vtxHandle, i)] < scores[edm::Ptr<reco::Vertex>(vtxHandle, 0)],
            "main vertex score not largest");
    for (auto const& v : vertices) print << v.z() << ' ' << v.ndof() << ';';

    auto const packedHandle = event.getHandle(packed_);
    auto const lostHandle = event.getHandle(lost_);
    for (auto const& sv : event.get(svs_)) {
      check(sv.numberOfDaughters() >= 2, "secondary vertex with fewer than two daughters");
      int charge = 0;
      for (auto const& d : sv.daughterPtrVector()) {
        // The daughter's product id shows which collection it points into, so a pointer to the
        // lost tracks would be caught here.
        check(d.id() == packedHandle.id(), "secondary-vertex daughter outside the packed candidates");
        charge += d->charge();
      }
      check(charge == sv.charge(), "secondary-vertex charge differs from its daughters'");
      check(sv.vertexCovariance()(0, 0) > 0, "secondary vertex without covariance");
      print << sv.vx() << ';';
    }
    std::size_t lostIso = 0;
    for (auto const& t : event.get(iso_)) {
      auto const& ref = t.packedCandRef();
      // A track without a candidate is allowed and has nothing to compare, so it is skipped before
      // the ref is followed.
      if (ref.isNull()) continue;
      check(ref.id() == packedHandle.id() || ref.id() == lostHandle.id(), "isolated track pointing elsewhere");
      check(std::fabs(ref->pt() - t.pt()) < 1e-9, "isolated track differs from its candidate");
      if (ref.id() == lostHandle.id()) ++lostIso;
    }

    auto const& muons = event.get(muons_);
    for (auto const& mu : muons) {
      check(mu.innerTrack().isNonnull() && mu.globalTrack().isNonnull() && mu.outerTrack().isNonnull(),
            "muon without tracks");
      // The tolerance scales with pt: for a muon of 50 it is 0.00005.
      check(std::fabs(mu.muonBestTrack()->pt() - mu.pt()) < 1e-6 * mu.pt(), "muon best track pt differs");
      check(mu.numberOfMatchedStations() >= 1, "muon without station");
      print << mu.pt() << ';';
    }
    for (auto const& e : event.get(electrons_)) {
      check(e.superCluster().isNonnull() && e.parentSuperCluster() == e.superCluster(), "electron supercluster");
      // Barrel and endcap hits are separate collections, so the electron's own region decides
      // where its seed crystal is looked up.
      auto const& hits = e.isEB() ? event.get(hitsEB_) : event.get(hitsEE_);
      check(hits.find(e.superCluster()->seed()->seed()) != hits.end(), "electron seed without rec hit");
      print << e.energy() << ';';
    }
    for (auto const& g : event.get(photons_)) {
      check(g.photonCore().isNonnull() && g.superCluster() == g.photonCore()->parentSuperCluster(), "photon core");
      auto const& hits = g.isEB() ? event.get(hitsEB_) : event.get(hitsEE_);
      check(hits.find(g.superCluster()->seed()->seed()) != hits.end(), "photon seed without rec hit");
    }

    std::size_t withOverlaps = 0;
    auto const& jets = event.get(jets_);
    auto const jetView = event.getHandle(jetView_);
    check(jetView->size() == jets.size(), "jet view size");
    for (auto const& jet : jets) {
      // Adds up the daughters' four-momenta, so a jet with a missing or doubled daughter shows up
      // as an energy difference. The tolerance is one part in a million of the jet energy.
      math::XYZTLorentzVector sum;
      for (auto const& d : jet.daughterPtrVector()) sum += d->p4();
      check(std::fabs(sum.energy() - jet.energy()) < 1e-6 * jet.energy(), "jet is not the sum of its daughters");
      auto const& mus = jet.overlaps("muons");
      // The key is used as an index into the slimmed muons, so it must be below their number.
      for (auto const& m : mus) check(m.key() < muons.size(), "overlap key beyond the muons");
      // A jet that overlaps both a muon and an electron is counted once.
      if (!mus.empty() || !jet.overlaps("electrons").empty()) ++withOverlaps;
      print << jet.pt() << ';';
    }
    for (auto const& tau : event.get(taus_))
      check(tau.numberOfDaughters() >= 1 && std::abs(tau.charge()) == 1, "tau decay products");

    auto const& triggerObjects = event.get(trigger_);
    auto const& results = event.get(hlt_);
    auto const& names = edm::Event::triggerNames(results);
    check(names.size() == results.size(), "trigger names and results differ in size");
    // Trigger objects carry the path name with a wildcard version, while the trigger results list
    // a concrete one, v13. The check below demands agreement both ways: no accept without an
    // object and no object without an accept.
    bool const isoMuObject = std::any_of(triggerObjects.begin(), triggerObjects.end(),
                                         [](auto const& o) { return o.hasPathName("HLT_IsoMu24_v*"); });
    check(results.accept(names.triggerIndex("HLT_IsoMu24_v13")) == isoMuObject,
          "IsoMu24 decision differs from its objects");
    auto const& l1mu = event.get(l1Muon_);
    // Index 0 is the bunch crossing of the event itself.
    check(l1mu.size(0) == muons.size(), "one L1 muon per muon");
    for (auto it = l1mu.begin(0); it != l1mu.end(0); ++it) check(std::abs(it->charge()) == 1, "L1 muon charge");
    check(event.get(l1Sum_).size(0) >= 4, "L1 sums");

    auto const& gen = event.get(gen_);
    for (auto const& jet : event.get(genJets_)) {
      auto const constituents = jet.getGenConstituents();
      check(constituents.size() == jet.numberOfDaughters() && !constituents.empty(), "generator jet constituents");
      for (auto const* p : constituents)
        check(p >= &gen.front() && p <= &gen.back(), "constituent outside the generator particles");
    }
    auto const& h = event.get(lhe_).hepeup();
    double e = 0, pz = 0;
    for (int i = 0; i < h.NUP; ++i) {
      // In the Les Houches record status -1 is an incoming particle and 1 an outgoing one; others,
      // such as intermediate resonances, count as 0. Outgoing minus incoming must then come to
      // zero for both energy (component 3) and pz (component 2).
      double const sign = h.ISTUP[i] == -1 ? -1 : h.ISTUP[i] == 1 ? 1 : 0;
      e += sign * h.PUP[i][3];
      pz += sign * h.PUP[i][2];
    }
    // The limit is relative to the first particle's energy plus a small fixed part: an energy of
    // 1000 allows a difference of 0.001001.
    check(std::fabs(e) < 1e-6 * h.PUP[0][3] + 1e-6 && std::fabs(pz) < 1e-6 * h.PUP[0][3] + 1e-6,
          "LHE record does not conserve E and pz");
    print << h.AQCDUP << ';';

    auto const& pileup = event.get(pileup_);
    check(pileup.size() == 3 && pileup[1].getBunchCrossing() == 0, "pileup crossings");
    for (auto const& p : pileup)
      check(p.getPU_zpositions().size() == static_cast<std::size_t>(p.getPU_NumInteractions()), "pileup vertices");

    auto const& multi = event.get(multiRP_);
    // Each multiRP proton has two tracks, checked below, and each of those tracks gives one
    // singleRP proton, hence the factor 2.
    check(event.get(singleRP_).size() == 2 * multi.size(), "one single-unit proton per track");
    for (auto const& p : multi) check(p.contributingLocalTracks().size() == 2, "multi-unit proton tracks");

    LHCInfo const& info = setup.getData(lhcInfo_);
    // The f suffix matters: 0.3 as a float differs from 0.3 as a double, so comparing with a plain
    // 0.3 would fail.
    check(info.energy() == 6500.f && info.betaStar() == 0.3f, "beam conditions");

    // Held to the end of the function, so the ids, fingerprints and totals of one event go in
    // together.
    std::lock_guard guard(record().lock);
    auto& r = record();
    // Keyed by event number, so the order in which threads finish does not affect a comparison of
    // two jobs.
    r.fingerprints[event.id().event()] = print.str();
    r.problems.insert(r.problems.end(), problems.begin(), problems.end());
    r.ids.push_back(event.id());
    r.muons += muons.size();
    r.jetsWithOverlaps += withOverlaps;
    r.svs += event.get(svs_).size();
    r.lostIsoTracks += lostIso;
    r.protons += multi.size();
    r.triggerObjects += triggerObjects.size();
  }

private:
  // Calls consumes(), so it belongs in the constructor's initializers. An empty process name
  // leaves the process open; the trigger results ask for HLT.
  template <class T>
  edm::EDGetTokenT<T> tag(char const* label, char const* instance = "", char const* process = "") {
    return consumes<T>(edm::InputTag(label, instance, process));
  }

  edm::EDGetTokenT<reco::VertexCollection> vertices_;
  edm::EDGetTokenT<edm::ValueMap<float>> scores_;
  edm::EDGetTokenT<pat::PackedCandidateCollection> packed_, lost_;
  edm::EDGetTokenT<reco::VertexCompositePtrCandidateCollection> svs_;
  edm::EDGetTokenT<pat::IsolatedTrackCollection> iso_;
  edm::EDGetTokenT<pat::MuonCollection> muons_;
  edm::EDGetTokenT<pat::ElectronCollection> electrons_;
  edm::EDGetTokenT<pat::PhotonCollection> photons_;
  edm::EDGetTokenT<edm::SortedCollection<EcalRecHit>> hitsEB_, hitsEE_;
  edm::EDGetTokenT<pat::JetCollection> jets_;
  edm::EDGetTokenT<edm::View<reco::Candidate>> jetView_;
  edm::EDGetTokenT<pat::TauCollection> taus_;
  edm::EDGetTokenT<pat::TriggerObjectStandAloneCollection> trigger_;
  edm::EDGetTokenT<l1t::MuonBxCollection> l1Muon_;
  edm::EDGetTokenT<l1t::EtSumBxCollection> l1Sum_;
  edm::EDGetTokenT<edm::TriggerResults> hlt_;
  edm::EDGetTokenT<reco::GenParticleCollection> gen_;
  edm::EDGetTokenT<reco::GenJetCollection> genJets_;
  edm::EDGetTokenT<LHEEventProduct> lhe_;
  edm::EDGetTokenT<std::vector<PileupSummaryInfo>> pileup_;
  edm::EDGetTokenT<reco::ForwardProtonCollection> multiRP_, singleRP_;
  edm::ESGetToken<LHCInfo, LHCInfoRcd> lhcInfo_;
};

}  // namespace

// Registers the class under the name that runSynthetic() gives as the module type.
DEFINE_FWK_MODULE(SyntheticChecker);

namespace {

// Runs one job over the source and returns its summary. The defaults skip nothing and, with
// maxEvents at -1, set no limit, so the source's own number of events decides.
edm::ProcessSummary runSynthetic(std::uint64_t seed, std::uint64_t events, std::uint32_t perLumi, unsigned threads,
                                 std::uint64_t skip = 0, std::int64_t maxEvents = -1) {
  auto& r = record();
  r.fingerprints.clear();
  r.problems.clear();
  r.ids.clear();
  // Counters are reset along with the containers, as otherwise content from an earlier job could
  // satisfy the checks of this one.
  r.muons = r.jetsWithOverlaps = r.svs = r.lostIsoTracks = r.protons = r.triggerObjects = 0;
  edm::JobDescription job;
  job.processName = "TEST";
  job.source = {"source", "SyntheticSource", "Source", {}};
  job.source.parameters.addUntrackedParameter<std::uint64_t>("numberOfEvents", events);
  job.source.parameters.addUntrackedParameter<std::uint64_t>("seed", seed);
  job.source.parameters.addUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock", perLumi);
  job.modules.push_back({"check", "SyntheticChecker", "EDAnalyzer", {}});
  job.paths.push_back({"p", {{"check"}}});
  edm::ProcessOptions options;
  options.threads = threads;
  options.skipEvents = skip;
  options.maxEvents = maxEvents;
  return edm::EventProcessor(job, options).run();
}

TEST(SyntheticSource, EventsAreConsistentAndNumberedInBlocks) {
  // 60 events in blocks of 25 make blocks of 25, 25 and 10. One thread is used so that the ids are
  // recorded in event order.
  auto const summary = runSynthetic(11, 60, 25, 1);
  auto const& r = record();
  EXPECT_EQ(summary.eventsRead, 60u);
  EXPECT_EQ(summary.luminosityBlocks, 3u);
  EXPECT_EQ(summary.runs, 1u);
  ASSERT_EQ(r.ids.size(), 60u);
  EXPECT_EQ(r.ids.front(), edm::EventID(1, 1, 1));
  // Position 25 is the 26th event and the first of block 2; event numbers run on across blocks.
  EXPECT_EQ(r.ids[25], edm::EventID(1, 2, 26));
  EXPECT_EQ(r.ids.back(), edm::EventID(1, 3, 60));
  for (auto const& p : r.problems) ADD_FAILURE() << p;
  // Over 60 events every kind of content shows up.
  EXPECT_GT(r.muons, 0u);
  EXPECT_GT(r.jetsWithOverlaps, 0u);
  EXPECT_GT(r.svs, 0u);
  EXPECT_GT(r.lostIsoTracks, 0u);
  EXPECT_GT(r.protons, 0u);
  EXPECT_GT(r.triggerObjects, 0u);
}

TEST(SyntheticSource, SameSeedSameEventsWhateverTheThreads) {
  runSynthetic(5, 30, 10, 1);
  // A copy and not a reference, because the next call clears the record.
  auto const first = record().fingerprints;
  runSynthetic(5, 30, 10, 2);
  auto const second = record().fingerprints;
  runSynthetic(6, 30, 10, 1);
  auto const other = record().fingerprints;
  ASSERT_EQ(first.size(), 30u);
  EXPECT_EQ(first, second);
  std::size_t differing = 0;
  // Adds 1 for each event whose print differs. All 30 must differ, so a seed that changed just
  // some events would fail.
  for (auto const& [event, print] : first) differing += print != other.at(event);
  EXPECT_EQ(differing, 30u);
}

// One single-threaded job over all 60 events is the reference. Each chunk is then a separate job
// with the same seed, and must reproduce the ids, blocks and content of its part.
TEST(SyntheticSource, ChunksHoldTheSameEventsInTheSameBlocksAsOneRun) {
  runSynthetic(3, 60, 25, 1);
  auto const wholePrints = record().fingerprints;
  auto const wholeIds = record().ids;
  ASSERT_EQ(wholeIds.size(), 60u);
  struct Chunk {
    std::uint64_t skip;
    std::int64_t events;
    unsigned threads;
    std::uint64_t blocks;
  };
  // Boundaries inside a block, on one, and a chunk reaching past the end.
  for (Chunk const c : {Chunk{0, 17, 1, 1}, Chunk{17, 33, 2, 2}, Chunk{25, 1, 1, 1}, Chunk{50, 100, 1, 1}}) {
    auto const summary = runSynthetic(3, 60, 25, c.threads, c.skip, c.events);
    // For the last chunk 50 + 100 is cut to 60, so 10 events are expected instead of 100.
    auto const end = std::min<std::uint64_t>(60, c.skip + static_cast<std::uint64_t>(c.events));
    EXPECT_EQ(summary.eventsRead, end - c.skip) << c.skip;
    EXPECT_EQ(summary.luminosityBlocks, c.blocks) << c.skip;
    auto ids = record().ids;  // in the order the streams saw them
    // The chunk with two threads may record its ids out of order, while the reference ids are
    // already in event order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, std::vector<edm::EventID>(wholeIds.begin() + static_cast<std::ptrdiff_t>(c.skip),
                                             wholeIds.begin() + static_cast<std::ptrdiff_t>(end)))
        << c.skip;
    // Looks up the reference by event number, so an event's content must not depend on how many
    // events were skipped before it.
    for (auto const& [event, print] : record().fingerprints) EXPECT_EQ(print, wholePrints.at(event)) << event;
    for (auto const& p : record().problems) ADD_FAILURE() << p;
  }
}

TEST(SyntheticSource, SkippingMoreEventsThanItMakesIsAnError) {
  try {
    // One more than the 60 events the source makes. The message must give both numbers and name
    // the source by type and label.
    runSynthetic(3, 60, 25, 1, 61);
    FAIL() << "no error";
  } catch (vorn::Exception const& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot skip 61 events: the source SyntheticSource/'source' has only 60"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
