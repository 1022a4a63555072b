// LHEWeightTableProducer: the columns a file's weight declarations give
// (names, docs, values, originalXWGTUP), and headers that change in a job.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "physics/interface/LHEEventProduct.h"
#include "testutil/ModuleHarness.h"

namespace {

using pellix::FlatTable;
using pellix::test::ModuleHarness;

// Sets only the input tag, so the table name LHEWeight that the tests expect comes from the module
// and not from this configuration.
edm::ParameterSet weightConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  return cfg;
}

// One weight declaration. Its place in the list matters: the value at the same index in the vector
// given to event() belongs to it.
struct Declared {
  std::string id, text;
  bool inGroup;
};

// Builds a new Header on each call, so two calls with equal lists give equal declarations in
// distinct objects. The group 'scales' is added even when no weight refers to it.
std::shared_ptr<lhef::Header const> header(std::vector<Declared> const& weights) {
  auto h = std::make_shared<lhef::Header>();
  std::size_t const group = h->weights.addGroup({{"name", "scales"}, {"combine", "envelope"}});
  for (auto const& w : weights)
    h->weights.addWeight(w.id, w.text, w.inGroup ? std::optional<std::size_t>(group) : std::nullopt);
  return h;
}

// The weights pair with the declarations in h by position, and nothing here checks that the two
// counts agree. XWGTUP travels apart from that list and has to be set before hepeup is moved away.
LHEEventProduct event(std::shared_ptr<lhef::Header const> const& h, std::vector<double> weights, double xwgtup) {
  lhef::HEPEUP hepeup;
  hepeup.XWGTUP = xwgtup;
  return LHEEventProduct(std::move(hepeup), -1, -1, std::move(weights), h);
}

