/*
 * Builds a job that wraps the tested modules between an injector, which puts the inputs, and a
 * checker, which passes each event to the test. The framework constructs these two plugins from a
 * ParameterSet alone, so they reach the harness's callbacks through the activeHarness pointer.
 * Inputs, reads and events must therefore be registered before run(), which sets the pointer for
 * as long as the processor lives.
 */
#include "testutil/ModuleHarness.h"

#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"

#include <stdexcept>

namespace pellix::test {

namespace {

// The harness whose job is being built or run (tests run one at a time).
ModuleHarness* activeHarness = nullptr;

ModuleHarness& active() {
  if (!activeHarness) throw std::logic_error("the harness modules run only inside ModuleHarness::run");
  return *activeHarness;
}

// Clears the pointer when an exception leaves run() too, so a failed job leaves no dangling
// harness behind.
struct ActiveScope {
  explicit ActiveScope(ModuleHarness& h) { activeHarness = &h; }
  ~ActiveScope() { activeHarness = nullptr; }
  ActiveScope(ActiveScope const&) = delete;
  ActiveScope& operator=(ActiveScope const&) = delete;
};

// Events are numbered from 1 by the empty source, in the order added.
std::size_t indexOf(edm::Event const& event) { return static_cast<std::size_t>(event.id().event() - 1); }

// job() asks for the plugins by these names, so they must match the strings registered at the end.
constexpr char const* injectorPlugin = "PellixTestInjector";
constexpr char const* checkerPlugin = "PellixTestChecker";

}  // namespace

namespace detail {

InjectorModule::InjectorModule(edm::ParameterSet const&) {
  for (auto const& declare : active().inputs_) declare(*this);
}

void InjectorModule::produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const {
  // Event number 1 maps to index 0. An empty filler, as addEmptyEvents adds, puts nothing.
  auto const& filler = active().events_.at(indexOf(event));
  if (filler) filler(event);
}

CheckerModule::CheckerModule(edm::ParameterSet const&) {
  // The order matters: readsTag has already handed out tokens numbered by position in reads_, so
  // the third read holds token 2 and must be the third consumes call here.
  for (auto const& declare : active().reads_) declare(*this);
}

void CheckerModule::analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const&) const {
  if (auto const& check = active().check_) check(indexOf(event), event);
}

}  // namespace detail

ModuleHarness::ModuleHarness(std::string pluginName, edm::ParameterSet config, std::string kind) {
  addModule(testedLabel, std::move(pluginName), std::move(config), std::move(kind));
}

void ModuleHarness::addModule(std::string label, std::string pluginName, edm::ParameterSet config, std::string kind) {
  tested_.push_back({std::move(label), std::move(pluginName), std::move(kind), std::move(config)});
}

void ModuleHarness::addEvent(EventFiller filler) { events_.push_back(std::move(filler)); }

void ModuleHarness::addEmptyEvents(std::size_t count) { events_.resize(events_.size() + count); }

edm::JobDescription ModuleHarness::job() const {
  edm::JobDescription job;
  job.processName = "TEST";
  job.source = {"source", "EmptySource", "Source", {}};
  // The source makes one event per entry of events_, which keeps the injector's index in range.
  job.source.parameters.addUntrackedParameter<std::uint64_t>("numberOfEvents", events_.size());
  job.source.parameters.addUntrackedParameter<std::uint32_t>("firstRun", run_);
  job.modules.push_back({inputLabel, injectorPlugin, "EDProducer", {}});
  // The path runs the injector first, then the tested modules in the order added, and the checker
  // last, so the check sees their products.
  edm::PathDescription path{"p", {{inputLabel}}};
  for (auto const& m : tested_) {
    job.modules.push_back(m);
    path.entries.push_back({m.label});
  }
  job.modules.push_back({"check", checkerPlugin, "EDAnalyzer", {}});
  path.entries.push_back({"check"});
  job.paths.push_back(std::move(path));
  return job;
}

void ModuleHarness::run(EventCheck check) {
  check_ = std::move(check);
  // Must come before the processor is made, because the constructors of both plugins call
  // active(), which throws when no harness is set.
  ActiveScope scope(*this);
  edm::EventProcessor(job()).run();
}

}  // namespace pellix::test

DEFINE_FWK_MODULE_NAMED(pellix::test::detail::InjectorModule, "PellixTestInjector");
DEFINE_FWK_MODULE_NAMED(pellix::test::detail::CheckerModule, "PellixTestChecker");
