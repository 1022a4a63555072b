/*
 * Checks the module harness with a small producer that doubles a vector of integers. One test
 * feeds three events and compares the outputs in order; the other expects the module's exceptions
 * to come out of run(). Inputs and the products to read are declared first, then events are added,
 * and run() comes last.
 */
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/stream/EDProducer.h"

#include <memory>
#include <vector>

namespace {

// Doubles the values of its input.
class HarnessDoubler : public edm::stream::EDProducer<> {
public:
  explicit HarnessDoubler(edm::ParameterSet const& p)
      : src_(consumes<std::vector<int>>(p.getParameter<edm::InputTag>("src"))) {
    produces<std::vector<int>>("doubled");
  }
  void produce(edm::Event& event, edm::EventSetup const&) override {
    // Products in the event are read-only, so the doubling works on a copy, which is then moved
    // into the event.
    auto out = std::make_unique<std::vector<int>>(event.get(src_));
    for (int& v : *out) v *= 2;
    event.put(std::move(out), "doubled");
  }

private:
  edm::EDGetTokenT<std::vector<int>> src_;
};

}  // namespace

// Registers the class under its name, which the tests pass to the harness as a string.
DEFINE_FWK_MODULE(HarnessDoubler);

namespace {

edm::ParameterSet doublerConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  return cfg;
}

TEST(ModuleHarness, EachEventSeesItsOwnInputsInOrder) {
  pellix::test::ModuleHarness h("HarnessDoubler", doublerConfig());
  h.produces<std::vector<int>>();
  auto const doubled = h.reads<std::vector<int>>("doubled");
  auto const input = h.readsTag<std::vector<int>>(edm::InputTag("in"));
  h.addEvent([](edm::Event& in) { in.put(std::make_unique<std::vector<int>>(std::vector<int>{1, 2})); });
  h.addEvent([](edm::Event& in) { in.put(std::make_unique<std::vector<int>>(std::vector<int>{})); });
  h.addEvent([](edm::Event& in) { in.put(std::make_unique<std::vector<int>>(std::vector<int>{-5})); });
  std::vector<std::vector<int>> seen;
  h.run([&](std::size_t i, edm::Event const& out) {
    // seen grows by one per callback, so its size is the index expected next.
    EXPECT_EQ(i, seen.size());
    EXPECT_EQ(out.get(input).size(), out.get(doubled).size());
    seen.push_back(out.get(doubled));
  });
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{2, 4}, {}, {-10}}));
}

TEST(ModuleHarness, MissingInputAndBadConfigurationReachTheTest) {
  pellix::test::ModuleHarness missing("HarnessDoubler", doublerConfig());
  missing.produces<std::vector<int>>();
  // The event carries no "in" product although one is declared, so event.get in produce throws.
  missing.addEmptyEvents(1);
  try {
    missing.run();
    FAIL() << "ran without its input";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::ProductNotFound) << e.what();
  }

  // Without "src" the producer's constructor throws, and the test expects this from run(), not
  // from creating the harness.
  pellix::test::ModuleHarness unconfigured("HarnessDoubler", edm::ParameterSet{});
  unconfigured.addEmptyEvents(1);
  EXPECT_THROW(unconfigured.run(), edm::Exception);
}

}  // namespace
