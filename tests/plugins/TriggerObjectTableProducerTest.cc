// TriggerObjectTableProducer on hand-made events: membership, bit words,
// duplicates, the Level-1 and earlier-stage matches, and the errors.
#include "dataformats/interface/FlatTable.h"
#include "dataformats/interface/MiniFloatConverter.h"
#include "framework/interface/Exception.h"
#include "physics/interface/L1Objects.h"
#include "physics/interface/TriggerObjectStandAlone.h"
#include "testutil/ModuleHarness.h"

#include "dataformats/ExpectVornException.h"
#include "plugins/TableCells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {
using pellix::test::columnOf;
using pellix::test::messageOf;

using pellix::FlatTable;
using Type = FlatTable::ColumnType;
using TriggerObject = pat::TriggerObjectStandAlone;
using math::XYZTLorentzVector;

// Narrows to float before rounding, since the table's columns are floats. Rows are compared
// exactly, so an expected value has to go through the same rounding as the producer's output.
float reduced(double value, int bits) {
  return pellix::MiniFloatConverter::ReduceMantissaToNbitsRounding(bits)(static_cast<float>(value));
}

// The mass is zero, so pt, eta and phi fix the vector.
XYZTLorentzVector p4(double pt, double eta, double phi) { return XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, 0); }

// The types and filter labels given here are what type(n) and filter("x") ask for in the selection
// strings of the tests.
TriggerObject object(double pt, double eta, double phi, std::vector<int> const& types,
                     std::vector<std::string> const& filters = {}) {
  TriggerObject o(0, p4(pt, eta, phi));
  for (int t : types) o.addTriggerObjectType(t);
  for (auto const& f : filters) o.addFilterLabel(f);
  return o;
}

// With the defaults an accepted object gets a row with filterBits 0. The zero word drops nothing,
// because skip is off.
struct Selection {
  std::string name;
  int id;
  std::string sel;
  std::string bits = "0";
  std::string bitsDoc = "";
  bool skip = false;
};

// The seed parameters are left out here, so a plain selection does no matching and its l1 and l2
// columns stay 0. Tests that want a match add them with withSeed.
edm::ParameterSet selectionSet(Selection const& s) {
  edm::ParameterSet p;
  p.addParameter<std::string>("name", s.name);
  p.addParameter<int>("id", s.id);
  p.addParameter<std::string>("sel", s.sel);
  p.addParameter<bool>("skipObjectsNotPassingQualityBits", s.skip);
  p.addParameter<std::string>("qualityBits", s.bits);
  p.addParameter<std::string>("qualityBitsDoc", s.bitsDoc);
  return p;
}

// Adds an optional seed ("l1seed", "l1seed_2" or "l2seed") with its cone.
edm::ParameterSet withSeed(edm::ParameterSet p, std::string const& seed, std::string const& cut,
                           std::string const& cone, double deltaR) {
  // The set was taken by value, so the caller's copy is unchanged and calls can be nested or
  // chained to add several seeds.
  p.addParameter<std::string>(seed, cut);
  p.addParameter<double>(cone, deltaR);
  return p;
}

edm::ParameterSet triggerConfig(std::vector<edm::ParameterSet> const& selections) {
  edm::ParameterSet cfg;
  cfg.addParameter<std::string>("name", "TrigObj");
  // The tags share the label "in" and differ only by instance name. Those names must agree with
  // the ones runTriggerTable declares and puts, or the producer will not find its input.
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  cfg.addParameter<edm::InputTag>("l1EG", edm::InputTag("in", "EGamma"));
  cfg.addParameter<edm::InputTag>("l1Sum", edm::InputTag("in", "EtSum"));
  cfg.addParameter<edm::InputTag>("l1Jet", edm::InputTag("in", "Jet"));
  cfg.addParameter<edm::InputTag>("l1Muon", edm::InputTag("in", "Muon"));
  cfg.addParameter<edm::InputTag>("l1Tau", edm::InputTag("in", "Tau"));
  cfg.addParameter<std::vector<edm::ParameterSet>>("selections", selections);
  return cfg;
}

// Level-1 collections span crossings -1 to 1; only crossing 0 counts.
struct TriggerEvent {
  std::vector<TriggerObject> objects;
  l1t::EGammaBxCollection egammas{-1, 1};
  l1t::EtSumBxCollection sums{-1, 1};
  l1t::JetBxCollection jets{-1, 1};
  l1t::MuonBxCollection muons{-1, 1};
  l1t::TauBxCollection taus{-1, 1};
};

