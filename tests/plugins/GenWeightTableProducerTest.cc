// GenWeightTableProducer: the column names and docs its weights' names
// give, and weights that change within a job.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "physics/interface/GenEventInfo.h"
#include "testutil/ModuleHarness.h"

namespace {

using pellix::FlatTable;
using pellix::test::ModuleHarness;

// The tag "in" has no instance label, which matches the weights that the tests put without one.
edm::ParameterSet weightConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  return cfg;
}

// An empty `names` becomes a null pointer rather than a shared empty list, so the event carries no
// names at all. Each call with names allocates its own list, so two events never share a pointer
// even when their names are equal.
GenEventInfo info(std::vector<double> weights, std::vector<std::string> names) {
  auto shared = names.empty() ? nullptr : std::make_shared<GenEventInfo::Names const>(std::move(names));
  return GenEventInfo(std::move(weights), std::move(shared), std::nullopt);
}

// The defaulted comparison tests `value` exactly, which works because the weights used here, such
// as 1.5 and 0.25, have exact float values.
struct Column {
  std::string name, doc;
  float value;
  bool operator==(Column const&) const = default;
};

// Reads row 0 of each column as float, so the table needs at least one row. The columns keep their
// table order, so comparing the result also checks the order.
std::vector<Column> columnsOf(FlatTable const& table) {
  std::vector<Column> out;
  for (std::uint32_t i = 0; i < table.columnCount(); ++i)
    out.push_back({table.column(i).name, table.column(i).doc, table.columnValues<float>(i)[0]});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Column`.
void PrintTo(Column const& c, std::ostream* os) { *os << c.name << " (" << c.doc << ") = " << c.value; }

TEST(GenWeightTableProducer, NamesColumnsAfterTheirWeights) {
  struct Case {
    char const* what;
    std::vector<double> weights;
    std::vector<std::string> names;
    std::vector<Column> columns;
  };
  // A weight's name becomes the column name only if it is an identifier and not yet taken;
  // otherwise the weight's position is used. Of the two "nominal" weights, the one at 2 keeps the
  // name and the one at 3 becomes "3". The doc quotes the name unchanged, even when it is empty.
  Case const cases[] = {
      {"names that are identifiers",
       {1.5, 0.5},
       {"nominal", "muR_2"},
       {{"nominal", "weight 0: nominal", 1.5f}, {"muR_2", "weight 1: muR_2", 0.5f}}},
      {"names that are not, and a repeated one",
       {1, 2, 3, 4},
       {"MUR0.5_MUF1", "scale up (x2)", "nominal", "nominal"},
       {{"0", "weight 0: MUR0.5_MUF1", 1},
        {"1", "weight 1: scale up (x2)", 2},
        {"nominal", "weight 2: nominal", 3},
        {"3", "weight 3: nominal", 4}}},
      {"a name that is a number, and an empty one",
       {1, 2},
       {"7", ""},
       {{"0", "weight 0: 7", 1}, {"1", "weight 1: ", 2}}},
      {"no names", {0.25, 4}, {}, {{"0", "weight 0", 0.25f}, {"1", "weight 1", 4}}},
      {"no weights", {}, {}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own harness, because the columns may not change within one job.
    ModuleHarness h("GenWeightTableProducer", weightConfig());
    h.produces<GenEventInfo>();
    auto const tableToken = h.reads<FlatTable>();
    GenEventInfo const event = info(c.weights, c.names);
    h.addEvent([&](edm::Event& in) { in.put(std::make_unique<GenEventInfo>(event)); });
    bool checked = false;
    h.run([&](std::size_t, edm::Event const& out) {
      auto const& table = out.get(tableToken);
      EXPECT_EQ(table.tableName(), "GenWeight");
      EXPECT_TRUE(table.isSingleton());
      EXPECT_EQ(table.tableDoc(), "generator event weights");
      EXPECT_EQ(columnsOf(table), c.columns);
      checked = true;
    });
    // The expectations above sit in a callback, so without this flag a run that delivered no event
    // would pass.
    EXPECT_TRUE(checked);
  }
}

// Events of one job must name their weights alike: a file holds one set of
// columns. The same names in another list are fine.
TEST(GenWeightTableProducer, WeightsThatChangeStopTheJob) {
  ModuleHarness h("GenWeightTableProducer", weightConfig());
  h.produces<GenEventInfo>();
  // The second event repeats the names in a separate list and must pass, so names are compared by
  // content. The third drops from two weights to one and must stop the job.
  std::vector<GenEventInfo> const events = {info({1, 2}, {"a", "b"}), info({3, 4}, {"a", "b"}), info({5}, {"a"})};
  // `e` refers to an element of `events`, so the captured reference stays valid after the loop
  // ends.
  for (auto const& e : events) h.addEvent([&e](edm::Event& in) { in.put(std::make_unique<GenEventInfo>(e)); });
  std::size_t written = 0;
  try {
    h.run([&](std::size_t, edm::Event const&) { ++written; });
    FAIL() << "ran";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::LogicError);
    EXPECT_NE(std::string(e.what()).find("GenWeightTableProducer: event run: 1 lumi: 1 event: 3 has 1 weights "
                                         "(weight 0: a, ...) where the first event had 2 (weight 0: a, ...); an "
                                         "output file holds one set of weight columns"),
              std::string::npos)
        << e.what();
  }
  // The first two events reached the callback; the third threw before its own call.
  EXPECT_EQ(written, 2u);
}

}  // namespace
