/*
 * Checks how flat tables in an event become branches of an output tree. A test declares table
 * products, builds one TableOutputBranches per product, and for each event calls fill twice, first
 * for main tables and then for extensions, before the tree's own Fill records the entry. The
 * written file is then read back through the rootcheck tool's JSON and, in one test, through
 * TreeReader. Other tests look at branch addresses directly or expect exceptions, covering tables
 * whose shape changes between events.
 */
#include "plugins/TableOutputBranches.h"

#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/FlatTable.h"
#include "fixtures/ProductFixture.h"
#include "plugins/TreeFile.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TreeReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
using pellix::FlatTable;
using pellix::test::DeclaredProduct;
using pellix::test::ProductFixture;
using pellix::test::throwsVorn;
using Type = FlatTable::ColumnType;

// Values follow from the row and offset, so expectations can be worked out by hand: 3 rows with
// offset 2 give pt 2, 12, 22, id 0, 1, 0 and flavour 0, -1, -2. The count 200 does not fit a
// signed byte, so a lost unsigned flag would show up as -56. The byte column id is added before
// the int column flavour on purpose for the order check, where branches come out grouped by type.
FlatTable jetTable(std::uint32_t rows, float offset) {
  FlatTable t(rows, "Jet", false, false);
  t.setTableDoc("slimmed jets");
  std::vector<float> pt;
  std::vector<std::uint8_t> id;
  std::vector<std::int32_t> flavour;
  for (std::uint32_t i = 0; i < rows; ++i) {
    pt.push_back(offset + 10.f * static_cast<float>(i));
    id.push_back(static_cast<std::uint8_t>(i % 2));
    flavour.push_back(-static_cast<std::int32_t>(i));
  }
  t.addColumn<float>("pt", pt, "transverse momentum");
  t.addColumn<std::uint8_t>("id", id, "passes id", Type::Bool);
  t.addColumn<std::int32_t>("flavour", flavour, "parton flavour");
  t.addColumn<std::uint8_t>("nConst", std::vector<std::uint8_t>(rows, 200), "constituents", Type::UInt8);
  return t;
}

// Shares the name "Jet" with the main table and sets the extension flag. Its columns use the main
// table's counter nJet, so both need the same number of rows.
FlatTable jetExtension(std::uint32_t rows) {
  FlatTable t(rows, "Jet", false, true);
  t.addColumn<float>("x", std::vector<float>(rows, 0.5f), "extra");
  return t;
}

// A singleton, so its columns become scalar branches with no counter. The second column holds
// twice the first, which lets the test tell the two branches apart.
FlatTable metTable(float pt) {
  FlatTable t(1, "MET", true, false);
  t.addColumnValue<float>("pt", pt, "missing pt");
  t.addColumnValue<float>("", 2 * pt, "unnamed column");  // written under the table name
  return t;
}

// Every writer finishes the main pass before any starts the extension pass. Merging the loops
// would let an extension whose writer comes early in the list run before its main table is booked,
// which is an error.
struct Writers {
  std::vector<TableOutputBranches> list;
  void fill(edm::EventForOutput const& e, TTree& tree) {
    for (auto& w : list) w.fill(e, tree, false);
    for (auto& w : list) w.fill(e, tree, true);
  }
};

