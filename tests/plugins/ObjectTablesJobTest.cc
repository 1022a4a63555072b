// The global-variables, muon-ID, energy-ring, cross-cleaning and lost-track
// modules in one job on synthetic events, written by PellixOutputModule and
// read back with rootcheck.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/Candidate.h"
#include "physics/interface/PackedCandidate.h"
#include "plugins/GlobalVariable.h"
#include "plugins/SyntheticJob.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Main tables (one pt column) for the extensions to attach to: Muon, Jet,
// Electron, Tau and Photon, from the synthetic collections.
class ObjectMainTables : public edm::global::EDProducer<> {
public:
  // Tokens are added in the order of kCollections, and produce() pairs the two by index. Reading
  // through a View of the base class lets one token type serve all five collections.
  explicit ObjectMainTables(edm::ParameterSet const&) {
    for (auto const& [name, label] : kCollections) {
      tokens_.push_back(consumes<edm::View<reco::Candidate>>(edm::InputTag(label)));
      produces<pellix::FlatTable>(name);
    }
  }

  // A global module may be called for several events at once, so this only reads tokens_ and keeps
  // its working data in local variables.
  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    for (std::size_t i = 0; i < kCollections.size(); ++i) {
      auto const objects = event.getHandle(tokens_[i]);
      std::vector<float> pt;
      for (auto const& o : *objects) pt.push_back(static_cast<float>(o.pt()));
      auto table =
          std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(pt.size()), kCollections[i].first, false);
      table->addColumn<float>("pt", pt, "transverse momentum");
      event.put(std::move(table), kCollections[i].first);
    }
  }

private:
  // The first string is both the table name and the product's instance label. It must match the
  // name that an extension module is given, such as Muon for the muon IDs, or the extension has no
  // main table to join.
  static inline std::vector<std::pair<std::string, std::string>> const kCollections = {{"Muon", "slimmedMuons"},
                                                                                       {"Jet", "slimmedJets"},
                                                                                       {"Electron", "slimmedElectrons"},
                                                                                       {"Tau", "slimmedTaus"},
                                                                                       {"Photon", "slimmedPhotons"}};
  std::vector<edm::EDGetTokenT<edm::View<reco::Candidate>>> tokens_;
};

// Counts the lost-track flags of the job's value map.
std::atomic<std::size_t> lostFlags{0}, keptFlags{0};
// The job creates the module itself, so the test cannot ask it for results and reads the two
// counters above instead. They are atomic because analyze() can run on several threads at once.
// Nothing resets them, so a second job in the same process would add to the first one's counts.
class LostTrackFlagCounter : public edm::global::EDAnalyzer<> {
public:
  // The first isFromLostTrack is the label under which the job adds the map producer, the second
  // the instance name of its product. Renaming that module in the job means changing the tag here.
  explicit LostTrackFlagCounter(edm::ParameterSet const&)
      : tracks_(consumes<pat::IsolatedTrackCollection>(edm::InputTag("isolatedTracks"))),
        map_(consumes<edm::ValueMap<bool>>(edm::InputTag("isFromLostTrack", "isFromLostTrack"))) {}

  // The map is looked up by the product id of the track collection and the index in it, which is
  // why the handle is kept and not just the tracks. Each track adds one to exactly one counter.
  void analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const&) const override {
    auto const tracks = event.getHandle(tracks_);
    auto const& map = event.get(map_);
    for (std::size_t i = 0; i < tracks->size(); ++i) ++(map.get(tracks.id(), i) ? lostFlags : keptFlags);
  }

private:
  edm::EDGetTokenT<pat::IsolatedTrackCollection> tracks_;
  edm::EDGetTokenT<edm::ValueMap<bool>> map_;
};

}  // namespace

// These registrations let the job create the modules by the type names passed to job.add.
DEFINE_FWK_MODULE(ObjectMainTables);
DEFINE_FWK_MODULE(LostTrackFlagCounter);

