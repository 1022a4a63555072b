// The provenance trees written into a ROOT file and read back, by rootio
// and by rootcheck.

#include "framework/interface/ParameterSetRegistry.h"
#include "plugins/ProvenanceTrees.h"

#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"

#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Writes two parameter sets and two process histories, then checks the file twice: row by row with
// TreeReader, and again with rootcheck.
TEST(ProvenanceTrees, HoldEveryRegisteredSetAndEveryProcessOfEachHistory) {
  edm::ParameterSet a, b;
  a.addParameter<std::string>("@process_name", "RECO");
  b.addParameter<std::int32_t>("precision", 10);
  b.addUntrackedParameter<std::string>("fileName", "not part of the identity");
  auto& registry = edm::pset::Registry::instance();
  // The registry is shared by the whole process. Without this, sets left by other tests would be
  // written too and the count of 2 below would fail.
  registry.clear();
  auto const idA = registry.insertMapped(a);
  auto const idB = registry.insertMapped(b);

  edm::ProcessHistory older({{"SIM", {}, ""}});
  // The older history is a prefix of this one but a history of its own, so its SIM step is written
  // again in a separate row.
  edm::ProcessHistory newer({{"SIM", {}, ""}, {"RECO", idA, "pellix-0.1.0"}});
  edm::ProcessHistoryRegistry histories;
  EXPECT_TRUE(histories.registerProcessHistory(newer));
  // Registering the same history twice returns false and must not add rows; the entry count of 3
  // below depends on that.
  EXPECT_FALSE(histories.registerProcessHistory(newer));
  EXPECT_TRUE(histories.registerProcessHistory(older));

  pellix::test::TempDir dir;
  auto const path = (dir / "provenance.root").string();
  {
    // The inner scope closes the file before it is opened again for reading.
    TFile file(path.c_str(), "RECREATE");
    auto* meta = new TTree(edm::poolNames::metaDataTreeName().c_str(), "Job metadata");
    auto* psets = new TTree(edm::poolNames::parameterSetsTreeName().c_str(), "Parameter sets");
    // Takes no registry argument: the sets come from the global one filled above, while the
    // histories are passed in explicitly.
    edm::fillParameterSetBranch(psets, 16384);
    edm::fillProcessHistoryBranch(meta, 16384, histories);
    // The fill functions write to branches and TTree::Fill is never called, so the tree's entry
    // count has to be taken from its branches. The -1 asks for that.
    meta->SetEntries(-1);
    psets->SetEntries(-1);
    file.Write();
    file.Close();
  }

  TFile file(path.c_str());
  rootio::TreeReader psets(file, "ParameterSets");
  ASSERT_EQ(psets.entries(), 2);
  auto const ids = psets.strings("ID");
  auto const texts = psets.strings("pset");
  // Looks each set up by its id, so the test does not depend on the order in which the registry
  // hands them out.
  for (auto const& [id, set] : {std::pair{idA, &a}, std::pair{idB, &b}}) {
    auto const it = std::find(ids.begin(), ids.end(), id.toString());
    ASSERT_NE(it, ids.end());
    EXPECT_EQ(texts[static_cast<std::size_t>(it - ids.begin())], set->toString());
  }
  rootio::TreeReader meta(file, "MetaData");
  ASSERT_EQ(meta.entries(), 3);  // SIM, then SIM and RECO
  auto const names = meta.strings("processName");
  auto const historyIds = meta.strings("ProcessHistoryID");
  auto const sets = meta.strings("parameterSetID");
  // RECO occurs in one history only, so the first match is the right row. The same index is then
  // used in the other columns, and the check below catches a missing name before it is used.
  std::size_t reco = static_cast<std::size_t>(std::find(names.begin(), names.end(), "RECO") - names.begin());
  ASSERT_LT(reco, names.size());
  EXPECT_EQ(historyIds[reco], newer.id().toString());
  EXPECT_EQ(sets[reco], idA.toString());
  EXPECT_EQ(meta.strings("releaseVersion")[reco], "pellix-0.1.0");

  PELLIX_REQUIRE_ROOTCHECK();
  auto const check = pellix::test::runRootcheck(path, {"--values"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  auto const* metaKey = pellix::test::findKey(check.json, "MetaData");
  ASSERT_NE(metaKey, nullptr) << check.out.substr(0, 2000);
  // Searches the dumped JSON as text, so it holds wherever in the key's values the name appears.
  EXPECT_NE(metaKey->dump().find("RECO"), std::string::npos) << metaKey->dump().substr(0, 2000);
  auto const* psetKey = pellix::test::findKey(check.json, "ParameterSets");
  ASSERT_NE(psetKey, nullptr);
  EXPECT_NE(psetKey->dump().find(idB.toString()), std::string::npos) << psetKey->dump().substr(0, 2000);
}

}  // namespace