TEST(TableOutputBranches, WritesCountersArraysScalarsAndExtensions) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  ProductFixture fx;
  // The extension comes first in product order: the two passes still book the main table first.
  const DeclaredProduct ext = fx.declare<FlatTable>(edm::InEvent, "jetExtTable");
  // The order of declaration here is also the order of the writers, and so the order of branches
  // within each pass.
  const DeclaredProduct jets = fx.declare<FlatTable>(edm::InEvent, "jetTable");
  const DeclaredProduct met = fx.declare<FlatTable>(edm::InEvent, "metTable");
  const DeclaredProduct bare = fx.declare<FlatTable>(edm::InEvent, "bareTable");

  Writers writers;
  for (DeclaredProduct const* p : {&ext, &jets, &met, &bare}) writers.list.emplace_back(fx.description(*p), p->token);

  // The empty event in the middle checks that zero rows are written as an empty array, and the
  // third event needs more room than the one on which the branches were booked.
  const std::vector<std::uint32_t> rows{2, 0, 3};
  {
    // The inner block ends the life of the output before rootcheck opens the file.
    pellix::test::TreeFile out(dir / "tables.root");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      edm::EventPrincipal& e = fx.newEvent(1, 1, i + 1);
      fx.put(e, jets, jetTable(rows[i], static_cast<float>(i)));
      fx.put(e, ext, jetExtension(rows[i]));
      fx.put(e, met, metTable(5.f * static_cast<float>(i)));
      FlatTable b(1, "", true, false);
      b.addColumnValue<std::int32_t>("fixedGridRho", static_cast<int>(i), "rho");  // no table name: bare column
      fx.put(e, bare, std::move(b));
      // This sets the branches up for the current event; the tree's Fill below then reads through
      // them. The tables have to stay alive in between, because array branches point straight into
      // them.
      writers.fill(fx.eventForOutput(e), out.tree());
      out.tree().Fill();
    }
  }

  auto const rc = pellix::test::runRootcheck(dir / "tables.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  nlohmann::json const* events = pellix::test::findKey(rc.json, "Events");
  ASSERT_NE(events, nullptr);
  EXPECT_EQ((*events)["entries"], 3);

  struct Expected {
    std::string name, leafTitle, title, type;
  };
  // ROOT uses the same leaf class for signed and unsigned integers of one size, so the type column
  // cannot show the sign of nJet or Jet_nConst; the values further down do. Bool and UInt8 share a
  // store type but differ here as TLeafO and TLeafB.
  const Expected expected[] = {
      {"nJet", "nJet", "slimmed jets", "TLeafI"},
      {"Jet_pt", "Jet_pt[nJet]", "transverse momentum", "TLeafF"},
      {"Jet_flavour", "Jet_flavour[nJet]", "parton flavour", "TLeafI"},
      {"Jet_id", "Jet_id[nJet]", "passes id", "TLeafO"},
      {"Jet_nConst", "Jet_nConst[nJet]", "constituents", "TLeafB"},
      {"MET_pt", "MET_pt", "missing pt", "TLeafF"},
      {"MET", "MET", "unnamed column", "TLeafF"},
      {"Jet_x", "Jet_x[nJet]", "extra", "TLeafF"},
      {"fixedGridRho", "fixedGridRho", "rho", "TLeafI"},
  };
  std::vector<std::string> names;
  for (auto const& b : (*events)["branches"]) names.push_back(b["name"]);
  // Main tables in the first pass, columns grouped float, int, uint8; the extension last.
  EXPECT_EQ(names, (std::vector<std::string>{"nJet", "Jet_pt", "Jet_flavour", "Jet_id", "Jet_nConst", "MET_pt", "MET",
                                             "fixedGridRho", "Jet_x"}));
  // Branches are looked up by name, so the order of the expected list does not matter; the order
  // in the file has its own check above.
  for (Expected const& x : expected) {
    nlohmann::json const* branch = nullptr;
    for (auto const& b : (*events)["branches"])
      if (b["name"] == x.name) branch = &b;
    ASSERT_NE(branch, nullptr) << x.name;
    EXPECT_EQ((*branch)["title"], x.title) << x.name;
    EXPECT_EQ((*branch)["leaves"][0]["title"], x.leafTitle) << x.name;
    EXPECT_EQ((*branch)["leaves"][0]["type"], x.type) << x.name;
  }

  // Event i uses offset i, so Jet_pt starts at 0 in the first entry and at 2 in the third. MET_pt
  // is 5 times i, and the unnamed column is twice that.
  auto const& values = (*events)["values"];
  EXPECT_EQ(values["nJet"], nlohmann::json({2, 0, 3}));
  EXPECT_EQ(values["Jet_pt"], nlohmann::json::parse("[[0,10],[],[2,12,22]]"));
  EXPECT_EQ(values["Jet_id"], nlohmann::json::parse("[[false,true],[],[false,true,false]]"));
  EXPECT_EQ(values["Jet_flavour"], nlohmann::json::parse("[[0,-1],[],[0,-1,-2]]"));
  EXPECT_EQ(values["Jet_nConst"], nlohmann::json::parse("[[200,200],[],[200,200,200]]"));
  EXPECT_EQ(values["Jet_x"], nlohmann::json::parse("[[0.5,0.5],[],[0.5,0.5,0.5]]"));
  EXPECT_EQ(values["MET_pt"], nlohmann::json({0, 5, 10}));
  EXPECT_EQ(values["MET"], nlohmann::json({0, 10, 20}));
  EXPECT_EQ(values["fixedGridRho"], nlohmann::json({0, 1, 2}));

  // Our own reader agrees on the unsigned counter and byte-sized leaves.
  TFile in((dir / "tables.root").c_str());
  rootio::TreeReader reader(in, "Events");
  // Reading as unsigned and getting 200 back from a one-byte leaf depends on the unsigned flag
  // having been stored with the leaf.
  EXPECT_EQ(reader.values<unsigned>("nJet"), (std::vector<unsigned>{2, 0, 3}));
  EXPECT_EQ(reader.arrays<int>("Jet_nConst")[2], (std::vector<int>{200, 200, 200}));
}