// Declares the input products, queues one filler for each event, runs the module and returns its
// tables, one for each event processed. Exceptions from construction or from an event pass through
// to the caller, which the error tests rely on. With withTaus false the tau collection is neither
// declared nor put.
std::vector<FlatTable> runTriggerTable(edm::ParameterSet const& cfg, std::vector<TriggerEvent> const& events,
                                       bool withTaus = true) {
  pellix::test::ModuleHarness h("TriggerObjectTableProducer", cfg);
  h.produces<std::vector<TriggerObject>>();
  h.produces<l1t::EGammaBxCollection>("EGamma");
  h.produces<l1t::EtSumBxCollection>("EtSum");
  h.produces<l1t::JetBxCollection>("Jet");
  h.produces<l1t::MuonBxCollection>("Muon");
  if (withTaus) h.produces<l1t::TauBxCollection>("Tau");
  auto table = h.reads<FlatTable>("");
  for (TriggerEvent const& e : events) {
    // The filler holds a reference to an element of the caller's vector, which outlives h.run
    // below, so it stays valid even if the filler is called only then.
    h.addEvent([&e, withTaus](edm::Event& in) {
      in.put(std::make_unique<std::vector<TriggerObject>>(e.objects));
      in.put(std::make_unique<l1t::EGammaBxCollection>(e.egammas), "EGamma");
      in.put(std::make_unique<l1t::EtSumBxCollection>(e.sums), "EtSum");
      in.put(std::make_unique<l1t::JetBxCollection>(e.jets), "Jet");
      in.put(std::make_unique<l1t::MuonBxCollection>(e.muons), "Muon");
      if (withTaus) in.put(std::make_unique<l1t::TauBxCollection>(e.taus), "Tau");
    });
  }
  std::vector<FlatTable> tables;
  h.run([&](std::size_t, edm::Event const& out) { tables.push_back(out.get(table)); });
  return tables;
}

// One table row as a value. The defaulted equality compares floats exactly, so expected numbers
// must be either rounded with reduced() or short enough in binary to survive the rounding. The
// stream operator lets a failed comparison print readable rows.
struct Row {
  std::int32_t id;
  float pt, eta, phi, l1pt;
  std::int32_t l1iso, l1charge;
  float l1pt_2, l2pt;
  std::int32_t filterBits;
  friend bool operator==(Row const&, Row const&) = default;
  friend std::ostream& operator<<(std::ostream& out, Row const& r) {
    return out << "{id " << r.id << ", pt " << r.pt << ", eta " << r.eta << ", phi " << r.phi << ", l1pt " << r.l1pt
               << ", l1iso " << r.l1iso << ", l1charge " << r.l1charge << ", l1pt_2 " << r.l1pt_2 << ", l2pt " << r.l2pt
               << ", filterBits " << r.filterBits << "}";
  }
};

// Turns the table's columns back into rows, so that a test can compare order, count and content in
// one step.
std::vector<Row> rowsOf(FlatTable const& t) {
  auto const id = columnOf<std::int32_t>(t, "id"), l1iso = columnOf<std::int32_t>(t, "l1iso"),
             l1charge = columnOf<std::int32_t>(t, "l1charge"), filterBits = columnOf<std::int32_t>(t, "filterBits");
  auto const pt = columnOf<float>(t, "pt"), eta = columnOf<float>(t, "eta"), phi = columnOf<float>(t, "phi"),
             l1pt = columnOf<float>(t, "l1pt"), l1pt_2 = columnOf<float>(t, "l1pt_2"),
             l2pt = columnOf<float>(t, "l2pt");
  std::vector<Row> rows;
  for (std::size_t r = 0; r < t.rowCount(); ++r)
    rows.push_back({id[r], pt[r], eta[r], phi[r], l1pt[r], l1iso[r], l1charge[r], l1pt_2[r], l2pt[r], filterBits[r]});
  return rows;
}

// A row with the object's kinematics, an id and bits, and no match.
Row rowFor(TriggerObject const& o, std::int32_t id, std::int32_t bits) {
  // Kinematics keep 12 mantissa bits. Matched values are coarser: the tests expect 8 bits for l1pt
  // and 10 for l2pt.
  return {id, reduced(o.pt(), 12), reduced(o.eta(), 12), reduced(o.phi(), 12), 0, 0, 0, 0, 0, bits};
}