// What the test compares of one column. Equality on the value is exact, which works because the
// values used (1.5, 2, 0.25, 4, 1.25) have exact float representations.
struct Column {
  std::string name, doc;
  float value;
  bool operator==(Column const&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Column; a failed comparison then prints readable columns.
void PrintTo(Column const& c, std::ostream* os) { *os << c.name << " (" << c.doc << ") = " << c.value; }

TEST(LHEWeightTableProducer, OneColumnPerDeclaredWeightAndTheEventsOwn) {
  // Each entry exercises a naming rule. 'nominal' and 'nominal_2' keep their ids, '1002' is named
  // by its zero-based position, 1, and 'originalXWGTUP' at position 3 becomes '3' because the
  // event's own column has that name. The line break in the second text turns into "; " in the
  // doc.
  auto const h = header({{"nominal", "muR=1", true},
                         {"1002", "muR=2\nmuF=2", true},
                         {"nominal_2", "", false},
                         {"originalXWGTUP", "a name the table's own column takes", false}});
  ModuleHarness m("LHEWeightTableProducer", weightConfig());
  m.produces<LHEEventProduct>();
  auto const tableToken = m.reads<FlatTable>();
  m.addEvent([&](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(event(h, {1.5, 2, 0.25, 4}, 1.25))); });
  // The expectations sit in a callback, which would pass unnoticed if it never ran; this flag
  // proves that it did.
  bool checked = false;
  m.run([&](std::size_t, edm::Event const& out) {
    auto const& table = out.get(tableToken);
    EXPECT_EQ(table.tableName(), "LHEWeight");
    EXPECT_TRUE(table.isSingleton());
    std::vector<Column> columns;
    for (std::uint32_t i = 0; i < table.columnCount(); ++i)
      columns.push_back({table.column(i).name, table.column(i).doc, table.columnValues<float>(i)[0]});
    // The order counts too: declared weights in declaration order, then the event's own weight.
    EXPECT_EQ(columns, (std::vector<Column>{
                           {"nominal", "weight 'nominal' of group 'scales': muR=1", 1.5f},
                           {"1", "weight '1002' of group 'scales': muR=2; muF=2", 2},
                           {"nominal_2", "weight 'nominal_2' of no group", 0.25f},
                           {"3", "weight 'originalXWGTUP' of no group: a name the table's own column takes", 4},
                           {"originalXWGTUP", "the event's own weight, XWGTUP", 1.25f},
                       }));
    checked = true;
  });
  EXPECT_TRUE(checked);
}

// Files of one job must declare their weights alike; another header with the
// same declarations is fine.
TEST(LHEWeightTableProducer, DeclarationsThatChangeStopTheJob) {
  ModuleHarness m("LHEWeightTableProducer", weightConfig());
  m.produces<LHEEventProduct>();
  auto const first = header({{"a", "", true}, {"b", "", true}});
  // The second event has a separately built but equal header and must pass; the third drops 'b'
  // and must stop the job.
  std::vector<LHEEventProduct> const events = {event(first, {1, 2}, 1),
                                               event(header({{"a", "", true}, {"b", "", true}}), {3, 4}, 1),
                                               event(header({{"a", "", true}}), {5}, 1)};
  // The callback holds a reference into the vector, so the vector has to outlive run(); each event
  // gets its own copy of the product.
  for (auto const& e : events) m.addEvent([&e](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(e)); });
  std::size_t written = 0;
  try {
    m.run([&](std::size_t, edm::Event const&) { ++written; });
    FAIL() << "ran";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::LogicError);
    EXPECT_NE(std::string(e.what()).find("LHEWeightTableProducer: event run: 1 lumi: 1 event: 3 comes with 1 declared "
                                         "weights (weight 'a' of group 'scales', ...) where the first event had 2 "
                                         "(weight 'a' of group 'scales', ...); an output file holds one set of weight "
                                         "columns"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(written, 2u);

  // A weight's text of megabytes is quoted by its start only.
  ModuleHarness again("LHEWeightTableProducer", weightConfig());
  again.produces<LHEEventProduct>();
  std::string const huge(1 << 20, 'x');
  // Both headers declare one weight with the same text, so only the id differs and comparing
  // counts would not notice the change.
  std::vector<LHEEventProduct> const changing = {event(header({{"a", huge, true}}), {1}, 1),
                                                 event(header({{"b", huge, true}}), {2}, 1)};
  for (auto const& e : changing) again.addEvent([&e](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(e)); });
  try {
    again.run();
    FAIL() << "ran";
  } catch (edm::Exception const& e) {
    EXPECT_LT(std::string(e.what()).size(), 1000u);
    EXPECT_NE(std::string(e.what()).find("(weight 'b' of group 'scales': xxxx"), std::string::npos);
  }
}

// A weight a Float32 column cannot hold (it would read as inf or 0) stops
// the job naming the event, the weight and its column; the events before
// are written. Values at the edges of the range are kept.
TEST(LHEWeightTableProducer, WeightsBeyondAFloatStopTheJob) {
  // Describes the second event of a job; the first is always acceptable. The message is searched
  // for as a substring, so a case may give just its beginning.
  struct Case {
    std::vector<double> weights;
    double xwgtup;
    std::string message;  // empty: written
  };
  std::string const event2 = "LHEWeightTableProducer: event run: 1 lumi: 1 event: 2: ";
  // The accepted case lies just inside the limits of normal floats, about 3.403e38 and 1.175e-38
  // in magnitude, and has an XWGTUP of exactly 0. As floats, 1e39 would overflow and 1e-300 would
  // become 0, while 1e-40 would survive only as a subnormal.
  Case const cases[] = {
      {{3.4e38, -1.2e-38}, 0, ""},
      {{1e39, 1},
       1,
       event2 + "weight 'a' = 1e+39 is beyond the range of the Float32 column LHEWeight_a (0, or "
                "magnitudes 1.2e-38 to 3.4e+38)"},
      {{1, -1e300}, 1, event2 + "weight 'b' = -1e+300 is beyond the range of the Float32 column LHEWeight_b"},
      {{1e-300, 1}, 1, event2 + "weight 'a' = 1e-300 is beyond"},
      {{1e-40, 1}, 1, event2 + "weight 'a' = 1e-40 is beyond"},  // would lose its digits
      {{1, 1},
       1e39,
       event2 +
           "the event's own weight XWGTUP = 1e+39 is beyond the range of the Float32 column LHEWeight_originalXWGTUP"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.message);
    ModuleHarness m("LHEWeightTableProducer", weightConfig());
    m.produces<LHEEventProduct>();
    auto const h = header({{"a", "", true}, {"b", "", true}});
    // Both events share one header, so a change of declarations cannot be what stops the job.
    std::vector<LHEEventProduct> const events = {event(h, {1, 2}, 1), event(h, c.weights, c.xwgtup)};
    for (auto const& e : events) m.addEvent([&e](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(e)); });
    std::size_t written = 0;
    std::string message;
    try {
      m.run([&](std::size_t, edm::Event const&) { ++written; });
    } catch (edm::Exception const& e) {
      message = e.what();
    }
    // Needs its own branch because find("") succeeds on any string, so an unexpected error would
    // go unnoticed.
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(written, 2u);
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_EQ(written, 1u);
    }
  }
}

}  // namespace
