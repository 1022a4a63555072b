/*
 * Feeds trigger results to TriggerOutputBranches and checks the branches it makes, both in the
 * open tree and in the file read back. The filling tests declare a product in a ProductFixture,
 * build a writer from its description and token, put results into a new event and call fill. A
 * writer remembers names and branches between calls, and writers on one tree see each other's
 * branches, so the order of events and of fill calls decides the outcome. The tree file has to be
 * closed before rootcheck reads it, which is why it lives in an inner scope or is closed by hand.
 */
#include "plugins/TriggerOutputBranches.h"

#include "dataformats/ExpectVornException.h"
#include "fixtures/ProductFixture.h"
#include "framework/interface/MessageLogger.h"
#include "framework/interface/ParameterSetRegistry.h"
#include "framework/interface/TriggerResults.h"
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
using State = edm::hlt::HLTState;

// The status is sized from states and the names are passed on separately, so callers must give
// both lists the same length and order.
edm::TriggerResults results(std::vector<std::string> const& names, std::vector<State> const& states) {
  edm::HLTGlobalStatus status(states.size());
  for (std::size_t i = 0; i < states.size(); ++i) status.set(i, edm::HLTPathStatus(states[i], 3));
  return edm::TriggerResults(status, names);
}

// Kept character for character, with its double spaces and line breaks, because throwsVorn gets it
// as the expected text.
constexpr char const* kNameCountMismatch =
    "edm::EventBase::triggerNames_ Encountered vector\n"
    "of trigger names and a TriggerResults object with\n"
    "different sizes.  This should be impossible.\n"
    "Please send information to reproduce this problem to\n"
    "the edm developers.\n";

// The branch must exist, since operator[] on a const json object does not insert a missing name.
nlohmann::json const& branchValues(nlohmann::json const& doc, std::string const& name) {
  return (*pellix::test::findKey(doc, "Events"))["values"][name];
}

