// bench_framework [EVENTS]: runs through the event processor
//   - EmptySource + a trivial output module, without and with 20 trivial
//     stream producers (each putting one int, or doing nothing), over
//     EVENTS events (1000000);
//   - the same 20 producers called directly in a plain loop (the baseline);
//   - a CPU-bound module on 1 and on 2 streams.
// Prints the framework's cost per module call and per event (CPU time),
// their ratio to the baseline, and the two-stream speed-up (wall time, so
// only meaningful with two idle cores). Targets: <= 200 ns per
// module call, >= 1.7x with 2 threads (given two free cores).

#include "benchutil/CpuTime.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/OutputModule.h"
#include "framework/interface/stream/EDProducer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using pellix::bench::cpuSeconds;

// Puts one int, or (with "put" false) does nothing at all.
class TrivialProducer : public edm::stream::EDProducer<> {
public:
  explicit TrivialProducer(edm::ParameterSet const& p) : put_(p.getParameter<bool>("put")), token_(produces<int>()) {}
  void produce(edm::Event& event, edm::EventSetup const&) override {
    if (put_) event.put(token_, std::make_unique<int>(1));
  }

private:
  bool put_;
  edm::EDPutTokenT<int> token_;
};

// About `work` iterations of floating-point arithmetic per event.
class BusyProducer : public edm::stream::EDProducer<> {
public:
  explicit BusyProducer(edm::ParameterSet const& p)
      : work_(p.getParameter<std::int32_t>("work")), token_(produces<double>()) {}
  void produce(edm::Event& event, edm::EventSetup const&) override {
    double x = static_cast<double>(event.id().event());
    for (int i = 0; i < work_; ++i) x = std::sqrt(x * x + 1.0) * 0.999;
    event.put(token_, std::make_unique<double>(x));
  }

private:
  int work_;
  edm::EDPutTokenT<double> token_;
};

class CountingOutput : public edm::one::OutputModule<> {
public:
  explicit CountingOutput(edm::ParameterSet const& p) : edm::one::OutputModule<>(p) {}
  static inline std::uint64_t events = 0;

private:
  void write(edm::EventForOutput const&) override { ++events; }
  void writeLuminosityBlock(edm::LuminosityBlockForOutput const&) override {}
  void writeRun(edm::RunForOutput const&) override {}
};

}  // namespace

DEFINE_FWK_MODULE(TrivialProducer);
DEFINE_FWK_MODULE(BusyProducer);
DEFINE_FWK_MODULE(CountingOutput);

namespace {

edm::ModuleDescription module(std::string label, std::string type, std::string kind, edm::ParameterSet p = {}) {
  p.setModuleLabel(label);
  return edm::ModuleDescription{std::move(label), std::move(type), std::move(kind), std::move(p)};
}

edm::JobDescription job(std::uint64_t events, int trivial, int busyWork, bool put = true) {
  edm::JobDescription j;
  j.file = "bench_framework";
  j.processName = "BENCH";
  edm::ParameterSet s;
  s.addUntrackedParameter<std::uint64_t>("numberOfEvents", events);
  s.addUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock", 10000);
  j.source = module("source", "EmptySource", "Source", s);
  edm::ParameterSet t;
  t.addParameter<bool>("put", put);
  for (int i = 0; i < trivial; ++i)
    j.modules.push_back(module("p" + std::to_string(i), "TrivialProducer", "EDProducer", t));
  if (busyWork > 0) {
    edm::ParameterSet b;
    b.addParameter<std::int32_t>("work", busyWork);
    j.modules.push_back(module("busy", "BusyProducer", "EDProducer", b));
  }
  edm::ParameterSet o;
  o.addUntrackedParameter<std::vector<std::string>>("outputCommands", {"drop *"});
  j.outputModules.push_back(module("out", "CountingOutput", "OutputModule", o));
  return j;
}

struct Timing {
  double wall, cpu;
};

Timing seconds(edm::JobDescription const& j, unsigned int threads) {
  edm::ProcessOptions options;
  options.threads = threads;
  edm::EventProcessor processor(j, options);
  auto const start = Clock::now();
  double const cpuStart = cpuSeconds();
  processor.run();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuStart};
}

// The same 20 producers' work without the framework: a virtual call that
// allocates and frees one int, per module and event.
struct Work {
  virtual ~Work() = default;
  virtual std::unique_ptr<int> make() const = 0;
};
struct IntWork : Work {
  std::unique_ptr<int> make() const override { return std::make_unique<int>(1); }
};

double baselineSeconds(std::uint64_t events, int modules) {
  std::vector<std::unique_ptr<Work>> work;
  for (int i = 0; i < modules; ++i) work.push_back(std::make_unique<IntWork>());
  std::vector<std::unique_ptr<int>> slots(static_cast<std::size_t>(modules));
  double const start = cpuSeconds();
  for (std::uint64_t e = 0; e < events; ++e) {
    for (int i = 0; i < modules; ++i) slots[static_cast<std::size_t>(i)] = work[static_cast<std::size_t>(i)]->make();
    for (auto& s : slots) s.reset();
  }
  return cpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t const events = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  int const modules = 20;

  double const empty = seconds(job(events, 0, 0), 1).cpu;
  double const full = seconds(job(events, modules, 0), 1).cpu;
  double const bare = seconds(job(events, modules, 0, false), 1).cpu;
  double const baseline = baselineSeconds(events, modules);
  double const perEvent = empty / static_cast<double>(events) * 1e9;
  double const perCall = (full - empty) / static_cast<double>(events * modules) * 1e9;
  double const barePerCall = (bare - empty) / static_cast<double>(events * modules) * 1e9;
  double const basePerCall = baseline / static_cast<double>(events * modules) * 1e9;
  std::printf("events: %llu, trivial stream producers: %d, output events: %llu\n",
              static_cast<unsigned long long>(events), modules,
              static_cast<unsigned long long>(CountingOutput::events));
  std::printf("framework cost per event (source, trigger results, output): %.1f ns\n", perEvent);
  std::printf("framework cost per module call (put of one int included): %.1f ns (target <= 200)\n", perCall);
  std::printf("framework cost per module call (empty produce): %.1f ns\n", barePerCall);
  std::printf("baseline per call (virtual call + allocation, no framework): %.1f ns; ratio %.2f\n", basePerCall,
              perCall / basePerCall);

  std::uint64_t const busyEvents = std::max<std::uint64_t>(events / 50, 2000);
  Timing const one = seconds(job(busyEvents, 0, 20000), 1);
  Timing const two = seconds(job(busyEvents, 0, 20000), 2);
  std::printf(
      "CPU-bound module, %llu events: 1 stream %.3f s, 2 streams %.3f s (wall), speed-up %.2fx (target >= 1.7)\n",
      static_cast<unsigned long long>(busyEvents), one.wall, two.wall, one.wall / two.wall);
  std::printf("  CPU time 1 stream %.3f s, 2 streams %.3f s (equal when the streams add no overhead)\n", one.cpu,
              two.cpu);
  return 0;
}
