/*
 * Feeds MergeableCounterTable products for luminosity blocks and runs through
 * SummaryTableOutputBranches and checks the tree that results. For each block or run the table is
 * put into a principal, the writer's fill() sets up and loads the branches, and the tree's own
 * Fill() then stores the entry. The first test reads the file back with rootcheck and compares
 * branch order, titles, types and values. The others check the errors for a column layout that
 * changes between entries and for a product of another class.
 */
#include "plugins/SummaryTableOutputBranches.h"

#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/MergeableCounterTable.h"
#include "fixtures/ProductFixture.h"
#include "plugins/TreeFile.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using pellix::MergeableCounterTable;
using pellix::test::DeclaredProduct;
using pellix::test::ProductFixture;
using pellix::test::throwsVorn;

// Returns a pointer into the given JSON, valid while that object lives, or nullptr if no branch
// has the name.
nlohmann::json const* branchNamed(nlohmann::json const& tree, std::string const& name) {
  for (auto const& b : tree["branches"])
    if (b["name"] == name) return &b;
  return nullptr;
}

TEST(SummaryTableOutputBranches, WritesEveryColumnKindAndBackfillsLateColumns) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  ProductFixture fx;
  const DeclaredProduct counts = fx.declare<MergeableCounterTable>(edm::InLumi, "countTable");
  SummaryTableOutputBranches writer(fx.description(counts), counts.token);
  {
    // The scope ends before rootcheck runs, so the file is finished and closed by the time it is
    // read.
    pellix::test::TreeFile out(dir / "lumis.root", "LuminosityBlocks");
    for (unsigned lumi = 1; lumi <= 3; ++lumi) {
      MergeableCounterTable t;
      t.addSingleFloat("crossingAngle", "LHC crossing angle", 150.5 * lumi);
      // The offset of 5000000000 does not fit in 32 bits, so a branch that narrowed the count
      // would give wrong values.
      t.addSingleInt("nEvents", "events seen", 1000LL * lumi + 5000000000LL);
      t.addSingleFloatWithNorm("meanWeight", "average weight", 0.25 * lumi, 7.0);
      // The length is lumi - 1, so the blocks hold no entries, then 1.0, then 1.5 twice. This
      // covers an empty vector in the very first entry and a length that grows.
      t.addVectorFloat("psWeight", "parton shower weights", std::vector<double>(lumi - 1, 0.5 * lumi));
      t.addVectorInt("bins", "bin counts", {static_cast<long long>(lumi)});
      // Both columns first appear when two entries are already stored, so their branches must be
      // given entries for blocks 1 and 2 afterwards.
      if (lumi == 3) {
        t.addSingleFloat("late", "appears in block 3", 9.5);
        t.addVectorFloatWithNorm("lateVec", "late vector", {1.5, 2.5}, 2.0);
      }
      edm::LuminosityBlockPrincipal& l = fx.newLumi(1, lumi);
      fx.put(l, counts, std::move(t));
      // Must come after the put, which supplies the table, and before the tree's Fill, which
      // stores what this call loaded.
      writer.fill(fx.lumiForOutput(l), out.tree());
      out.tree().Fill();
    }
  }
  auto const rc = pellix::test::runRootcheck(dir / "lumis.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const& tree = *pellix::test::findKey(rc.json, "LuminosityBlocks");
  std::vector<std::string> names;
  for (auto const& b : tree["branches"]) names.push_back(b["name"]);
  // Ints, floats, floats with norm, then the vectors (int, float, float with norm); late ones appended.
  EXPECT_EQ(names, (std::vector<std::string>{"nEvents", "crossingAngle", "meanWeight", "nbins", "bins", "npsWeight",
                                             "psWeight", "late", "nlateVec", "lateVec"}));
  // The leaf title of a vector column carries the name of its counter branch in brackets, as in
  // psWeight[npsWeight]; that of a single value is just the name.
  struct Expected {
    char const* name;
    char const* title;
    char const* leafTitle;
    char const* type;
  };
  const Expected expected[] = {
      {"crossingAngle", "LHC crossing angle", "crossingAngle", "TLeafD"},
      {"nEvents", "events seen", "nEvents", "TLeafL"},
      {"npsWeight", "Number of entries in psWeight", "npsWeight", "TLeafI"},
      {"psWeight", "parton shower weights", "psWeight[npsWeight]", "TLeafD"},
      {"bins", "bin counts", "bins[nbins]", "TLeafL"},
      {"lateVec", "late vector", "lateVec[nlateVec]", "TLeafD"},
  };
  for (Expected const& x : expected) {
    nlohmann::json const* b = branchNamed(tree, x.name);
    ASSERT_NE(b, nullptr) << x.name;
    EXPECT_EQ((*b)["title"], x.title);
    EXPECT_EQ((*b)["leaves"][0]["title"], x.leafTitle);
    EXPECT_EQ((*b)["leaves"][0]["type"], x.type);
  }
  auto const& v = tree["values"];
  EXPECT_EQ(v["crossingAngle"], nlohmann::json({150.5, 301.0, 451.5}));
  EXPECT_EQ(v["nEvents"], nlohmann::json({5000001000LL, 5000002000LL, 5000003000LL}));
  EXPECT_EQ(v["meanWeight"], nlohmann::json({0.25, 0.5, 0.75}));
  EXPECT_EQ(v["npsWeight"], nlohmann::json({0, 1, 2}));
  EXPECT_EQ(v["psWeight"], nlohmann::json::parse("[[],[1.0],[1.5,1.5]]"));
  EXPECT_EQ(v["bins"], nlohmann::json::parse("[[1],[2],[3]]"));
  // Blocks 1 and 2 are filled with zeros for a single value and, below, with a count of 0 and an
  // empty list for a vector. The JSON library compares numbers by value, so 0 also matches 0.0.
  EXPECT_EQ(v["late"], nlohmann::json({0, 0, 9.5}));
  EXPECT_EQ(v["nlateVec"], nlohmann::json({0, 0, 2}));
  EXPECT_EQ(v["lateVec"], nlohmann::json::parse("[[],[],[1.5,2.5]]"));
}

