// TableHistogramProducer: which rows fill which histogram with which weight,
// the fit it passes on, and the errors that name the histogram and the
// parameter at fault.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "dataformats/interface/FlatTable.h"
#include "dataformats/interface/HistogramFills.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "physics/interface/GenEventInfo.h"
#include "physics/interface/LHEEventProduct.h"
#include "testutil/ModuleHarness.h"

namespace {

using pellix::FlatTable;
using pellix::HistogramFills;
using pellix::test::ModuleHarness;

// Builds configurations for TableHistogramProducer, runs it on a single event through
// ModuleHarness and checks the HistogramFills it puts. The small functions histogram, withY and
// with each return a changed copy of a parameter set, and moduleConfig gathers them into the
// module's configuration. fillsOf turns the product into a flat list of Fill to compare, and
// errorOf turns a thrown error into its text. The two tables come from the harness under the label
// "in", hence tags such as "in:Part".
struct Fill {
  std::uint32_t histogram;
  double x, y, weight;
  bool operator==(Fill const&) const = default;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Fill; failures
// then print the fills readably.
void PrintTo(Fill const& f, std::ostream* os) {
  *os << "{" << f.histogram << ": " << f.x << ", " << f.y << ", w " << f.weight << "}";
}

// The axis runs from 0 to 100, yet a value beyond it is still passed on as a fill: the HT of 150
// appears in the expected list.
edm::ParameterSet histogram(std::string const& name, std::string const& table, std::string const& column) {
  edm::ParameterSet h;
  h.addParameter<std::string>("name", name);
  h.addParameter<edm::InputTag>("table", edm::InputTag(table));
  h.addParameter<std::string>("column", column);
  h.addParameter<int>("bins", 10);
  h.addParameter<double>("min", 0);
  h.addParameter<double>("max", 100);
  return h;
}

// An empty `yTable` leaves the parameter out, and y then comes from the same row of the x table.
edm::ParameterSet withY(edm::ParameterSet h, std::string const& yTable, std::string const& yColumn) {
  if (!yTable.empty()) h.addParameter<edm::InputTag>("yTable", edm::InputTag(yTable));
  h.addParameter<std::string>("yColumn", yColumn);
  h.addParameter<int>("yBins", 5);
  h.addParameter<double>("yMin", 0);
  h.addParameter<double>("yMax", 500);
  return h;
}

// Also used to override: setting "bins" to 0 relies on addParameter replacing the 10 from
// histogram(). Callers name T for strings, since a literal would deduce a character array.
template <class T>
edm::ParameterSet with(edm::ParameterSet h, std::string const& name, T const& value) {
  h.addParameter<T>(name, value);
  return h;
}

// A histogram's position in the list is the index its fills carry. "generatorInfo" may point to a
// record the event does not have; the weight is then 1.
edm::ParameterSet moduleConfig(std::vector<edm::ParameterSet> histograms) {
  edm::ParameterSet cfg;
  cfg.addParameter<std::vector<edm::ParameterSet>>("histograms", std::move(histograms));
  cfg.addParameter<edm::InputTag>("generatorInfo", edm::InputTag("in"));
  return cfg;
}

// Four particles: Higgs bosons (pdgId 25, status 1) in rows 0 and 3.
std::unique_ptr<FlatTable> particles() {
  // Row 1 fails the Higgs selection on pdgId and row 2 on status, so each half of the cut is
  // needed.
  auto t = std::make_unique<FlatTable>(4, "Part", false);
  t->addColumn<float>("pt", std::vector<float>{10, 20, 30, 40}, "");
  t->addColumn<std::int32_t>("pdgId", std::vector<std::int32_t>{25, 1, 25, 25}, "");
  t->addColumn<std::int32_t>("status", std::vector<std::int32_t>{1, 1, -1, 1}, "");
  t->addColumn<std::uint8_t>("flag", std::vector<std::uint8_t>{0, 1, 1, 0}, "", FlatTable::ColumnType::Bool);
  return t;
}

std::unique_ptr<FlatTable> eventTable() {
  auto t = std::make_unique<FlatTable>(1, "Evt", true);
  t->addColumnValue<float>("HT", 150, "");
  t->addColumnValue<float>("w", 2.5, "");
  return t;
}

// The instance names must match those declared with produces in the harness.
void putTables(edm::Event& in) {
  in.put(particles(), "Part");
  in.put(eventTable(), "Evt");
}

// Runs the module on one event with the two tables (and what `extra` puts)
// and returns its fills.
std::vector<Fill> fillsOf(edm::ParameterSet const& cfg, std::function<void(edm::Event&)> extra = {},
                          std::function<void(ModuleHarness&)> declare = {}) {
  ModuleHarness h("TableHistogramProducer", cfg);
  h.produces<FlatTable>("Part");
  h.produces<FlatTable>("Evt");
  // Products that `extra` puts have to be declared here, before the event is added and the module
  // runs.
  if (declare) declare(h);
  auto const token = h.reads<HistogramFills>();
  h.addEvent([&](edm::Event& in) {
    putTables(in);
    if (extra) extra(in);
  });
  std::vector<Fill> out;
  h.run([&](std::size_t, edm::Event const& event) {
    // Copies the fills out in the order the module made them; the comparisons depend on that
    // order.
    for (auto const& f : event.get(token).fills()) out.push_back({f.histogram, f.x, f.y, f.weight});
  });
  return out;
}

std::string errorOf(edm::ParameterSet const& cfg) {
  try {
    // Covers building the module as well as running it, so an error from either is caught. An
    // exception of another type passes through and fails the test.
    fillsOf(cfg);
  } catch (vorn::Exception const& e) {
    return e.what();
  }
  // Contains none of the expected messages, so a configuration that is wrongly accepted fails its
  // case.
  return "no error";
}

constexpr char const* kHiggs = "pdgId == 25 && status == 1";

TEST(TableHistogramProducer, FillsTheSelectedRows) {
  // "rows" counts among the rows that pass the cut: the Higgs cut leaves pt 10 and 40, so 0 gives
  // 10, 1 gives 40 and 2 gives nothing. Without a cut 2 is simply row 2, pt 30. In the last
  // histogram rows 1 and 2 have the flag, but only row 2 has pt above 25.
  auto const cfg = moduleConfig({
      with<std::string>(histogram("all", "in:Part", "pt"), "cut", kHiggs),
      with<std::string>(with<std::string>(histogram("lead", "in:Part", "pt"), "cut", kHiggs), "rows", "0"),
      with<std::string>(with<std::string>(histogram("second", "in:Part", "pt"), "cut", kHiggs), "rows", "1"),
      with<std::string>(with<std::string>(histogram("third", "in:Part", "pt"), "cut", kHiggs), "rows", "2"),
      with<std::string>(histogram("row2", "in:Part", "pt"), "rows", "2"),
      histogram("HT", "in:Evt", "HT"),
      with<std::string>(withY(histogram("ptVsHT", "in:Part", "pt"), "in:Evt", "HT"), "cut", kHiggs),
      withY(histogram("ptVsId", "in:Part", "pt"), "", "pdgId"),
      with<std::string>(histogram("flagged", "in:Part", "flag"), "cut", "flag && pt > 25"),
  });
  // No generator record: weight 1.
  std::vector<Fill> const expected = {
      {0, 10, 0, 1},   {0, 40, 0, 1},                                    // every Higgs boson
      {1, 10, 0, 1},                                                     // the leading one
      {2, 40, 0, 1},                                                     // the second one; no third
      {4, 30, 0, 1},                                                     // row 2 without a cut
      {5, 150, 0, 1},                                                    // a singleton fills once
      {6, 10, 150, 1}, {6, 40, 150, 1},                                  // y from the one-row table
      {7, 10, 25, 1},  {7, 20, 1, 1},   {7, 30, 25, 1}, {7, 40, 25, 1},  // y from the same row
      {8, 1, 0, 1},                                                      // a bool column, in the cut too
  };
  // Compares order too: by histogram as configured, then by row.
  EXPECT_EQ(fillsOf(cfg), expected);
}

TEST(TableHistogramProducer, WeighsEveryFillWithTheEventWeight) {
  struct Case {
    char const* what;
    std::string weight;
    // Puts the case's generator record into the event; an empty function puts none.
    std::function<void(edm::Event&)> put;
    double expected;
  };
  // The inner lambda keeps its own copy of the weights, because it is called after genInfo has
  // returned.
  auto genInfo = [](std::vector<double> weights) {
    return [weights](edm::Event& in) { in.put(std::make_unique<GenEventInfo>(weights, nullptr, std::nullopt)); };
  };
  Case const cases[] = {
      {"the generator record's first weight", "generator", genInfo({3, 7}), 3},
      {"a generator record without weights", "generator", genInfo({}), 1},
      {"no generator record", "generator", {}, 1},
      {"a Les Houches record", "generator",
       [](edm::Event& in) {
         lhef::HEPEUP hepeup;
         hepeup.XWGTUP = 0.125;
         in.put(std::make_unique<LHEEventProduct>(hepeup));
       },
       0.125},
      {"unweighted", "none", genInfo({3}), 1},
      {"an event-level column", "w", genInfo({3}), 2.5},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto cfg = moduleConfig({histogram("HT", "in:Evt", "HT")});
    // "generator" and "none" are keywords; another text names a column of "weightTable". So "w"
    // gives 2.5 from the event table although the generator record says 3.
    cfg.addParameter<std::string>("weight", c.weight);
    cfg.addParameter<edm::InputTag>("weightTable", edm::InputTag("in:Evt"));
    // Both record types are declared in each case, so a missing record is one that was declared
    // but not put.
    auto const fills = fillsOf(cfg, c.put, [](ModuleHarness& h) {
      h.produces<GenEventInfo>();
      h.produces<LHEEventProduct>();
    });
    // The event table has one row, hence one fill; the check also guards the access to fills[0].
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].weight, c.expected);
  }
}

