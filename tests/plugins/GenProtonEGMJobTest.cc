// The generator-jet, forward-proton and electron/photon producers in one job
// on synthetic events: their products agree with the source's content, and the
// proton track table reaches the file and reads back with rootcheck.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/PluginFactory.h"
#include "framework/interface/Ref.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "physics/interface/EcalRecHit.h"
#include "physics/interface/Electron.h"
#include "physics/interface/ForwardProton.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/Jet.h"
#include "physics/interface/Photon.h"
#include "physics/interface/SortedCollection.h"
#include "plugins/SyntheticJob.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using RecHits = edm::SortedCollection<EcalRecHit>;

// Serves twice: as the local subtotal of one analyze call and, through Tally, as the total of the
// whole job. In a subtotal events, electrons and photons stay 0, because analyze adds those three
// straight to the total.
struct Counts {
  std::size_t events = 0, tauJets = 0, mergedParticles = 0, tracks = 0, electrons = 0, photons = 0, lowGains = 0;
};
// Totals and mismatch messages of the whole job. Events may be analyzed concurrently, so a writer
// must hold lock while it touches the counts or problems.
struct Tally : Counts {
  std::mutex lock;
  std::vector<std::string> problems;
};
// The framework builds the checker itself, so the test body has no handle on the instance; this
// function-local static carries the results from one to the other. It is not reset, so a second
// job in the same process would add to the first one's counts and break the comparison with 300
// events.
Tally& tally() {
  static Tally t;
  return t;
}

// The seed gain found by walking the hits, for comparison with the producer's.
template <class T>
int expectedGain(T const& object, RecHits const& eb, RecHits const& ee) {
  // Two steps: the supercluster's seed is a cluster, and that cluster's seed is the crystal id
  // that the hits are compared with.
  auto const seed = object.superCluster()->seed()->seed();
  // The gain 1 flag is tested before the gain 6 flag, so a hit that carries both counts as gain 1.
  // A hit with neither flag gives 12.
  for (auto const& hit : object.isEB() ? eb : ee)
    if (hit.id() == seed)
      return hit.checkFlag(EcalRecHit::kHasSwitchToGain1) ? 1 : hit.checkFlag(EcalRecHit::kHasSwitchToGain6) ? 6 : 12;
  // A seed without a hit in the chosen collection also counts as gain 12, the same answer as for
  // an unflagged hit.
  return 12;
}

// As a global module, one instance serves all streams through a const analyze. Findings about an
// event are therefore kept in locals and merged into the shared tally in one locked step at the
// end.
class GenProtonEGMChecker : public edm::global::EDAnalyzer<> {
public:
  // The labels and instance names here must match the modules that runGenProtonEGMJob adds, for
  // example "genJetTaus" or "electronEnergyVar", and the collections of the synthetic source.
  explicit GenProtonEGMChecker(edm::ParameterSet const&)
      : genJets_(consumes<reco::GenJetCollection>(edm::InputTag("slimmedGenJets"))),
        genParticles_(consumes<reco::GenParticleCollection>(edm::InputTag("prunedGenParticles"))),
        tauFlags_(consumes<edm::ValueMap<bool>>(edm::InputTag("genJetTaus"))),
        merged_(consumes<reco::GenJetCollection>(edm::InputTag("genJetsWithParticles", "merged"))),
        mergedFlags_(consumes<edm::ValueMap<bool>>(edm::InputTag("genJetsWithParticles", "hasTauAnc"))),
        multiRP_(consumes<reco::ForwardProtonCollection>(edm::InputTag("forwardProtons", "multiRP"))),
        singleRP_(consumes<reco::ForwardProtonCollection>(edm::InputTag("forwardProtons", "singleRP"))),
        localTracks_(consumes<QuorpLocalTrackLiteCollection>(edm::InputTag("forwardLocalTracks"))),
        arms_(consumes<edm::ValueMap<int>>(edm::InputTag("protonTable", "arm"))),
        rpIds_(consumes<edm::ValueMap<int>>(edm::InputTag("protonTable", "protonRPId"))),
        trackTable_(consumes<pellix::FlatTable>(edm::InputTag("protonTable", "quorpTrackTable"))),
        electrons_(consumes<pat::ElectronCollection>(edm::InputTag("slimmedElectrons"))),
        photons_(consumes<pat::PhotonCollection>(edm::InputTag("slimmedPhotons"))),
        electronRatios_(consumes<edm::ValueMap<float>>(edm::InputTag("electronEnergyVar", "eCorr"))),
        photonRatios_(consumes<edm::ValueMap<float>>(edm::InputTag("photonEnergyVar", "eCorr"))),
        electronGains_(consumes<edm::ValueMap<int>>(edm::InputTag("electronSeedGain"))),
        photonGains_(consumes<edm::ValueMap<int>>(edm::InputTag("photonSeedGain"))),
        hitsEB_(consumes<RecHits>(edm::InputTag("reducedEgamma", "reducedEBRecHits"))),
        hitsEE_(consumes<RecHits>(edm::InputTag("reducedEgamma", "reducedEERecHits"))) {}