TEST(SummaryTableOutputBranches, ColumnsMustKeepTheirOrder) {
  struct Case {
    char const* what;
    std::vector<std::string> second;
  };
  // The first run fixes the order a, b. New columns are accepted after the known ones, as the test
  // above shows, but here c stands before b, b is missing, or the two trade places.
  const Case cases[] = {
      {"column inserted in the middle", {"a", "c", "b"}},
      {"column dropped", {"a"}},
      {"columns swapped", {"b", "a"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    pellix::test::TempDir dir;
    ProductFixture fx;
    const DeclaredProduct runs = fx.declare<MergeableCounterTable>(edm::InRun, "runTable");
    // Built anew for each case, because the writer remembers the columns of the first table it
    // sees.
    SummaryTableOutputBranches writer(fx.description(runs), runs.token);
    pellix::test::TreeFile out(dir / "runs.root", "Runs");
    auto const fillRun = [&](unsigned run, std::vector<std::string> const& columns) {
      MergeableCounterTable t;
      for (const std::string& name : columns) t.addVectorFloat(name, "", {1.0});
      edm::RunPrincipal& r = fx.newRun(run);
      fx.put(r, runs, std::move(t));
      writer.fill(fx.runForOutput(r), out.tree());
    };
    fillRun(1, {"a", "b"});
    out.tree().Fill();
    EXPECT_TRUE(throwsVorn([&] { fillRun(2, c.second); }, "LogicError", "Mismatch in table columns"));
  }
}

TEST(SummaryTableOutputBranches, RejectsOtherProductClasses) {
  ProductFixture fx;
  const DeclaredProduct other = fx.declare<std::vector<double>>(edm::InRun, "sums");
  // The class is checked in the constructor, before any table is filled.
  EXPECT_TRUE(throwsVorn([&] { SummaryTableOutputBranches w(fx.description(other), other.token); }, "Configuration",
                         "PellixOutputModule can only write out MergableCounterTable objects"));
}

}  // namespace