TEST(TriggerObjectTableProducer, TableLayoutAndDocumentation) {
  // The single event has no objects, yet the table must still come out with its full set of
  // columns and zero rows.
  auto const tables = runTriggerTable(
      triggerConfig({selectionSet({"e", 11, "type(82)", "1", "1 = iso"}), selectionSet({"g", 22, "type(92)", "0", ""}),
                     selectionSet({"mu", 13, "type(83)", "2", "2 = tight"})}),
      {TriggerEvent{}});
  FlatTable const& t = tables.at(0);
  EXPECT_EQ(t.tableName(), "TrigObj");
  EXPECT_FALSE(t.isSingleton());
  EXPECT_FALSE(t.isExtension());
  EXPECT_EQ(t.tableDoc(), "");
  EXPECT_EQ(t.rowCount(), 0u);
  struct Column {
    std::string name;
    Type type;
    std::string doc;
  };
  // The id text joins the selections with commas. The filterBits text takes only selections that
  // have a bit documentation and ends each with "; ", so "g" is missing from it and the last
  // separator remains.
  std::vector<Column> const expected = {
      {"id", Type::Int32, "ID of the object: 11 = e, 22 = g, 13 = mu"},
      {"pt", Type::Float32, "pt"},
      {"eta", Type::Float32, "eta"},
      {"phi", Type::Float32, "phi"},
      {"l1pt", Type::Float32, "pt of associated L1 seed"},
      {"l1iso", Type::Int32, "iso of associated L1 seed"},
      {"l1charge", Type::Int32, "charge of associated L1 seed"},
      {"l1pt_2", Type::Float32, "pt of associated secondary L1 seed"},
      {"l2pt", Type::Float32, "pt of associated 'L2' seed (i.e. HLT before tracking/PF)"},
      {"filterBits", Type::Int32, "extra bits of associated information: 1 = iso for e; 2 = tight for mu; "},
  };
  // Must stop here on a mismatch, since the loop indexes the table by the expected count.
  ASSERT_EQ(t.columnCount(), expected.size());
  for (std::uint32_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(t.column(c).name, expected[c].name);
    EXPECT_EQ(t.column(c).type, expected[c].type) << expected[c].name;
    EXPECT_EQ(t.column(c).doc, expected[c].doc) << expected[c].name;
  }

  // Without any bit documentation the fixed prefix is left alone. Columns 0 and 9 are id and
  // filterBits.
  auto const undocumented = runTriggerTable(triggerConfig({selectionSet({"e", 11, "type(82)"})}), {TriggerEvent{}});
  FlatTable const& u = undocumented.at(0);
  EXPECT_EQ(u.column(0).doc, "ID of the object: 11 = e");
  EXPECT_EQ(u.column(9).doc, "extra bits of associated information: ");
}

TEST(TriggerObjectTableProducer, FirstAcceptingSelectionTakesTheObject) {
  // With the skip flag, a bit word that truncates to 0 or less (0.7, -0.5)
  // sends the object on to the next selection.
  auto const cfg = triggerConfig(
      {selectionSet({"muon", 1, "type(83)", "(pt > 60) * 2 + (pt > 40) * 0.7 - (pt < 40) * 0.5", "", true}),
       selectionSet({"any", 2, "pt > 20", "3"}), selectionSet({"late", 3, "pt > 20", "4"})});
  TriggerEvent e;
  e.objects = {object(70, 0.1, 0.1, {83}), object(50, 0.2, 0.2, {83}), object(10, 0.3, 0.3, {}),
               object(30, -0.4, -2.5, {}), object(35, 1.5, 3.0, {83})};
  auto const tables = runTriggerTable(cfg, {e});
  // At 70 GeV the word is 2 + 0.7 = 2.7, stored as 2, so "muon" keeps the object. At 50 GeV it is
  // 0.7 and at 35 GeV it is -0.5, so both fall through to "any". The 10 GeV object passes no
  // selection and gets no row. "late" accepts the same objects as "any" but comes after it, so id
  // 3 does not appear.
  std::vector<Row> const expected = {rowFor(e.objects[0], 1, 2), rowFor(e.objects[1], 2, 3), rowFor(e.objects[3], 2, 3),
                                     rowFor(e.objects[4], 2, 3)};
  EXPECT_EQ(rowsOf(tables.at(0)), expected);
}