TEST(TableHistogramProducer, PassesTheEventFitOn) {
  QuadraticFitBuilder const builder({"c1"});
  // One coefficient gives three terms, constant, linear and quadratic: 1 + 2 c1 + 3 c1^2.
  WCFit const fit = builder.eventFit({1, 2, 3});
  auto cfg = moduleConfig({histogram("HT", "in:Evt", "HT")});
  cfg.addParameter<edm::InputTag>("eftFit", edm::InputTag("in"));
  // Sets up the harness by hand because fillsOf returns only the fills, and this test needs the
  // product's bookings and fit.
  ModuleHarness h("TableHistogramProducer", cfg);
  h.produces<FlatTable>("Part");
  h.produces<FlatTable>("Evt");
  h.produces<WCFit>();
  auto const token = h.reads<HistogramFills>();
  h.addEvent([&](edm::Event& in) {
    putTables(in);
    // Puts a copy, so `fit` stays available for the comparison.
    in.put(std::make_unique<WCFit>(fit));
  });
  // Stays false if the callback is never called, or if the ASSERT inside it returns early from the
  // lambda.
  bool checked = false;
  h.run([&](std::size_t, edm::Event const& event) {
    HistogramFills const& fills = event.get(token);
    EXPECT_TRUE(fills.bookings()->eft);
    ASSERT_NE(fills.fit(), nullptr);
    EXPECT_EQ(fills.fit()->coefficients(), fit.coefficients());
    checked = true;
  });
  EXPECT_TRUE(checked);
}

