// The vertex and trigger-object table producers in a whole job on synthetic
// events, written by PellixOutputModule and read back with rootcheck.
#include "plugins/SyntheticJob.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Cuts here are expression strings, and dlenSigMin of 3 is the bound that the event loop of the
// test repeats for SV_dlenSig. If one changes, the other has to follow.
edm::ParameterSet vertexTableConfig() {
  edm::ParameterSet p;
  p.addParameter<edm::InputTag>("pvSrc", edm::InputTag("offlineSlimmedPrimaryVertices"));
  p.addParameter<edm::InputTag>("svSrc", edm::InputTag("slimmedSecondaryVertices"));
  p.addParameter<std::string>("svCut", "pt > 0");
  p.addParameter<std::string>("goodPvCut", "!isFake && ndof > 4 && abs(z) <= 24 && position.Rho <= 2");
  p.addParameter<std::string>("pvName", "PV");
  p.addParameter<std::string>("svName", "SV");
  p.addParameter<std::string>("svDoc", "secondary vertices");
  p.addParameter<double>("dlenMin", 0.0);
  p.addParameter<double>("dlenSigMin", 3.0);
  p.addParameter<bool>("storeCharge", true);
  return p;
}

// Builds two selections that differ in their seeds: the muon one has an l1 seed alone, the jet one
// an l1 and an l2 seed. Their ids, 13 and 1, are the values the test accepts in TrigObj_id, so a
// third selection needs its id added there.
edm::ParameterSet triggerTableConfig() {
  // Fills the parameters both selections share. The seed parameters are added by the caller
  // afterwards, each seed string together with its own deltaR.
  auto selection = [](std::string const& name, int id, std::string const& sel, std::string const& bits) {
    edm::ParameterSet s;
    s.addParameter<std::string>("name", name);
    s.addParameter<int>("id", id);
    s.addParameter<std::string>("sel", sel);
    s.addParameter<bool>("skipObjectsNotPassingQualityBits", false);
    s.addParameter<std::string>("qualityBits", bits);
    s.addParameter<std::string>("qualityBitsDoc", "1 = " + name + " filter");
    return s;
  };
  edm::ParameterSet muon = selection("Muon", 13, "type(83)", "filter(\"*L3Filtered24Q\")");
  muon.addParameter<std::string>("l1seed", "type(-81)");
  muon.addParameter<double>("l1deltaR", 0.5);
  edm::ParameterSet jet = selection("Jet", 1, "type(85) && pt > 30", "filter(\"hltSinglePFJet500\")");
  jet.addParameter<std::string>("l1seed", "type(-99)");
  jet.addParameter<double>("l1deltaR", 0.3);
  jet.addParameter<std::string>("l2seed", "type(85)");
  jet.addParameter<double>("l2deltaR", 0.3);

  edm::ParameterSet p;
  p.addParameter<std::string>("name", "TrigObj");
  p.addParameter<edm::InputTag>("src", edm::InputTag("slimmedPatTrigger"));
  p.addParameter<edm::InputTag>("l1EG", edm::InputTag("l1Objects", "EGamma"));
  p.addParameter<edm::InputTag>("l1Sum", edm::InputTag("l1Objects", "EtSum"));
  p.addParameter<edm::InputTag>("l1Jet", edm::InputTag("l1Objects", "Jet"));
  p.addParameter<edm::InputTag>("l1Muon", edm::InputTag("l1Objects", "Muon"));
  p.addParameter<edm::InputTag>("l1Tau", edm::InputTag("l1Objects", "Tau"));
  p.addParameter<std::vector<edm::ParameterSet>>("selections", {muon, jet});
  return p;
}

TEST(VertexAndTriggerTablesJob, TablesReachTheFile) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  pellix::test::SyntheticJob job(50, dir / "tables.root");
  job.add("vertexTable", "VertexTableProducer", vertexTableConfig());
  job.add("triggerObjectTable", "TriggerObjectTableProducer", triggerTableConfig());
  job.run();

  // The file is read back by a separate tool, so the check covers what was really written. The
  // exit code and the Events key are asserted, not just expected, because the code after them uses
  // the JSON.
  auto const rc = pellix::test::runRootcheck(dir / "tables.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const* events = pellix::test::findKey(rc.json, "Events");
  ASSERT_NE(events, nullptr);
  EXPECT_EQ((*events)["entries"], 50);
  std::set<std::string> branches;
  for (auto const& b : (*events)["branches"]) branches.insert(b["name"].get<std::string>());
  // A branch name is the table name, an underscore and the column name. Tables with several rows
  // also have a row count such as nSV. Extra branches don't fail the test, since the list is
  // checked for presence alone.
  for (char const* name : {"PV_ndof",          "PV_x",           "PV_y",         "PV_z",
                           "PV_chi2",          "PV_npvs",        "PV_npvsGood",  "PV_score",
                           "nOtherPV",         "OtherPV_z",      "nSV",          "SV_dlen",
                           "SV_dlenSig",       "SV_dxy",         "SV_dxySig",    "SV_pAngle",
                           "SV_charge",        "nTrigObj",       "TrigObj_id",   "TrigObj_pt",
                           "TrigObj_eta",      "TrigObj_phi",    "TrigObj_l1pt", "TrigObj_l1iso",
                           "TrigObj_l1charge", "TrigObj_l1pt_2", "TrigObj_l2pt", "TrigObj_filterBits"})
    EXPECT_EQ(branches.count(name), 1u) << name;

  // Values are indexed by branch name and then by event; branches of tables with several rows take
  // a row index as well.
  auto const& v = (*events)["values"];
  int trigObjects = 0, l1Matched = 0;
  for (std::size_t i = 0; i < 50; ++i) {
    int const npvs = v["PV_npvs"][i];
    EXPECT_GE(npvs, 1);
    EXPECT_LE(v["PV_npvsGood"][i].get<int>(), npvs);
    // The main vertex is left out and at most three others are stored: 1 vertex gives 0 rows, 3
    // give 2, and 6 give 3.
    EXPECT_EQ(v["nOtherPV"][i].get<int>(), std::min(npvs - 1, 3));
    for (auto const& sig : v["SV_dlenSig"][i]) EXPECT_GT(sig.get<double>(), 3.0);
    trigObjects += v["nTrigObj"][i].get<int>();
    for (std::size_t k = 0; k < v["TrigObj_id"][i].size(); ++k) {
      int const id = v["TrigObj_id"][i][k];
      EXPECT_TRUE(id == 13 || id == 1) << id;
      // The comparison adds 1 for an object with a positive L1 pt and 0 otherwise.
      l1Matched += v["TrigObj_l1pt"][i][k].get<double>() > 0;
    }
  }
  // Summed over the whole job, because a single event may have no trigger object. Without this
  // check the loop over ids could pass without having tested anything.
  EXPECT_GT(trigObjects, 0);
  EXPECT_GT(l1Matched, 0);  // the synthetic L1 objects follow the trigger objects
}

}  // namespace
