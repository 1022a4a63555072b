#pragma once
// Runs one module (plus, optionally, modules after it) on hand-made events
// through the real event processor, so a test sees exactly what a job does:
// configuration validation, consumes/produces resolution, product lookup and
// the framework's error context.
//
//   pellix::test::ModuleHarness h("VertexTableProducer", cfg);   // label "tested"
//   h.produces<std::vector<reco::Vertex>>();                     // put by the module "in"
//   auto pv = h.reads<pellix::FlatTable>("pv");                  // "tested":"pv"
//   h.addEvent([&](edm::Event& in) { in.put(std::make_unique<std::vector<reco::Vertex>>(vertices)); });
//   h.run([&](std::size_t i, edm::Event const& out) { EXPECT_EQ(out.get(pv).rowCount(), 1u); });
//
// Inputs are put by a producer labelled "in" (configure the tested module's
// input tags with it); every declared input that an event's callback does not
// put is absent from that event. Errors from construction or from the modules
// propagate out of run().

#include "framework/interface/Event.h"
#include "framework/interface/InputTag.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "framework/interface/global/EDProducer.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pellix::test {

namespace detail {

// Puts the test's input products.
class InjectorModule : public edm::global::EDProducer<> {
public:
  explicit InjectorModule(edm::ParameterSet const&);
  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override;

  template <class T>
  void declareInput(std::string const& instance) {
    produces<T>(instance);
  }
};

// Hands each event, after the modules under test ran, to the test.
class CheckerModule : public edm::global::EDAnalyzer<> {
public:
  explicit CheckerModule(edm::ParameterSet const&);
  void analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const&) const override;

  template <class T>
  void declareRead(edm::InputTag const& tag) {
    consumes<T>(tag);
  }
};

}  // namespace detail

class ModuleHarness {
public:
  using EventFiller = std::function<void(edm::Event& in)>;
  using EventCheck = std::function<void(std::size_t eventIndex, edm::Event const& out)>;

  static constexpr char const* inputLabel = "in";
  static constexpr char const* testedLabel = "tested";

  ModuleHarness(std::string pluginName, edm::ParameterSet config, std::string kind = "EDProducer");

  // Another module to run after the tested one, in the same path.
  void addModule(std::string label, std::string pluginName, edm::ParameterSet config, std::string kind = "EDProducer");

  // An input product the "in" module may put.
  template <class T>
  void produces(std::string instance = "") {
    inputs_.push_back([instance](detail::InjectorModule& m) { m.template declareInput<T>(instance); });
  }

  // A product of the tested module the check callback reads.
  template <class T>
  edm::EDGetTokenT<T> reads(std::string const& instance = "") {
    return readsTag<T>(edm::InputTag(testedLabel, instance));
  }
  // Any product the check callback reads (inputs, other modules' products).
  template <class T>
  edm::EDGetTokenT<T> readsTag(edm::InputTag const& tag) {
    reads_.push_back([tag](detail::CheckerModule& m) { m.template declareRead<T>(tag); });
    return edm::EDGetTokenT<T>(static_cast<unsigned int>(reads_.size() - 1));
  }

  // One event; the callback puts its inputs. Events run in the order added,
  // all in run 1 (see setRun), luminosity block 1.
  void addEvent(EventFiller filler);
  // The run all events belong to.
  void setRun(edm::RunNumber_t run) { run_ = run; }
  // Events without inputs.
  void addEmptyEvents(std::size_t count);

  // Builds the job and processes every event added; `check` (if any) sees each
  // event after the modules under test. Can be called once.
  void run(EventCheck check = {});

  // The job run() builds, for tests that want to change it (threads, paths).
  edm::JobDescription job() const;

private:
  friend class detail::InjectorModule;
  friend class detail::CheckerModule;

  std::vector<edm::ModuleDescription> tested_;
  std::vector<std::function<void(detail::InjectorModule&)>> inputs_;
  std::vector<std::function<void(detail::CheckerModule&)>> reads_;
  std::vector<EventFiller> events_;
  EventCheck check_;
  edm::RunNumber_t run_ = 1;
};

}  // namespace pellix::test