TEST(TableHistogramProducer, ConfigurationErrorsNameTheHistogramAndTheParameter) {
  struct Case {
    char const* what;
    std::vector<edm::ParameterSet> histograms;
    std::string message;
  };
  // A valid base that the cases copy and spoil in one respect each, so the error can only come
  // from that change.
  auto const h = histogram("h", "in:Part", "pt");
  // Of two limits that do not fit, the upper one is blamed: max 0 with min 0 names 'max', and yMin
  // 600 above yMax 500 names 'yMax'.
  Case const cases[] = {
      {"no bins", {with<int>(histogram("h", "in:Part", "pt"), "bins", 0)}, "histogram 'h', parameter 'bins'"},
      {"an empty range", {with<double>(histogram("h", "in:Part", "pt"), "max", 0)}, "histogram 'h', parameter 'max'"},
      {"an empty y range", {with<double>(withY(h, "", "pdgId"), "yMin", 600)}, "histogram 'h', parameter 'yMax'"},
      {"y bins without a y column", {with<int>(h, "yBins", 3)}, "histogram 'h', parameter 'yBins'"},
      {"a cut that does not compile", {with<std::string>(h, "cut", "pt >")}, "histogram 'h', parameter 'cut'"},
      {"rows neither all nor an index", {with<std::string>(h, "rows", "first")}, "histogram 'h', parameter 'rows'"},
      {"two histograms of one name", {h, h}, "histogram 'h', parameter 'name'"},
      {"an unknown table",
       {histogram("h", "in:Jet", "pt")},
       "histogram 'h', parameter 'table': the event has no table in:Jet"},
      {"an unknown column",
       {histogram("h", "in:Part", "eta")},
       "histogram 'h', parameter 'column': table in:Part (Part) has no column 'eta'"},
      {"an unknown y column", {withY(h, "in:Evt", "MET")}, "histogram 'h', parameter 'yColumn'"},
      {"a cut on an unknown column",
       {with<std::string>(h, "cut", "charge > 0")},
       "histogram 'h', parameter 'cut': table Part has no column 'charge'"},
      {"a 2-D histogram over two tables of several rows",
       {withY(histogram("h", "in:Evt", "HT"), "in:Part", "pt")},
       "histogram 'h', parameter 'yTable'"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string const error = errorOf(moduleConfig(c.histograms));
    // Looks for a part of the text only, so the error may say more around it.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(TableHistogramProducer, AWeightColumnNeedsItsTable) {
  auto cfg = moduleConfig({histogram("HT", "in:Evt", "HT")});
  // Neither "generator" nor "none", so it is taken for a column name, and no "weightTable" is set
  // to find it in.
  cfg.addParameter<std::string>("weight", "w");
  std::string const error = errorOf(cfg);
  EXPECT_NE(error.find("parameter 'weight' names the column 'w', so 'weightTable' must name"), std::string::npos)
      << error;
}

}  // namespace