TEST(TriggerOutputBranches, WritesSelectedPathsAndBackfillsNewOnes) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  ProductFixture fx;
  const DeclaredProduct trig = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults");
  TriggerOutputBranches writer(fx.description(trig), trig.token);
  EXPECT_EQ(writer.processName(), "TEST");

  struct Event {
    unsigned run;
    std::vector<std::string> names;
    std::vector<State> states;
  };
  const std::vector<Event> events{
      // Two versions of one path in one menu give one branch; a new branch takes the first position.
      {1,
       {"HLT_IsoMu24_v13", "Flag_goodVertices_v2", "AlCa_EcalPhiSym_v9", "MC_Pileup", "HLT_Ele_vloose", "L1_X_v1",
        "L1_X_v2"},
       {State::Pass, State::Fail, State::Pass, State::Pass, State::Exception, State::Pass, State::Fail}},
      // Same run: names are not looked at again, only the states.
      {1,
       {"HLT_IsoMu24_v13", "Flag_goodVertices_v2", "AlCa_EcalPhiSym_v9", "MC_Pileup", "HLT_Ele_vloose", "L1_X_v1",
        "L1_X_v2"},
       {State::Fail, State::Pass, State::Pass, State::Pass, State::Pass, State::Fail, State::Pass}},
      // New run, new menu: HLT_IsoMu24 moves and changes version, Flag_goodVertices_v2 disappears,
      // HLT_New appears, and an existing branch takes the last matching position.
      {2,
       {"HLT_New_v1", "L1_X_v1", "HLT_IsoMu24_v14", "L1_X_v3"},
       {State::Pass, State::Fail, State::Pass, State::Pass}},
      {2,
       {"HLT_New_v1", "L1_X_v1", "HLT_IsoMu24_v14", "L1_X_v3"},
       {State::Ready, State::Pass, State::Pass, State::Fail}},
  };
  {
    pellix::test::TreeFile out(dir / "trig.root");
    std::size_t n = 0;
    for (Event const& ev : events) {
      // The event number rises across runs, while the run number is what makes the writer look at
      // the names again.
      edm::EventPrincipal& e = fx.newEvent(ev.run, 1, ++n);
      fx.put(e, trig, results(ev.names, ev.states));
      // The writer goes first, so that its branches hold this event's bits when the tree stores
      // the entry.
      writer.fill(fx.eventForOutput(e), out.tree());
      out.tree().Fill();
    }
  }
  auto const rc = pellix::test::runRootcheck(dir / "trig.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const& tree = *pellix::test::findKey(rc.json, "Events");
  std::vector<std::string> names;
  for (auto const& b : tree["branches"]) {
    names.push_back(b["name"]);
    EXPECT_EQ(b["title"], "Trigger/flag bit (process: TEST)");
    EXPECT_EQ(b["leaves"][0]["type"], "TLeafO");
  }
  // AlCa_ and MC_ paths get no branch. HLT_ and L1_ names lose everything from "_v", even when no
  // digits follow as in HLT_Ele_vloose, while Flag_ names keep theirs. HLT_New is last because it
  // first appears in run 2.
  EXPECT_EQ(names, (std::vector<std::string>{"HLT_IsoMu24", "Flag_goodVertices_v2", "HLT_Ele", "L1_X", "HLT_New"}));
  EXPECT_EQ(branchValues(rc.json, "HLT_IsoMu24"), nlohmann::json({true, false, true, true}));
  // The path is gone in run 2, and its branch then stores false instead of repeating the last
  // value.
  EXPECT_EQ(branchValues(rc.json, "Flag_goodVertices_v2"), nlohmann::json({false, true, false, false}));
  EXPECT_EQ(branchValues(rc.json, "HLT_Ele"), nlohmann::json({false, true, false, false}));  // exception is false
  // Run 1 reads L1_X_v1, the first position, and gives true, false. Run 2 reads L1_X_v3, the last
  // position, and gives true, false again. The other version has the opposite state in all four
  // events, so a wrong position would show.
  EXPECT_EQ(branchValues(rc.json, "L1_X"), nlohmann::json({true, false, true, false}));
  // The branch is booked at the third entry, so the two earlier ones are filled with false. Ready
  // in the last event also counts as false.
  EXPECT_EQ(branchValues(rc.json, "HLT_New"), nlohmann::json({false, false, true, false}));
}

TEST(TriggerOutputBranches, SuffixesClashingNamesWithTheProcess) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  ProductFixture fx({"SIM", "RECO"});
  const DeclaredProduct sim = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults", "", "SIM");
  const DeclaredProduct reco = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults", "", "RECO");
  TriggerOutputBranches recoWriter(fx.description(reco), reco.token);
  TriggerOutputBranches simWriter(fx.description(sim), sim.token);
  // Must exist before the fill calls, which are what issue the message.
  edm::ScopedMessageCapture capture;
  {
    pellix::test::TreeFile out(dir / "clash.root");
    edm::EventPrincipal& e = fx.newEvent(1, 1, 1);
    fx.put(e, sim, results({"Flag_x", "Flag_simOnly"}, {State::Fail, State::Pass}));
    fx.put(e, reco, results({"Flag_x"}, {State::Pass}));
    // The first writer to fill gets the plain name. Swapping these two calls would put the suffix
    // on the RECO branch instead.
    recoWriter.fill(fx.eventForOutput(e), out.tree());
    simWriter.fill(fx.eventForOutput(e), out.tree());
    out.tree().Fill();
  }
  auto const messages = capture.messages();
  // Just one message, since Flag_simOnly clashes with nothing.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].category, "TriggerOutputBranches");
  EXPECT_EQ(messages[0].text,
            "Found a branch with name Flag_x already present with title Trigger/flag bit (process: RECO): will add "
            "suffix _pSIM to the new branch.\n");

  auto const rc = pellix::test::runRootcheck(dir / "clash.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  // Flag_x passes in RECO and fails in SIM, so the values show which product each branch holds.
  EXPECT_EQ(branchValues(rc.json, "Flag_x"), nlohmann::json({true}));
  EXPECT_EQ(branchValues(rc.json, "Flag_x_pSIM"), nlohmann::json({false}));
  EXPECT_EQ(branchValues(rc.json, "Flag_simOnly"), nlohmann::json({true}));
}