TEST(TriggerObjectTableProducer, DuplicatesMergeIntoTheFirstEarlierEntry) {
  // Each filter has its own power of two, so the merged word tells which objects went into a row.
  std::string const bits = R"(filter("b0") + 2 * filter("b1") + 4 * filter("b2") + 8 * filter("b3") + )"
                           R"(16 * filter("b4") + 32 * filter("b5"))";
  auto const cfg = triggerConfig({selectionSet({"a", 5, "type(1)", bits}), selectionSet({"b", 6, "type(2)", bits}),
                                  selectionSet({"c", 7, "type(3)", bits})});
  // The two signs of this angle are about 6.28 apart as plain numbers but only 2e-4 apart on the
  // circle, so object 1 merges only if the phi difference is wrapped.
  double const nearPi = std::numbers::pi - 1e-4;
  TriggerEvent e;
  // The pt offsets bracket the tolerance: 0.9e-6 still merges and 1.5e-6 does not. They have to be
  // doubles, because neighbouring floats near 40 are about 3.8e-6 apart and the offsets would be
  // lost.
  e.objects = {
      object(30, 1, nearPi, {1}, {"b0"}),          // 0: kept
      object(30 + 5e-7, 1, -nearPi, {1}, {"b1"}),  // 1: repeats 0 across phi = pi
      object(30, 1, nearPi, {2}, {"b2"}),          // 2: other id, kept
      object(30 + 2e-6, 1, nearPi, {1}, {"b4"}),   // 3: pt too far, kept
      object(30, 1.002, nearPi, {1}, {"b5"}),      // 4: too far in eta, kept
      object(30, 1, nearPi, {1}, {"b3"}),          // 5: repeats 0 again
      object(40, -1, 0.5, {3}, {"b0"}),            // 6: kept
      object(40 + 1.5e-6, -1, 0.5, {3}, {"b1"}),   // 7: not a repeat of 6, kept
      object(40 + 0.9e-6, -1, 0.5, {3}, {"b2"}),   // 8: repeats 6 and 7; goes to 6, the first
  };
  auto const tables = runTriggerTable(cfg, {e});
  // Objects 0, 1 and 5 give 1 | 2 | 8 = 11 in one row. The row keeps the kinematics of the first
  // of them, which shows in the positive phi, as object 1 has the negative one. Object 8 adds its
  // 4 to object 6 alone, although it also lies within 0.6e-6 of object 7.
  std::vector<Row> const expected = {rowFor(e.objects[0], 5, 1 | 2 | 8), rowFor(e.objects[2], 6, 4),
                                     rowFor(e.objects[3], 5, 16),        rowFor(e.objects[4], 5, 32),
                                     rowFor(e.objects[6], 7, 1 | 4),     rowFor(e.objects[7], 7, 2)};
  EXPECT_EQ(rowsOf(tables.at(0)), expected);
}

