// GlobalVariablesTableProducer on hand-made events: every variable kind, the
// candidate sums' edge cases, the table's name and extension flag, and the
// configuration errors.
#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/FlatTable.h"
#include "physics/interface/PackedCandidate.h"
#include "plugins/GlobalVariable.h"
#include "plugins/TableCells.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
using pellix::FlatTable;
using pellix::test::cellOf;
using pellix::test::globalVariable;
using Type = pellix::FlatTable::ColumnType;
using math::XYZTLorentzVector;

// The components are px, py, pz and E, in that order. An empty list gives an empty collection, not
// a null pointer.
std::unique_ptr<pat::PackedCandidateCollection> candidates(std::vector<XYZTLorentzVector> const& p4s) {
  auto c = std::make_unique<pat::PackedCandidateCollection>();
  for (auto const& p4 : p4s) c->emplace_back(0, p4);
  return c;
}

// The four plain variables share the tag "in" and are told apart by product type. The candidate
// variables use "in:pf", where "pf" is the instance label that must match the one given to
// `produces` and `put`.
TEST(GlobalVariablesTableProducer, EveryKindBecomesOneColumnInNameOrder) {
  edm::ParameterSet variables;
  variables.addParameter("nPV", globalVariable("int", "number of vertices", "in"));
  variables.addParameter("rho", globalVariable("float", "energy density", "in"));
  variables.addParameter("weight", globalVariable("double", "event weight", "in"));
  variables.addParameter("good", globalVariable("bool", "good event", "in"));
  variables.addParameter("sumPt", globalVariable("candidatescalarsum", "scalar pt sum", "in:pf"));
  variables.addParameter("nPF", globalVariable("candidatesize", "number of candidates", "in:pf"));
  variables.addParameter("mass", globalVariable("candidatesummass", "mass of the sum", "in:pf"));
  edm::ParameterSet cfg;
  cfg.addParameter("name", "Global");
  cfg.addParameter("extension", true);
  cfg.addParameter("variables", variables);

  pellix::test::ModuleHarness h("GlobalVariablesTableProducer", cfg);
  h.produces<int>();
  h.produces<float>();
  h.produces<double>();
  h.produces<bool>();
  h.produces<pat::PackedCandidateCollection>("pf");
  auto const out = h.reads<FlatTable>("");
  h.addEvent([](edm::Event& in) {
    in.put(std::make_unique<int>(7));
    in.put(std::make_unique<float>(2.5f));
    // This is beyond the largest float, about 3.4e38, so the Float32 column ends up holding
    // infinity.
    in.put(std::make_unique<double>(1e40));
    in.put(std::make_unique<bool>(true));
    // Two back-to-back photons of 50 GeV each, and a massless 20.5 GeV one
    // along z that adds to the pt sum but not to the total pt.
    in.put(candidates({{50, 0, 0, 50}, {-50, 0, 0, 50}, {0, 0, 20.5, 20.5}}), "pf");
  });
  bool ran = false;
  h.run([&](std::size_t, edm::Event const& event) {
    FlatTable const& t = event.get(out);
    ran = true;
    EXPECT_EQ(t.tableName(), "Global");
    EXPECT_TRUE(t.isSingleton());
    EXPECT_TRUE(t.isExtension());
    EXPECT_EQ(t.rowCount(), 1u);
    EXPECT_EQ(t.tableDoc(), "");
    // Parameter sets list their entries in name order.
    std::vector<std::string> const names = {"good", "mass", "nPF", "nPV", "rho", "sumPt", "weight"};
    // A double variable gets a Float32 column like a float one, and the candidate count is an
    // Int32 like an int variable.
    std::vector<Type> const types = {Type::Bool,    Type::Float32, Type::Int32,  Type::Int32,
                                     Type::Float32, Type::Float32, Type::Float32};
    std::vector<std::string> const docs = {"good event",         "mass of the sum", "number of candidates",
                                           "number of vertices", "energy density",  "scalar pt sum",
                                           "event weight"};
    // This is fatal because the loop below indexes columns up to `names.size()`. It leaves only
    // the callback, not the test.
    ASSERT_EQ(t.columnCount(), names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(t.column(i).name, names[i]);
      EXPECT_EQ(t.column(i).type, types[i]) << names[i];
      EXPECT_EQ(t.column(i).doc, docs[i]);
    }
    // A Bool column is read as bytes; column 0 is "good", the first in name order.
    EXPECT_EQ(t.columnValues<std::uint8_t>(0)[0], 1);
    // The energies add up to 120.5 and the photons' momenta cancel, which leaves pz = 20.5. The
    // mass is therefore sqrt(14520.25 - 420.25) = sqrt(14100), about 118.74.
    EXPECT_EQ(cellOf<float>(t, "mass"), static_cast<float>(std::sqrt(120.5 * 120.5 - 20.5 * 20.5)));
    EXPECT_EQ(cellOf<std::int32_t>(t, "nPF"), 3);
    EXPECT_EQ(cellOf<std::int32_t>(t, "nPV"), 7);
    EXPECT_EQ(cellOf<float>(t, "rho"), 2.5f);
    // The sum is 50 + 50 + 0: the candidate along z has no pt and shows up only in the mass and
    // the count.
    EXPECT_EQ(cellOf<float>(t, "sumPt"), 100.f);
    EXPECT_EQ(cellOf<float>(t, "weight"), std::numeric_limits<float>::infinity());  // narrowed, not reduced
  });
  EXPECT_TRUE(ran);
}