  void analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const&) const override {
    std::vector<std::string> problems;
    // Records a mismatch with its event number and carries on, so one event can report several.
    // Because it does not stop the function, a failed size check does not protect the indexing
    // after it; the proton and electron/photon loops bound their index by each size themselves.
    auto expect = [&](bool ok, std::string const& what) {
      if (!ok) problems.push_back("event " + std::to_string(event.id().event()) + ": " + what);
    };
    Counts counts;

    // Generator jets: tau flags, then the merged collection.
    auto const jets = event.getHandle(genJets_);
    auto const& particles = event.get(genParticles_);
    auto const& tauFlags = event.get(tauFlags_);
    // Kept as a handle, like the jets, because the edm::Ref keys used below are built from a
    // handle and an index.
    auto const merged = event.getHandle(merged_);
    auto const& mergedFlags = event.get(mergedFlags_);
    // Expected layout: the jets in their original order, then the particles in theirs. With 3 jets
    // and 2 particles, entries 0 to 2 are jets and 3 to 4 are particles.
    expect(merged->size() == jets->size() + particles.size(), "merged size");
    for (std::size_t i = 0; i < jets->size(); ++i) {
      bool hasTau = false;
      // The absolute value lets both the tau (15) and the antitau (-15) count; one such
      // constituent is enough.
      for (auto const* c : (*jets)[i].getGenConstituents()) hasTau |= std::abs(c->pdgId()) == 15;
      bool const flag = tauFlags[edm::Ref<reco::GenJetCollection>(jets, i)];
      expect(flag == hasTau, "tau flag of jet " + std::to_string(i));
      // A Ref names its collection as well as the index, so the merged flags have to be looked up
      // with a Ref into merged, even though jet i has the same index in both collections.
      expect(mergedFlags[edm::Ref<reco::GenJetCollection>(merged, i)] == flag,
             "merged flag of jet " + std::to_string(i));
      counts.tauJets += flag;
    }
    for (std::size_t k = 0; k < particles.size(); ++k) {
      std::size_t const m = jets->size() + k;
      // Holds whatever the particle is: even an entry made from a tau must carry a false flag.
      expect(!mergedFlags[edm::Ref<reco::GenJetCollection>(merged, m)], "particle entry flagged");
      // Momenta are compared without a tolerance, so the merger has to hand them over unchanged.
      expect((*merged)[m].pdgId() == particles[k].pdgId() && (*merged)[m].p4() == particles[k].p4(), "particle entry");
    }
    counts.mergedParticles += particles.size();

    // Protons: every synthetic track serves one multiRP and one singleRP proton.
    auto const& multi = event.get(multiRP_);
    auto const& arms = event.get(arms_).values();
    expect(arms.size() == multi.size(), "one arm per multiRP proton");
    for (std::size_t i = 0; i < multi.size() && i < arms.size(); ++i)
      expect(arms[i] == (multi[i].pz() < 0 ? 1 : 0), "arm of proton " + std::to_string(i));
    // Compares the number of ids alone; the id values are not looked at here.
    expect(event.get(rpIds_).size() == event.get(singleRP_).size(), "one RP id per singleRP proton");
    auto const& table = event.get(trackTable_);
    // A track shared by a multiRP and a singleRP proton must give one row, not two, so the row
    // count equals the track count.
    expect(table.rowCount() == event.get(localTracks_).size(), "one row per used track");
    counts.tracks += table.rowCount();

    // Electrons and photons: raw and corrected are the same collection here.
    auto const& eb = event.get(hitsEB_);
    auto const& ee = event.get(hitsEE_);
    // The token parameters are generic because the electron and photon collections differ in type;
    // the same checks then run on both.
    auto checkEGamma = [&](auto const& objects, auto ratiosToken, auto gainsToken, char const* what) {
      auto const& ratios = event.get(ratiosToken).values();
      auto const& gains = event.get(gainsToken).values();
      expect(ratios.size() == objects.size() && gains.size() == objects.size(), std::string(what) + " map sizes");
      for (std::size_t i = 0; i < objects.size() && i < ratios.size() && i < gains.size(); ++i) {
        // Exact equality is intended: the raw and corrected inputs are the same objects, and a
        // finite non-zero energy divided by itself is exactly 1.
        expect(ratios[i] == 1.0f, std::string(what) + " energy ratio");
        expect(gains[i] == expectedGain(objects[i], eb, ee), std::string(what) + " seed gain");
        // Counts seeds with gain 1 or 6. The test requires some of them, since a producer that
        // returned 12 for everything would otherwise agree on a sample without gain switches.
        counts.lowGains += gains[i] != 12;
      }
    };
    auto const& electrons = event.get(electrons_);
    auto const& photons = event.get(photons_);
    checkEGamma(electrons, electronRatios_, electronGains_, "electron");
    checkEGamma(photons, photonRatios_, photonGains_, "photon");

    // Taken after the event has been read and checked, so concurrent events wait for each other
    // just during the merge below.
    std::lock_guard guard(tally().lock);
    auto& t = tally();
    t.problems.insert(t.problems.end(), problems.begin(), problems.end());
    ++t.events;
    t.tauJets += counts.tauJets;
    t.mergedParticles += counts.mergedParticles;
    t.tracks += counts.tracks;
    t.electrons += electrons.size();
    t.photons += photons.size();
    t.lowGains += counts.lowGains;
  }