TEST(TriggerObjectTableProducer, LevelOneObjectsCarryTheirCollectionTypeAndCharge) {
  // Every kind has its own pt, so the l1pt of a row tells which Level-1 object was matched.
  struct Kind {
    std::string collection;
    int type;
    float pt;
    int iso, charge;
  };
  // Some types are shared, for example -88 by L1ETT and L1ETEm, so the type alone cannot tell
  // these kinds apart and the seed also has to test the collection name.
  std::vector<Kind> const kinds = {
      {"L1EG", -98, 11, 1, 0},    {"L1ETT", -88, 21, 0, 0},   {"L1HTT", -89, 22, 0, 0},  {"L1ETM", -87, 23, 0, 0},
      {"L1HTM", -90, 24, 0, 0},   {"L1ETMHF", -87, 25, 0, 0}, {"L1ETEm", -88, 26, 0, 0}, {"L1HTTHF", -89, 27, 0, 0},
      {"L1HTMHF", -90, 28, 0, 0}, {"L1Jet", -99, 31, 2, 0},   {"L1Mu", -81, 41, 3, -1},  {"L1Tau", -100, 51, 4, 0},
  };
  // One trigger object per kind, routed by its type to a selection whose
  // seed accepts only that kind; the cone holds every L1 object.
  std::vector<edm::ParameterSet> selections;
  TriggerEvent e;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // Ids run from 1 to 12 and the object types from 101 to 112, so each object is accepted by
    // exactly one selection and the rows come out in the order of kinds.
    int const id = static_cast<int>(k) + 1;
    // A cone of 10 is wider than any distance between the objects here, which leaves the seed cut
    // alone to decide the match.
    selections.push_back(withSeed(
        selectionSet({kinds[k].collection, id, "type(" + std::to_string(100 + id) + ")"}), "l1seed",
        "coll(\"" + kinds[k].collection + "\") && type(" + std::to_string(kinds[k].type) + ")", "l1deltaR", 10));
    e.objects.push_back(object(50, 0, -3 + 0.5 * static_cast<double>(k), {100 + id}));
  }
  // A sum of a kind no table keeps would be the only object above 90 GeV.
  selections.push_back(withSeed(selectionSet({"unknownSum", 99, "type(199)"}), "l1seed", "pt > 90", "l1deltaR", 10));
  e.objects.push_back(object(50, 1, 0, {199}));

  e.sums.push_back(0, l1t::EtSum(p4(99, 0, 0), static_cast<l1t::EtSum::EtSumType>(4)));
  e.egammas.push_back(0, l1t::EGamma(p4(11, 0.5, 0.5), 1));
  l1t::EtSum::EtSumType const sumTypes[] = {l1t::EtSum::kTotalEt,   l1t::EtSum::kTotalHt,     l1t::EtSum::kMissingEt,
                                            l1t::EtSum::kMissingHt, l1t::EtSum::kMissingEtHF, l1t::EtSum::kTotalEtEm,
                                            l1t::EtSum::kTotalHtHF, l1t::EtSum::kMissingHtHF};
  // The sums take entries 1 to 8 of kinds, so sumTypes must keep the same order. For example, s =
  // 0 gives kTotalEt the 21 GeV of L1ETT.
  for (std::size_t s = 0; s < 8; ++s) e.sums.push_back(0, l1t::EtSum(p4(kinds[s + 1].pt, 0, 0.2), sumTypes[s]));
  e.jets.push_back(0, l1t::Jet(p4(31, -0.5, 1), 2));
  e.muons.push_back(0, l1t::Muon(p4(41, 1.0, -1), 3, -1));
  e.taus.push_back(0, l1t::Tau(p4(51, 0, 2), 4));

  auto const rows = rowsOf(runTriggerTable(triggerConfig(selections), {e}).at(0));
  // Guards the indexing below and the call to back().
  ASSERT_EQ(rows.size(), kinds.size() + 1);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    EXPECT_EQ(rows[k].l1pt, reduced(kinds[k].pt, 8)) << kinds[k].collection;
    EXPECT_EQ(rows[k].l1iso, kinds[k].iso) << kinds[k].collection;
    EXPECT_EQ(rows[k].l1charge, kinds[k].charge) << kinds[k].collection;
  }
  // Zero means no match. The 99 GeV sum would pass both the cut and the cone, so it cannot have
  // been among the candidates.
  EXPECT_EQ(rows.back().l1pt, 0.f);
}

TEST(TriggerObjectTableProducer, MatchesTakeTheLastCandidateStrictlyInsideTheCone) {
  edm::ParameterSet sel = selectionSet({"m", 1, "type(83)"});
  // An empty seed cut accepts any Level-1 object, unlike an empty qualityBits, which is a parse
  // error.
  sel = withSeed(sel, "l1seed", "", "l1deltaR", 0.3);
  sel = withSeed(sel, "l1seed_2", "coll(\"L1EG\")", "l1deltaR_2", 0.3);
  sel = withSeed(sel, "l2seed", "type(85)", "l2deltaR", 0.3);
  TriggerEvent e;
  // Objects 1 and 2 lack type 83 and get no row, but they are still L2 candidates, because those
  // come from the same collection whatever the selection says.
  e.objects = {
      object(30, 0, 1.0, {83}),     // 0: matched below
      object(150, 0.1, 1.0, {85}),  // 1: no row, but its L2 seed
      object(160, 0, 1.05, {86}),   // 2: inside the cone, refused by the L2 filter
      object(60, 2, -2, {83, 85}),  // 3: its own L2 seed
      object(20, 0, -1, {83}),      // 4: an L1 jet exactly on the cone
  };
  e.egammas.push_back(0, l1t::EGamma(p4(20, 0.1, 1.0), 1));
  e.muons.push_back(0, l1t::Muon(p4(25, 0, 1.2), 3, -1));  // after e/gamma in the list: wins
  e.jets.push_back(0, l1t::Jet(p4(50, 0.5, 1.0), 2));      // outside the cone
  e.jets.push_back(0, l1t::Jet(p4(33, 0.3, -1), 2));       // on object 4's cone
  e.taus.push_back(1, l1t::Tau(p4(99, 0, 1.0), 5));        // other crossings are not looked at
  e.egammas.push_back(-1, l1t::EGamma(p4(98, 0, 1.0), 5));

  auto const rows = rowsOf(runTriggerTable(triggerConfig({sel}), {e}).at(0));
  Row r0 = rowFor(e.objects[0], 1, 0);
  // The muon is 0.2 away and the e/gamma object only 0.1, so the later candidate wins, not the
  // nearer one. The secondary seed admits only L1EG and therefore finds the 20 GeV object.
  r0.l1pt = 25;
  r0.l1iso = 3;
  r0.l1charge = -1;
  r0.l1pt_2 = 20;
  r0.l2pt = 150;
  Row r3 = rowFor(e.objects[3], 1, 0);
  // An object may match itself: object 3 passes the L2 filter at distance 0, so its l2pt is its
  // own 60 GeV.
  r3.l2pt = reduced(e.objects[3].pt(), 10);
  // Object 4 keeps zeros in its match columns, since its jet lies at 0.3 and the distance must be
  // below the cone size.
  EXPECT_EQ(rows, (std::vector<Row>{r0, r3, rowFor(e.objects[4], 1, 0)}));
}