// All three variables read one collection, and each case is one event of a single job. The
// configuration gives neither name nor extension, so the table must have an empty name and not be
// an extension.
TEST(GlobalVariablesTableProducer, CandidateSumsOverEdgeCollections) {
  edm::ParameterSet variables;
  variables.addParameter("sumPt", globalVariable("candidatescalarsum", "", "in"));
  variables.addParameter("n", globalVariable("candidatesize", "", "in"));
  variables.addParameter("mass", globalVariable("candidatesummass", "", "in"));
  edm::ParameterSet cfg;
  cfg.addParameter("variables", variables);

  struct Case {
    char const* what;
    std::vector<XYZTLorentzVector> p4s;
    float sumPt, mass;
  };
  // The massless case has pt 5 from (3, 4), and 13² = 3² + 4² + 12². The back-to-back pair has pt
  // 40 + 40, no net momentum and energy 100, hence mass 100. In the space-like case E² - p² = 1 -
  // 9 = -8, and the mass is minus the root of its size. In the last case floats near 1e8 are 8
  // apart, so adding 4 is a tie that rounds back. The four-vector sum keeps the small terms: E =
  // 1e8 + 12, px = 1e8 and py = 4 give a squared mass of 2400000128.
  std::vector<Case> const cases = {
      {"empty", {}, 0.f, 0.f},
      {"one massless", {{3, 4, 12, 13}}, 5.f, 0.f},
      {"back-to-back photons", {{0, 40, 30, 50}, {0, -40, -30, 50}}, 80.f, 100.f},
      {"space-like sum", {{3, 0, 0, 1}}, 3.f, static_cast<float>(-std::sqrt(8.0))},
      // The running pt sum is narrowed to float at each step: 1e8 + 4 rounds
      // back to 1e8 three times (a double sum would end at 1e8 + 8).
      {"float accumulation",
       {{1e8, 0, 0, 1e8}, {4, 0, 0, 4}, {0, 4, 0, 4}, {-4, 0, 0, 4}},
       1e8f,
       static_cast<float>(std::sqrt(2400000128.0))},
  };
  pellix::test::ModuleHarness h("GlobalVariablesTableProducer", cfg);
  h.produces<pat::PackedCandidateCollection>();
  auto const out = h.reads<FlatTable>("");
  for (auto const& c : cases) h.addEvent([&](edm::Event& in) { in.put(candidates(c.p4s)); });
  std::size_t seen = 0;
  h.run([&](std::size_t i, edm::Event const& event) {
    FlatTable const& t = event.get(out);
    // Events come back in the order they were added, so the index selects the matching case.
    Case const& c = cases[i];
    ++seen;
    EXPECT_EQ(t.tableName(), "") << c.what;
    EXPECT_FALSE(t.isExtension()) << c.what;
    // The pt sum is compared exactly, since the accumulation case depends on the rounding; the
    // mass below is allowed a few float steps of difference.
    EXPECT_EQ(cellOf<float>(t, "sumPt"), c.sumPt) << c.what;
    EXPECT_EQ(cellOf<std::int32_t>(t, "n"), static_cast<std::int32_t>(c.p4s.size())) << c.what;
    EXPECT_FLOAT_EQ(cellOf<float>(t, "mass"), c.mass) << c.what;
  });
  EXPECT_EQ(seen, cases.size());
}