namespace {
using pellix::test::globalVariable;

constexpr std::size_t kEvents = 100;

void runObjectTablesJob(std::string const& file) {
  pellix::test::SyntheticJob job(kEvents, file);
  job.source().addUntrackedParameter<int>("maxMuons", 4);
  job.source().addUntrackedParameter<int>("maxJets", 8);
  // This run number lies within 272007 to 278808, where the relaxed soft and medium muon tests
  // apply.
  job.source().addUntrackedParameter<std::uint32_t>("firstRun", 275000);  // relaxed muon IDs
  // Supplies the main tables that the muon-ID, energy-ring and cross-cleaning columns extend.
  job.add("objectsTable", "ObjectMainTables");

  edm::ParameterSet global, globalVariables;
  global.addParameter("name", "Global");
  globalVariables.addParameter(
      "pfSumPt", globalVariable("candidatescalarsum", "scalar pt sum of the PF candidates", "packedPFCandidates"));
  globalVariables.addParameter("pfMass",
                               globalVariable("candidatesummass", "mass of the PF candidates", "packedPFCandidates"));
  global.addParameter("variables", globalVariables);
  job.add("globalTable", "GlobalVariablesTableProducer", global);
  // A second instance of the same module type with the same table name. Marked as an extension, it
  // adds its column to the Global table, so the file holds Global_nLostTracks beside
  // Global_pfMass.
  edm::ParameterSet globalExt, globalExtVariables;
  globalExt.addParameter("name", "Global");
  globalExt.addParameter("extension", true);
  globalExtVariables.addParameter("nLostTracks",
                                  globalVariable("candidatesize", "number of lost tracks", "lostTracks"));
  globalExt.addParameter("variables", globalExtVariables);
  job.add("globalExtTable", "GlobalVariablesTableProducer", globalExt);

  edm::ParameterSet muonID;
  muonID.addParameter<edm::InputTag>("muons", edm::InputTag("slimmedMuons"));
  muonID.addParameter("name", "Muon");
  job.add("muonIDTable", "MuonIDTableProducer", muonID);

  edm::ParameterSet rings;
  rings.addParameter<edm::InputTag>("src", edm::InputTag("slimmedJets"));
  rings.addParameter("name", "Jet");
  job.add("energyRingsTable", "EnergyRingsTableProducer", rings);

  // Selections not set here keep the module's own defaults. The jet threshold of 15 is repeated
  // where the test counts cleaned jets, so the two must change together.
  edm::ParameterSet cleaner;
  cleaner.addParameter("jetSel", "pt > 15");
  cleaner.addParameter("muonSel", "pt > 5");
  job.add("crossCleanerTable", "PellixSimpleCrossCleaner", cleaner);

  edm::ParameterSet lost;
  lost.addParameter<edm::InputTag>("srcIsoTracks", edm::InputTag("isolatedTracks"));
  lost.addParameter<edm::InputTag>("packedPFCandidates", edm::InputTag("packedPFCandidates"));
  lost.addParameter<edm::InputTag>("lostTracks", edm::InputTag("lostTracks"));
  job.add("isFromLostTrack", "IsFromLostTrackMapProducer", lost);
  // The counter reads the map and puts no product, so it is added as an analyzer, with an empty
  // configuration.
  job.add("lostTrackFlags", "LostTrackFlagCounter", {}, "EDAnalyzer");
  job.run();
}

TEST(ObjectTablesJob, TablesReachTheFile) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::string const file = (dir / "objects.root").string();
  runObjectTablesJob(file);
  // Both counts must be positive: a map that was true for every track, or false for every track,
  // would fail one of these two checks.
  EXPECT_GT(lostFlags.load(), 0u);
  EXPECT_GT(keptFlags.load(), 0u);

  auto const rc = pellix::test::runRootcheck(file);
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const* events = pellix::test::findKey(rc.json, "Events");
  ASSERT_NE(events, nullptr);
  EXPECT_EQ((*events)["entries"], kEvents);
  // A branch title carries the column's doc string. Looking up a missing branch with [] gives an
  // empty title, so the comparisons below fail instead of throwing.
  std::map<std::string, std::string> titles;
  for (auto const& b : (*events)["branches"]) titles[b["name"].get<std::string>()] = b["title"].get<std::string>();
  EXPECT_EQ(titles["Global_pfMass"], "mass of the PF candidates");
  EXPECT_EQ(titles["Global_nLostTracks"], "number of lost tracks");
  EXPECT_EQ(titles["Muon_tightId"], "POG Tight muon ID");
  EXPECT_EQ(titles["Jet_NeFractionEnergyRing5"], "Ne energy fraction in ring in dR 0.4 overflow");
  // All five tables must have the mask, although the job sets selections only for jets and muons.
  for (char const* table : {"Jet", "Muon", "Electron", "Tau", "Photon"})
    EXPECT_EQ(titles.count(std::string(table) + "_cleanmask"), 1u) << table;

  auto const& v = (*events)["values"];
  // Totals over all events, because a single event may have no muon or no overlap. The checks
  // after the loop keep the test from passing on empty tables.
  std::size_t muons = 0, mediumMuons = 0, daughters = 0, cleanedJets = 0;
  for (std::size_t i = 0; i < kEvents; ++i) {
    EXPECT_GT(v["Global_pfSumPt"][i].get<double>(), 0) << i;
    std::size_t const nMuon = v["nMuon"][i].get<std::size_t>();
    std::size_t const nJet = v["nJet"][i].get<std::size_t>();
    // A size mismatch ends the test here, because the loops below index these columns up to nMuon
    // and nJet.
    for (char const* column : {"Muon_tightId", "Muon_highPtId", "Muon_softId", "Muon_mediumId", "Muon_cleanmask"})
      ASSERT_EQ(v[column][i].size(), nMuon) << column << " " << i;
    for (char const* column : {"Jet_numDaughtersPt03", "Jet_EmFractionEnergyRing0", "Jet_cleanmask"})
      ASSERT_EQ(v[column][i].size(), nJet) << column << " " << i;
    muons += nMuon;
    for (std::size_t m = 0; m < nMuon; ++m) {
      EXPECT_LE(v["Muon_highPtId"][i][m].get<int>(), 2);
      mediumMuons += v["Muon_mediumId"][i][m].get<int>();
    }
    for (std::size_t j = 0; j < nJet; ++j) {
      daughters += v["Jet_numDaughtersPt03"][i][j].get<std::size_t>();
      // Adds 1 for a jet that was selected and then rejected. A jet of pt 20 with mask 0 counts,
      // while one of pt 10 with mask 0 does not, since it failed the selection pt > 15 anyway.
      cleanedJets += v["Jet_pt"][i][j].get<double>() > 15 && v["Jet_cleanmask"][i][j].get<int>() == 0;
    }
  }
  EXPECT_GT(muons, 0u);
  EXPECT_GT(mediumMuons, 0u);
  EXPECT_GT(daughters, 0u);
  EXPECT_GT(cleanedJets, 0u);  // some selected jets overlapped a selected muon or electron
}

}  // namespace