TEST(TriggerObjectTableProducer, ExpressionsThatDoNotParseStopConstruction) {
  struct Case {
    edm::ParameterSet selection;
    std::string expression;
  };
  Selection const good{"s", 1, "pt > 1", "1"};
  // Copies the good selection and overwrites one string in it, so each case has a single broken
  // expression.
  auto with = [&](std::string const& param, std::string const& value) {
    edm::ParameterSet p = selectionSet(good);
    p.addParameter<std::string>(param, value);
    return p;
  };
  std::vector<Case> const cases = {
      {with("sel", "pt >"), "pt >"},
      {with("qualityBits", ""), ""},
      {with("qualityBits", "filter(\"x\") +"), "filter(\"x\") +"},
      {withSeed(selectionSet(good), "l1seed", "(pt", "l1deltaR", 0.3), "(pt"},
      {withSeed(selectionSet(good), "l1seed_2", "noSuchThing", "l1deltaR_2", 0.3), "noSuchThing"},
      {withSeed(selectionSet(good), "l2seed", "type(", "l2deltaR", 0.3), "type("},
  };
  // The broken selection comes second, after a good one, so parsing must cover the whole list. The
  // event holds no objects, so the error cannot come from evaluating an expression.
  for (Case const& c : cases)
    EXPECT_EQ(messageOf([&] {
                runTriggerTable(triggerConfig({selectionSet(good), c.selection}), {TriggerEvent{}});
              }),
              "Configuration: failed to parse \"" + c.expression + "\"");

  // A seed needs its cone.
  edm::ParameterSet noCone = selectionSet(good);
  // Only the name of the absent cone parameter is looked for, leaving the rest of the message free
  // to change.
  noCone.addParameter<std::string>("l2seed", "type(85)");
  EXPECT_NE(messageOf([&] { runTriggerTable(triggerConfig({noCone}), {TriggerEvent{}}); }).find("l2deltaR"),
            std::string::npos);
}

TEST(TriggerObjectTableProducer, BadInputEndsTheEvent) {
  TriggerEvent e;
  e.objects = {object(30, 0, 0, {83})};
  // The tau collection is left out. rfind with position 0 matches only at the start of the text,
  // so this checks the category and ignores the rest.
  EXPECT_EQ(messageOf([&] {
              runTriggerTable(triggerConfig({selectionSet({"s", 1, "pt > 1", "1"})}), {e}, false);
            }).rfind("ProductNotFound: ", 0),
            0u);
  // A bit word that no 32-bit integer holds.
  EXPECT_EQ(messageOf([&] {
              // The expression parses, so construction succeeds. The error comes when the 30 GeV
              // object passes the cut and its word, 3e9, exceeds the 32-bit maximum of 2147483647.
              runTriggerTable(triggerConfig({selectionSet({"s", 1, "pt > 1", "3e9"})}), {e});
            }),
            "LogicError: qualityBits of trigger-object selection 's' gave 3e+09, which is not a 32-bit integer word");
}

}  // namespace
