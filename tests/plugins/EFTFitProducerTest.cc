// EFTFitProducer on hand-made headers: the fit product and the EFTFit table
// of an event, renamed coefficients, and the configuration errors (no such
// weight group, files whose points give other terms).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "physics/interface/LHEEventProduct.h"
#include "testutil/ModuleHarness.h"

namespace {

using pellix::FlatTable;
using pellix::test::ModuleHarness;

// The defaults fit what header() declares: its one group is named mg_reweighting, and an empty
// rename set leaves the coefficient names as the card has them.
edm::ParameterSet fitConfig(edm::ParameterSet names = {}, std::string group = "mg_reweighting") {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  cfg.addParameter<std::string>("weightGroup", group);
  cfg.addParameter<edm::ParameterSet>("coefficientNames", names);
  return cfg;
}

// A card with ca and cb (both 0) and points moving `coefficient` to 0.1 and
// 0.2; the card's point itself is not declared.
std::shared_ptr<lhef::Header const> header(std::string const& coefficient) {
  auto h = std::make_shared<lhef::Header>();
  h->parameterCard.add({"SMEFT", {{{1}, 0.0, "ca"}, {{2}, 0.0, "cb"}}});
  // This weight belongs to no group and is declared first, so the group's two points sit at index
  // 1 and 2 of the event's weights, not at 0 and 1.
  h->weights.addWeight("scale", "muR=2", std::nullopt);
  std::size_t const group = h->weights.addGroup({{"name", "mg_reweighting"}});
  // Each point moves one coefficient and leaves the other at the card's 0, so only three terms are
  // in play: sm*sm, sm*c and c*c.
  h->weights.addWeight(coefficient + "_1", "set param_card " + coefficient + " 0.1", group);
  h->weights.addWeight(coefficient + "_2", "set param_card " + coefficient + " 0.2", group);
  return h;
}

// Weights of w(c) = 2 + 3 c + 5 c^2 at the two points; the event's own weight is w(0).
LHEEventProduct event(std::shared_ptr<lhef::Header const> const& h) {
  lhef::HEPEUP hepeup;
  hepeup.XWGTUP = 2;
  // Gives w(0.1) = 2 + 0.3 + 0.05 = 2.35 and w(0.2) = 2 + 0.6 + 0.2 = 2.8. With w(0) = 2 from
  // XWGTUP that makes three values for three terms, enough to fix the fit.
  auto const w = [](double c) { return 2 + 3 * c + 5 * c * c; };
  // The weights must keep the order of the declarations in header(): 7.5 goes with the ungrouped
  // scale weight, the other two with the points.
  return LHEEventProduct(std::move(hepeup), -1, -1, {7.5, w(0.1), w(0.2)}, h);
}

TEST(EFTFitProducer, PutsTheFitAndItsTable) {
  edm::ParameterSet names;
  names.addParameter<std::string>("ca", "cA");
  ModuleHarness m("EFTFitProducer", fitConfig(names));
  m.produces<LHEEventProduct>();
  auto const tableToken = m.reads<FlatTable>();
  auto const fitToken = m.reads<WCFit>();
  m.addEvent([&](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(event(header("ca")))); });
  bool checked = false;
  m.run([&](std::size_t, edm::Event const& out) {
    WCFit const& fit = out.get(fitToken);
    // cb is in the card but no point moves it, so it must not show up among the names.
    EXPECT_EQ(fit.names(), (std::vector<std::string>{"sm", "cA"}));
    ASSERT_EQ(fit.size(), 3u);
    for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR(fit.getCoefficient(k), (std::vector<double>{2, 3, 5})[k], 1e-9);
    FlatTable const& table = out.get(tableToken);
    EXPECT_EQ(table.tableName(), "EFTFit");
    EXPECT_FALSE(table.isSingleton());
    ASSERT_EQ(table.rowCount(), 3u);
    ASSERT_EQ(table.columnCount(), 1u);
    EXPECT_EQ(table.column(0).name, "coefficient");
    EXPECT_EQ(table.column(0).doc, "coefficient of the term; terms: sm*sm sm*cA cA*cA");
    // The column holds floats, hence a wider tolerance than the 1e-9 used on the fit itself.
    EXPECT_NEAR(table.columnValues<float>(0)[2], 5, 1e-5);
    checked = true;
  });
  // Without this the test would also pass if the callback were never called.
  EXPECT_TRUE(checked);
}