// Comparing addresses, not values, proves that array columns are written without an intermediate
// copy. Column indices 0 and 1 are the positions of pt and id in jetTable.
TEST(TableOutputBranches, PointsBranchesAtTheTableStores) {
  pellix::test::TempDir dir;
  ProductFixture fx;
  const DeclaredProduct jets = fx.declare<FlatTable>(edm::InEvent, "jetTable");
  TableOutputBranches writer(fx.description(jets), jets.token);
  pellix::test::TreeFile out(dir / "nocopy.root");
  edm::EventPrincipal& e = fx.newEvent(1, 1, 1);
  fx.put(e, jets, jetTable(3, 1.f));
  const edm::EventForOutput event = fx.eventForOutput(e);
  // The main pass is enough to set the addresses, so the tree's Fill is not needed here.
  writer.fill(event, out.tree(), false);

  edm::Handle<FlatTable> table;
  event.getByToken(jets.token, table);
  EXPECT_EQ(static_cast<void const*>(out.tree().FindBranch("Jet_pt")->GetAddress()),
            static_cast<void const*>(table->columnValues<float>(0).data()));
  EXPECT_EQ(static_cast<void const*>(out.tree().FindBranch("Jet_id")->GetAddress()),
            static_cast<void const*>(table->columnValues<std::uint8_t>(1).data()));
  // The counter has no column in the table to point at, so only the value behind its address is
  // checked.
  EXPECT_EQ(*reinterpret_cast<std::uint32_t const*>(out.tree().FindBranch("nJet")->GetAddress()), 3u);
}

// The product class is checked in the constructor, so a wrong product is refused before there is
// any event.
TEST(TableOutputBranches, RejectsOtherProductClasses) {
  ProductFixture fx;
  const DeclaredProduct other = fx.declare<std::vector<float>>(edm::InEvent, "values");
  EXPECT_TRUE(throwsVorn([&] { TableOutputBranches w(fx.description(other), other.token); }, "Configuration",
                         "PellixOutputModule can only write out pellix::FlatTable objects"));
}

// Each case books on event 1 and fails on the event given.
struct FailureCase {
  char const* what;
  std::vector<std::vector<FlatTable>> events;  // tables per event, one per writer
  // Zero-based index into events. Earlier events must be written without an exception, so that a
  // failure on a later one comes from the change and not from the first booking.
  std::size_t failingEvent;
  char const* category;
  std::string message;
};

// A table with a single column of ones. It is not a singleton, so it is written as an array with a
// counter even when it has one row.
FlatTable withColumn(char const* tableName, bool extension, char const* column, Type type, std::uint32_t rows = 1) {
  FlatTable t(rows, tableName, false, extension);
  // Bool and UInt8 both live in uint8_t, so only the last branch has to pass the type along; for
  // the other two it follows from the template argument.
  if (type == Type::Float32)
    t.addColumn<float>(column, std::vector<float>(rows, 1.f), "");
  else if (type == Type::Int32)
    t.addColumn<std::int32_t>(column, std::vector<std::int32_t>(rows, 1), "");
  else
    t.addColumn<std::uint8_t>(column, std::vector<std::uint8_t>(rows, 1), "", type);
  return t;
}