TEST(TriggerOutputBranches, NamesFromTheProcessParameterSet) {
  pellix::test::TempDir dir;
  ProductFixture fx;
  const DeclaredProduct trig = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults");
  edm::ParameterSet process;
  process.addParameter<std::vector<std::string>>("@trigger_paths", {"HLT_A_v1", "Flag_b"});
  // The results below carry only this id and no names, so the writer has to find the path list
  // through the registry.
  const edm::ParameterSetID id = edm::pset::Registry::instance().insertMapped(process);

  edm::HLTGlobalStatus status(2);
  status.set(0, edm::HLTPathStatus(State::Pass));
  status.set(1, edm::HLTPathStatus(State::Fail));
  // Declared outside the blocks because their writers share its tree. The tree's own Fill is not
  // called, so only booking and errors are tested.
  pellix::test::TreeFile out(dir / "names.root");
  {
    TriggerOutputBranches writer(fx.description(trig), trig.token);
    edm::EventPrincipal& e = fx.newEvent(1, 1, 1);
    fx.put(e, trig, edm::TriggerResults(status, id));
    writer.fill(fx.eventForOutput(e), out.tree());
    EXPECT_NE(out.tree().FindBranch("HLT_A"), nullptr);
    EXPECT_NE(out.tree().FindBranch("Flag_b"), nullptr);
  }
  {
    // A product with three paths against a set naming two.
    TriggerOutputBranches writer(fx.description(trig), trig.token);
    edm::EventPrincipal& e = fx.newEvent(2, 1, 1);
    fx.put(e, trig, edm::TriggerResults(edm::HLTGlobalStatus(3), id));
    EXPECT_TRUE(throwsVorn([&] { writer.fill(fx.eventForOutput(e), out.tree()); }, "LogicError", kNameCountMismatch));
  }
  {
    // The names are looked up once per menu; a later event of that menu
    // with another number of paths still fails.
    TriggerOutputBranches writer(fx.description(trig), trig.token);
    // Both events are in run 3, so the second one reuses the names found for the first and only
    // the size check can catch its third path.
    edm::EventPrincipal& first = fx.newEvent(3, 1, 1);
    fx.put(first, trig, edm::TriggerResults(status, id));
    writer.fill(fx.eventForOutput(first), out.tree());
    edm::EventPrincipal& second = fx.newEvent(3, 1, 2);
    fx.put(second, trig, edm::TriggerResults(edm::HLTGlobalStatus(3), id));
    EXPECT_TRUE(
        throwsVorn([&] { writer.fill(fx.eventForOutput(second), out.tree()); }, "LogicError", kNameCountMismatch));
  }
  out.close();
  // The checks above do not need rootcheck, so this test returns early here instead of requiring
  // the tool at its start.
  if (!pellix::test::rootcheckAvailable()) return;
  auto const rc = pellix::test::runRootcheck(dir / "names.root");
  EXPECT_EQ(rc.exitCode, 0) << rc.err;
}

TEST(TriggerOutputBranches, RejectsOtherProductClasses) {
  ProductFixture fx;
  const DeclaredProduct other = fx.declare<std::vector<int>>(edm::InEvent, "bits");
  // The constructor itself refuses the class, from the product description alone, before there is
  // an event or a tree.
  EXPECT_TRUE(throwsVorn([&] { TriggerOutputBranches w(fx.description(other), other.token); }, "Configuration",
                         "PellixOutputModule/TriggerOutputBranches can only write out edm::TriggerResults objects"));
}

}  // namespace