// Returns the message of the configuration error that ends the run and counts in `written` the
// events that got through before it. A run that ends normally is recorded as a failure and gives
// an empty string, so the callers' searches for their text fail as well.
std::string errorOfRun(ModuleHarness& m, std::size_t& written) {
  try {
    m.run([&](std::size_t, edm::Event const&) { ++written; });
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::Configuration);
    return e.what();
  }
  ADD_FAILURE() << "ran";
  return {};
}

TEST(EFTFitProducer, AWeightGroupTheFileLacksIsAConfigurationError) {
  ModuleHarness m("EFTFitProducer", fitConfig({}, "rwgt"));
  m.produces<LHEEventProduct>();
  m.addEvent([&](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(event(header("ca")))); });
  std::size_t written = 0;
  std::string const message = errorOfRun(m, written);
  EXPECT_NE(message.find("EFTFitProducer, weight group 'rwgt': the LHE file declares no such group of weights (it "
                         "declares mg_reweighting); set weightGroup"),
            std::string::npos)
      << message;
  EXPECT_EQ(written, 0u);
}

// A second file with the same points is fine; one whose points move another
// coefficient would give the table other terms.
TEST(EFTFitProducer, FilesWhosePointsGiveOtherTermsStopTheJob) {
  ModuleHarness m("EFTFitProducer", fitConfig());
  m.produces<LHEEventProduct>();
  // Each header() call makes a new object, so the first two events have equal but distinct
  // headers, as if from two files. Only the third, which moves cb, may stop the job.
  std::vector<LHEEventProduct> const events = {event(header("ca")), event(header("ca")), event(header("cb"))};
  for (auto const& e : events) m.addEvent([&e](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(e)); });
  std::size_t written = 0;
  std::string const message = errorOfRun(m, written);
  EXPECT_NE(message.find("EFTFitProducer: event run: 1 lumi: 1 event: 3 comes from a file whose reweighting points "
                         "give the terms (sm*sm sm*cb cb*cb) where the files before gave (sm*sm sm*ca ca*ca); an "
                         "output file holds one set of terms"),
            std::string::npos)
      << message;
  EXPECT_EQ(written, 2u);
}

// A fit that does not give back its points stops the job at that event,
// naming the point it misses most; one whose coefficients a Float32 column
// cannot hold too. The events before are written.
TEST(EFTFitProducer, AFitThatMissesItsPointsOrItsColumnStopsTheJob) {
  auto const threePoints = [] {
    auto h = std::make_shared<lhef::Header>(*header("ca"));
    h->weights.addWeight("ca_3", "set param_card ca 0.3", 0);
    return std::shared_ptr<lhef::Header const>(h);
  }();
  auto const w = [](double c) { return 2 + 3 * c + 5 * c * c; };
  auto const withWeights = [](std::shared_ptr<lhef::Header const> const& h, std::vector<double> weights) {
    lhef::HEPEUP hepeup;
    hepeup.XWGTUP = 2;
    return LHEEventProduct(std::move(hepeup), -1, -1, std::move(weights), h);
  };
  struct Case {
    char const* what;
    std::shared_ptr<lhef::Header const> header;
    std::vector<double> good, bad;  // the weights of the first and the second event
    std::string message;
  };
  Case const cases[] = {
      {"a point off the quadratic",
       threePoints,
       {7.5, w(0.1), w(0.2), w(0.3)},
       {7.5, w(0.1), w(0.2), w(0.3) + 0.5},
       "EFTFitProducer, weight group 'mg_reweighting', event run: 1 lumi: 1 event: 2: the fit misses reweighting "
       "point 'ca_1' by 0.0194805 of the largest weight (fit 2.275, weight 2.35); the points do not fix the "
       "quadratic fit to 1e-06 of the weights"},
      {"a coefficient beyond a float",
       header("ca"),
       {7.5, w(0.1), w(0.2)},
       {7.5, 1e38 * w(0.1), 1e38 * w(0.2)},
       "EFTFitProducer, weight group 'mg_reweighting', event run: 1 lumi: 1 event: 2: the coefficient of sm*ca = "
       "3.3e+39 is beyond the range of the Float32 column EFTFit_coefficient (0, or magnitudes 1.2e-38 to 3.4e+38)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHarness m("EFTFitProducer", fitConfig());
    m.produces<LHEEventProduct>();
    std::vector<LHEEventProduct> const events = {withWeights(c.header, c.good), withWeights(c.header, c.bad)};
    for (auto const& e : events) m.addEvent([&e](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(e)); });
    std::size_t written = 0;
    std::string const message = errorOfRun(m, written);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(written, 1u);
  }
}

}  // namespace