TEST(TableOutputBranches, FailuresNameTheTable) {
  std::vector<FailureCase> cases;
  // The main pass books Muon only, so the extension pass finds no main table called Jet.
  cases.push_back({"extension without main",
                   {{withColumn("Jet", true, "x", Type::Float32), withColumn("Muon", false, "pt", Type::Float32)}},
                   0,
                   "LogicError",
                   "Trying to save an extension table for Jet before having saved the corresponding main table\n"});
  // Both tables would claim the same counter nJet, so the second one is refused although its
  // column differs.
  cases.push_back({"two main tables",
                   {{withColumn("Jet", false, "pt", Type::Float32), withColumn("Jet", false, "eta", Type::Float32)}},
                   0,
                   "LogicError",
                   "Trying to save multiple main tables for Jet\n"});
  // One counter serves both tables, so 5 extension rows cannot be described by a main table of 4.
  cases.push_back({"extension longer than main",
                   {{withColumn("Jet", false, "pt", Type::Float32, 4), withColumn("Jet", true, "x", Type::Float32, 5)}},
                   0,
                   "LogicError",
                   "Mismatch in number of entries between extension and main table for Jet"});
  // Branches are fixed by the first event. In the second, Jet has eta but no pt, so the booked
  // Jet_pt has nothing to point at.
  cases.push_back({"column dropped later",
                   {{withColumn("Jet", false, "pt", Type::Float32), withColumn("Muon", false, "pt", Type::Float32)},
                    {withColumn("Jet", false, "eta", Type::Float32), withColumn("Muon", false, "pt", Type::Float32)}},
                   1,
                   "LogicError",
                   "Missing column in input for Jet_pt"});
  // The branch was booked for one-byte values and cannot be pointed at floats. A change from UInt8
  // to Bool keeps the store and is accepted, as the last test shows.
  cases.push_back({"column changes store",
                   {{withColumn("Jet", false, "q", Type::UInt8), withColumn("Muon", false, "pt", Type::Float32)},
                    {withColumn("Jet", false, "q", Type::Float32), withColumn("Muon", false, "pt", Type::Float32)}},
                   1,
                   "mismatched type",
                   ""});

  // Taken by non-const reference because the tables are moved into the events. Each case gets its
  // own directory, fixture and tree, so branches booked in one cannot affect the next.
  for (FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    pellix::test::TempDir dir;
    ProductFixture fx;
    const DeclaredProduct a = fx.declare<FlatTable>(edm::InEvent, "aTable");
    const DeclaredProduct b = fx.declare<FlatTable>(edm::InEvent, "bTable");
    Writers writers;
    writers.list.emplace_back(fx.description(a), a.token);
    writers.list.emplace_back(fx.description(b), b.token);
    pellix::test::TreeFile out(dir / "fail.root");
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      edm::EventPrincipal& e = fx.newEvent(1, 1, i + 1);
      fx.put(e, a, std::move(c.events[i][0]));
      fx.put(e, b, std::move(c.events[i][1]));
      auto const fill = [&] { writers.fill(fx.eventForOutput(e), out.tree()); };
      // The tree records an entry only after a fill that succeeded; the failing event is never
      // written.
      if (i < c.failingEvent) {
        fill();
        out.tree().Fill();
      } else {
        EXPECT_TRUE(throwsVorn(fill, c.category, c.message));
      }
    }
  }
}

TEST(TableOutputBranches, AcceptsCompatibleChangesAfterBooking) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  ProductFixture fx;
  const DeclaredProduct a = fx.declare<FlatTable>(edm::InEvent, "aTable");
  TableOutputBranches writer(fx.description(a), a.token);
  {
    pellix::test::TreeFile out(dir / "compatible.root");
    // UInt8 at booking, Bool later (same store); later extra columns are not written.
    FlatTable first(1, "Jet", false, false);
    // In the first table q is column 0, in the second it is column 1 behind extra, so the writer
    // has to find it by name and not by the position seen at booking. The row count also grows
    // from 1 to 2.
    first.addColumn<std::uint8_t>("q", std::vector<std::uint8_t>{3}, "", Type::UInt8);
    FlatTable second(2, "Jet", false, false);
    second.addColumn<float>("extra", std::vector<float>{1.f, 2.f}, "");
    second.addColumn<std::uint8_t>("q", std::vector<std::uint8_t>{1, 0}, "", Type::Bool);
    std::size_t n = 0;
    for (FlatTable* t : {&first, &second}) {
      edm::EventPrincipal& e = fx.newEvent(1, 1, ++n);
      fx.put(e, a, std::move(*t));
      // With one writer the two passes can be called in turn. The table is not an extension, so
      // the second call must add nothing, which the branch count below confirms.
      writer.fill(fx.eventForOutput(e), out.tree(), false);
      writer.fill(fx.eventForOutput(e), out.tree(), true);
      out.tree().Fill();
    }
  }
  auto const rc = pellix::test::runRootcheck(dir / "compatible.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const& events = *pellix::test::findKey(rc.json, "Events");
  // The two are nJet and Jet_q; the late column extra gets no branch.
  EXPECT_EQ(events["branches"].size(), 2u);
  // The branch keeps the type it was booked with, so the later Bool values appear as the numbers 1
  // and 0, not as true and false.
  EXPECT_EQ(events["values"]["Jet_q"], nlohmann::json::parse("[[3],[1,0]]"));
}

}  // namespace