private:
  edm::EDGetTokenT<reco::GenJetCollection> genJets_;
  edm::EDGetTokenT<reco::GenParticleCollection> genParticles_;
  edm::EDGetTokenT<edm::ValueMap<bool>> tauFlags_;
  edm::EDGetTokenT<reco::GenJetCollection> merged_;
  edm::EDGetTokenT<edm::ValueMap<bool>> mergedFlags_;
  edm::EDGetTokenT<reco::ForwardProtonCollection> multiRP_, singleRP_;
  edm::EDGetTokenT<QuorpLocalTrackLiteCollection> localTracks_;
  edm::EDGetTokenT<edm::ValueMap<int>> arms_, rpIds_;
  edm::EDGetTokenT<pellix::FlatTable> trackTable_;
  edm::EDGetTokenT<pat::ElectronCollection> electrons_;
  edm::EDGetTokenT<pat::PhotonCollection> photons_;
  edm::EDGetTokenT<edm::ValueMap<float>> electronRatios_, photonRatios_;
  edm::EDGetTokenT<edm::ValueMap<int>> electronGains_, photonGains_;
  edm::EDGetTokenT<RecHits> hitsEB_, hitsEE_;
};

}  // namespace

// Registers the class under its name, the string that runGenProtonEGMJob passes to job.add; a
// rename has to change both.
DEFINE_FWK_MODULE(GenProtonEGMChecker);

