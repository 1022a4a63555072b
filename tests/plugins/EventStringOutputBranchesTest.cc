/*
 * Feeds short lists of events through EventStringOutputBranches and compares the flag branches
 * left in a ROOT tree with columns written out by hand. Each list passes through writeStrings,
 * which puts one string per event, lets the writer fill, then fills the tree, and returns
 * rootcheck's JSON for the Events tree. The tests take names, titles, leaf types and values from
 * that JSON, so they judge what is stored in the file and not the writer's own state. The last
 * test covers construction with a product that is not a std::string.
 */
#include "plugins/EventStringOutputBranches.h"

#include "dataformats/ExpectVornException.h"
#include "fixtures/ProductFixture.h"
#include "plugins/TreeFile.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using pellix::test::DeclaredProduct;
using pellix::test::ProductFixture;
using pellix::test::throwsVorn;

struct StringEvent {
  unsigned run, lumi;
  std::string value;
};

nlohmann::json writeStrings(std::vector<StringEvent> const& events, bool updateOnlyAtNewLumi) {
  pellix::test::TempDir dir;
  ProductFixture fx;
  const DeclaredProduct model = fx.declare<std::string>(edm::InEvent, "generator", "genModel");
  EventStringOutputBranches writer(fx.description(model), model.token, updateOnlyAtNewLumi);
  {
    // The inner scope ends the life of the TreeFile before rootcheck opens the same path. The
    // directory lives on until the return value has been copied out of the JSON.
    pellix::test::TreeFile out(dir / "strings.root");
    unsigned long long n = 0;
    for (StringEvent const& ev : events) {
      edm::EventPrincipal& e = fx.newEvent(ev.run, ev.lumi, ++n);
      fx.put(e, model, ev.value);
      // The writer comes before the tree's Fill, so that the entry being stored carries this
      // event's flags.
      writer.fill(fx.eventForOutput(e), out.tree());
      out.tree().Fill();
    }
  }
  auto const rc = pellix::test::runRootcheck(dir / "strings.root");
  EXPECT_EQ(rc.exitCode, 0) << rc.err;
  return *pellix::test::findKey(rc.json, "Events");
}

TEST(EventStringOutputBranches, OneFlagPerValueReadOncePerLuminosityBlock) {
  PELLIX_REQUIRE_ROOTCHECK();
  const nlohmann::json tree = writeStrings({{1, 1, "ModelA"},
                                            {1, 1, "ignored within the block"},
                                            {1, 2, "ModelB"},
                                            {1, 2, "ModelA"},
                                            {1, 3, ""},
                                            {2, 3, "ModelB"},  // same block number in a new run: no update
                                            {2, 4, "SMS-T1tttt_mH-125.0"}},  // used unchanged as a branch name
                                           true);
  std::vector<std::string> names;
  for (auto const& b : tree["branches"]) {
    names.push_back(b["name"]);
    EXPECT_EQ(b["title"], "EventString bit");
    EXPECT_EQ(b["leaves"][0]["type"], "TLeafO");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ModelA", "ModelB", "SMS-T1tttt_mH-125.0"}));
  auto const& values = tree["values"];
  // ModelA is read in entry 0 and stays true in entry 1, which shares block 1. Entry 2 opens block
  // 2 with ModelB, so the ModelA put in entry 3 is not read. A branch that first appears late
  // still has a value for each earlier entry: the SMS name arrives in entry 6 and is false in
  // entries 0 to 5.
  EXPECT_EQ(values["ModelA"], nlohmann::json({true, true, false, false, false, false, false}));
  EXPECT_EQ(values["ModelB"], nlohmann::json({false, false, true, true, false, false, false}));
  EXPECT_EQ(values["SMS-T1tttt_mH-125.0"], nlohmann::json({false, false, false, false, false, false, true}));
}

TEST(EventStringOutputBranches, EveryEventWhenNotLimitedToNewBlocks) {
  PELLIX_REQUIRE_ROOTCHECK();
  const nlohmann::json tree = writeStrings({{1, 1, "A"}, {1, 1, "B"}, {1, 1, "A"}}, false);
  EXPECT_EQ(tree["values"]["A"], nlohmann::json({true, false, true}));
  EXPECT_EQ(tree["values"]["B"], nlohmann::json({false, true, false}));
}

TEST(EventStringOutputBranches, RejectsOtherProductClasses) {
  ProductFixture fx;
  const DeclaredProduct other = fx.declare<std::vector<std::string>>(edm::InEvent, "generator", "genModel");
  EXPECT_TRUE(throwsVorn([&] { EventStringOutputBranches w(fx.description(other), other.token, true); },
                         "Configuration",
                         "PellixOutputModule/EventStringOutputBranches can only write out std::string objects"));
}

}  // namespace