// Parameters tracked as the producer expects are set in the first test and take effect there. Here
// the same names are untracked, so the table must look as if neither had been given.
TEST(GlobalVariablesTableProducer, UntrackedNameAndExtensionAreIgnored) {
  edm::ParameterSet cfg;
  cfg.addUntrackedParameter("name", "Global");
  cfg.addUntrackedParameter("extension", true);
  // The set is empty but must be present: a configuration without `variables` is refused, as the
  // next test checks. The table then still has its one row, with no columns.
  cfg.addParameter("variables", edm::ParameterSet());
  pellix::test::ModuleHarness h("GlobalVariablesTableProducer", cfg);
  auto const out = h.reads<FlatTable>("");
  h.addEvent([](edm::Event&) {});
  bool ran = false;
  h.run([&](std::size_t, edm::Event const& event) {
    FlatTable const& t = event.get(out);
    ran = true;
    EXPECT_EQ(t.tableName(), "");
    EXPECT_FALSE(t.isExtension());
    EXPECT_TRUE(t.isSingleton());
    EXPECT_EQ(t.rowCount(), 1u);
    EXPECT_EQ(t.columnCount(), 0u);
  });
  EXPECT_TRUE(ran);
}

TEST(GlobalVariablesTableProducer, ConfigurationErrors) {
  // Building and running the module both happen inside this call, so the checks below catch an
  // error from either step.
  auto runWith = [](edm::ParameterSet const& variables) {
    edm::ParameterSet cfg;
    cfg.addParameter("variables", variables);
    pellix::test::ModuleHarness h("GlobalVariablesTableProducer", cfg);
    h.produces<int>();
    h.addEvent([](edm::Event& in) { in.put(std::make_unique<int>(1)); });
    h.run([](std::size_t, edm::Event const&) {});
  };
  edm::ParameterSet unsupported;
  unsupported.addParameter("nJet", globalVariable("vector", "jets", "in"));
  EXPECT_TRUE(pellix::test::throwsVorn([&] { runWith(unsupported); }, "Configuration",
                                       std::string("unsupported type vector for variable nJet")));

  // The entry is built by hand because `globalVariable` always sets `src`. The message only has to
  // mention "src"; the error's category is left open.
  edm::ParameterSet noSrc;
  edm::ParameterSet entry;
  entry.addParameter("type", "int");
  entry.addParameter("doc", "no source");
  noSrc.addParameter("n", entry);
  try {
    runWith(noSrc);
    ADD_FAILURE() << "a variable without src was accepted";
  } catch (vorn::Exception const& e) {
    EXPECT_NE(std::string(e.what()).find("src"), std::string::npos) << e.what();
  }

  // The harness is constructed inside the macro's block so that an exception thrown by the
  // constructor counts as well as one thrown by `run`.
  EXPECT_THROW(
      {
        pellix::test::ModuleHarness h("GlobalVariablesTableProducer", edm::ParameterSet());
        h.run([](std::size_t, edm::Event const&) {});
      },
      vorn::Exception);
}

// The product is declared, so the job can be set up, but the event does not contain it. Reading it
// must throw before any table reaches the callback, rather than fill the column with a default
// value.
TEST(GlobalVariablesTableProducer, MissingProductStopsTheEvent) {
  edm::ParameterSet variables;
  variables.addParameter("x", globalVariable("double", "x", "in"));
  edm::ParameterSet cfg;
  cfg.addParameter("variables", variables);
  pellix::test::ModuleHarness h("GlobalVariablesTableProducer", cfg);
  h.produces<double>();
  h.addEvent([](edm::Event&) {});  // declared but not put
  try {
    h.run([](std::size_t, edm::Event const&) { ADD_FAILURE() << "a table was put"; });
    ADD_FAILURE() << "no error";
  } catch (vorn::Exception const& e) {
    EXPECT_EQ(e.category(), "ProductNotFound") << e.what();
  }
}

}  // namespace