namespace {

edm::ParameterSet tags(std::vector<std::pair<std::string, edm::InputTag>> const& named) {
  edm::ParameterSet p;
  for (auto const& [name, tag] : named) p.addParameter<edm::InputTag>(name, tag);
  return p;
}

// Wires the producers and the checker onto the synthetic source and runs them. The event count of
// 300 is repeated in the test's expectations and must change with them.
void runGenProtonEGMJob(std::filesystem::path const& file) {
  pellix::test::SyntheticJob job(300, file);
  job.source().addUntrackedParameter<int>("maxElectrons", 4);
  job.source().addUntrackedParameter<int>("maxPhotons", 4);
  job.add("genJetTaus", "GenJetTauTaggerProducer", tags({{"src", edm::InputTag("slimmedGenJets")}}));
  job.add("genJetsWithParticles", "GenJetGenPartMerger",
          tags({{"srcJet", edm::InputTag("slimmedGenJets")},
                {"srcPart", edm::InputTag("prunedGenParticles")},
                {"hasTauAnc", edm::InputTag("genJetTaus")}}));
  auto protons = tags({{"tagRecoProtonsMulti", edm::InputTag("forwardProtons", "multiRP")},
                       {"tagRecoProtonsSingle", edm::InputTag("forwardProtons", "singleRP")},
                       {"tagTrackLite", edm::InputTag("forwardLocalTracks")}});
  // Added separately because tags() takes input tags alone. The checker and the file test both
  // look at singleRP results, so the flag is switched on.
  protons.addParameter<bool>("storeSingleRPProtons", true);
  job.add("protonTable", "ProtonProducer", protons);
  // For "Electron" this gives the input "slimmedElectrons" and the modules "electronEnergyVar" and
  // "electronSeedGain", the labels the checker consumes.
  for (std::string kind : {"Electron", "Photon"}) {
    edm::InputTag const objects("slimmed" + kind + "s");
    std::string const label = kind == "Electron" ? "electron" : "photon";
    // Raw and corrected point at one collection, which is what makes the expected ratio 1.
    job.add(label + "EnergyVar", kind + "EnergyVarProducer", tags({{"srcRaw", objects}, {"srcCorr", objects}}));
    job.add(label + "SeedGain", kind + "SeedGainProducer", tags({{"src", objects}}));  // default hit tags
  }
  job.add("check", "GenProtonEGMChecker", {}, "EDAnalyzer");
  job.run(2);
}

TEST(GenProtonEGMJob, ProductsAgreeWithTheSyntheticEventsAndTheTrackTableIsWritten) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const file = dir / "gen_proton_egm.root";
  runGenProtonEGMJob(file);

  // Read without the lock, which relies on the job having finished: analyze calls no longer write
  // to the tally.
  auto const& t = tally();
  for (auto const& p : t.problems) ADD_FAILURE() << p;
  // An empty problem list would also result from a checker that never ran, so the event count has
  // to be verified too.
  EXPECT_EQ(t.events, 300u);
  // The checks had something to check.
  EXPECT_GT(t.tauJets, 0u);
  EXPECT_GT(t.mergedParticles, 0u);
  EXPECT_GT(t.tracks, 0u);
  EXPECT_GT(t.electrons, 0u);
  EXPECT_GT(t.photons, 0u);
  EXPECT_GT(t.lowGains, 0u);

  auto const rc = pellix::test::runRootcheck(file);
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const* events = pellix::test::findKey(rc.json, "Events");
  ASSERT_NE(events, nullptr);
  EXPECT_EQ((*events)["entries"], 300);
  // Being a set, it merges branches with equal titles, so the count of 1 below means that at least
  // one track column carries the legend, not exactly one.
  std::set<std::string> titles;
  for (auto const& b : (*events)["branches"])
    if (b["name"].get<std::string>().starts_with("QuorpLocalTrack_")) titles.insert(b["title"].get<std::string>());
  EXPECT_EQ(titles.count("strip=3, pixel=4, diamond=5, timing=6"), 1u);
  // Indexed by branch name, then by event, and for the track columns then by row.
  auto const& v = (*events)["values"];
  std::size_t rows = 0;
  for (std::size_t i = 0; i < 300; ++i) {
    std::size_t const n = v["nQuorpLocalTrack"][i].get<std::size_t>();
    rows += n;
    // Fatal on a mismatch, because the row loop below indexes this column up to n.
    ASSERT_EQ(v["QuorpLocalTrack_decRPId"][i].size(), n);
    for (std::size_t r = 0; r < n; ++r) {
      // Synthetic tracks: rp 3 of a pixel unit at station 0 or a strip unit at station 2.
      int const dec = v["QuorpLocalTrack_decRPId"][i][r];
      int const type = v["QuorpLocalTrack_rpType"][i][r];
      // The last two digits hold station and rp: 3 is station 0, rp 3, and 123 % 100 = 23 is
      // station 2, rp 3. The hundreds are ignored.
      EXPECT_TRUE(dec % 100 == 3 || dec % 100 == 23) << dec;
      // By the legend checked above, 4 is pixel and 3 is strip, so station 0 goes with 4 and
      // station 2 with 3.
      EXPECT_EQ(type, dec % 100 == 3 ? 4 : 3);
      // Every synthetic track serves a proton of both kinds, so neither index may be negative.
      EXPECT_GE(v["QuorpLocalTrack_multiRPProtonIdx"][i][r].get<int>(), 0);
      EXPECT_GE(v["QuorpLocalTrack_singleRPProtonIdx"][i][r].get<int>(), 0);
    }
  }
  // Ties the file to memory: the rows read back must add up to those the checker counted in the
  // event products.
  EXPECT_EQ(rows, t.tracks);
}

// What each plug-in tells the host about its configuration: the label its
// description is registered under ("" for the default one), and each
// parameter's comment and default.
TEST(GenProtonEGMJob, ModuleDescriptions) {
  // An empty defaultTag means that the parameter must have no default at all.
  struct Parameter {
    std::string name, comment;
    std::optional<edm::InputTag> defaultTag;
  };
  // An empty label selects the default description; otherwise it is the label the description must
  // be registered under.
  struct Case {
    std::string plugin, label;
    std::vector<Parameter> parameters;
  };
  std::vector<Parameter> const energyVar = {{"srcRaw", "input raw physics object collection", {}},
                                            {"srcCorr", "input corrected physics object collection", {}}};
  std::vector<Parameter> const seedGain = {
      {"src", "input physics object collection", {}},
      {"recHitsEB", "EB rechit collection", edm::InputTag("reducedEgamma", "reducedEBRecHits")},
      {"recHitsEE", "EE rechit collection", edm::InputTag("reducedEgamma", "reducedEERecHits")}};
  std::vector<Case> const cases = {
      {"GenJetTauTaggerProducer", "", {{"src", "input physics object collection", {}}}},
      {"ProtonProducer",
       "ProtonProducer",
       {{"tagRecoProtonsMulti", "multiRP proton collection", {}},
        {"tagRecoProtonsSingle", "singleRP proton collection", {}},
        {"tagTrackLite", "quorp local tracks lite collection", {}},
        {"storeSingleRPProtons", "flag to store singleRP protons and associated tracks", {}}}},
      {"ElectronEnergyVarProducer", "ElectronEnergyVarProducer", energyVar},
      {"PhotonEnergyVarProducer", "PhotonEnergyVarProducer", energyVar},
      {"ElectronSeedGainProducer", "", seedGain},
      {"PhotonSeedGainProducer", "", seedGain},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.plugin);
    auto const descriptions = edmplugin::PluginFactory::get().descriptions(c.plugin);
    // Points into descriptions, a local of this loop pass, so it must not be kept beyond it.
    edm::ParameterSetDescription const* desc = nullptr;
    if (c.label.empty()) {
      desc = descriptions.defaultDescription();
      EXPECT_TRUE(descriptions.labelled().empty());
    } else {
      // Fatal, since the next lines read element 0.
      ASSERT_EQ(descriptions.labelled().size(), 1u);
      EXPECT_EQ(descriptions.labelled()[0].first, c.label);
      desc = &descriptions.labelled()[0].second;
      EXPECT_EQ(descriptions.defaultDescription(), nullptr);
    }
    ASSERT_NE(desc, nullptr);
    // Parameters are matched by position, so their order counts as well as their number; unequal
    // sizes stop the test before the indexing.
    ASSERT_EQ(desc->parameters().size(), c.parameters.size());
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
      auto const& d = desc->parameters()[i];
      auto const& expected = c.parameters[i];
      EXPECT_EQ(d.name(), expected.name);
      EXPECT_EQ(d.comment(), expected.comment);
      EXPECT_TRUE(d.tracked());
      // Fatal, so the default is fetched below just when the description really has one.
      ASSERT_EQ(d.hasDefault(), expected.defaultTag.has_value()) << expected.name;
      if (expected.defaultTag) {
        EXPECT_EQ(desc->defaults().getParameter<edm::InputTag>(expected.name), *expected.defaultTag);
      }
    }
  }
  // The merger accepts any parameters; its description only lists the three it reads.
  auto const merger = edmplugin::PluginFactory::get().descriptions("GenJetGenPartMerger");
  ASSERT_NE(merger.defaultDescription(), nullptr);
  EXPECT_TRUE(merger.defaultDescription()->isUnknown());
  EXPECT_EQ(merger.defaultDescription()->parameters().size(), 3u);
  EXPECT_TRUE(merger.labelled().empty());
}

}  // namespace
