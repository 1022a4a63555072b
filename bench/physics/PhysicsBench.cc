// Speed of the selection-expression language and of the synthetic source,
// as Google Benchmark runs with ratios to baselines timed in the same run.
//
// Expressions: a pass over 10000 trigger objects for typical cuts, against
// the same cut written in C++. Target: <= 50 ns per object for numeric cuts.
// Synthetic source: a job reading it with one trivial analyzer, against the
// same job on the framework's EmptySource.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchutil/BaselineRatios.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "physics/interface/StringCutObjectSelector.h"
#include "physics/interface/TriggerObjectStandAlone.h"

namespace {

// Contents depend only on the index, so each run sees the same objects. The moduli 97, 89 and 83
// are distinct primes whose product far exceeds 10000, so no kinematic combination repeats in a
// pass.
std::vector<pat::TriggerObjectStandAlone> makeObjects(std::size_t n) {
  std::vector<pat::TriggerObjectStandAlone> objects;
  std::string const muonFilter = "hltL3fL1sMu22Filtered24Q", otherFilter = "hltXYZFiltered", seed = "hltL1sSingleMu22";
  for (std::size_t i = 0; i < n; ++i) {
    // pt runs from 5 to 101: i % 97 == 15 gives exactly 20 and fails "pt > 20", while 16 gives 21
    // and passes.
    double const pt = 5 + double(i % 97), eta = -3 + 6 * double(i % 89) / 89, phi = -3 + 6 * double(i % 83) / 83;
    objects.emplace_back(i % 2 ? 1 : -1, math::XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, 0.1));
    // Every third object gets type -81 and every fifth gets the hltX filter, so both outcomes of
    // the last cut's "or" occur.
    objects.back().addTriggerObjectType(i % 3 ? 83 : -81);
    objects.back().addFilterLabel(i % 5 ? muonFilter : otherFilter);
    objects.back().addFilterLabel(seed);
  }
  return objects;
}

// Each iteration is one pass of `select` over all objects.
template <class Select>
void passOver(benchmark::State& state, std::vector<pat::TriggerObjectStandAlone> const& objects, Select const& select) {
  for (auto _ : state) {
    std::size_t kept = 0;
    // Counting the accepted objects and handing the sum to DoNotOptimize keeps the compiler from
    // dropping the calls to `select`.
    for (auto const& o : objects) kept += select(o);
    benchmark::DoNotOptimize(kept);
  }
  // Items are objects, not passes: the 50 ns target corresponds to 20 million items per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(objects.size()));
}

// Both members must express the same selection, or the ratio would compare different work; change
// them together.
struct Cut {
  char const* text;
  bool (*native)(pat::TriggerObjectStandAlone const&);
};

Cut const cuts[] = {
    {"pt > 20 && abs(eta) < 2.4",
     [](pat::TriggerObjectStandAlone const& o) { return o.pt() > 20 && std::fabs(o.eta()) < 2.4; }},
    {"pt > 20 && abs(eta) < 2.4 && charge == -1 && phi > -2",
     [](pat::TriggerObjectStandAlone const& o) {
       return o.pt() > 20 && std::fabs(o.eta()) < 2.4 && o.charge() == -1 && o.phi() > -2;
     }},
    {"pt > 20 && abs(eta) < 2.4 && (filter(\"hltX*\") || type(-81))",
     [](pat::TriggerObjectStandAlone const& o) {
       return o.pt() > 20 && std::fabs(o.eta()) < 2.4 && (o.hasFilterLabel("hltX*") || o.hasTriggerObjectType(-81));
     }},
};

// Does nothing per event, so that the two jobs differ only in their source.
class NullAnalyzer : public edm::global::EDAnalyzer<> {
public:
  explicit NullAnalyzer(edm::ParameterSet const&) {}
  void analyze(edm::StreamID, edm::Event const&, edm::EventSetup const&) const override {}
};

// Each iteration is a job of `events` events from `source`.
void runJob(benchmark::State& state, char const* source, std::uint64_t events) {
  edm::JobDescription job;
  job.processName = "BENCH";
  job.source = {"source", source, "Source", {}};
  job.source.parameters.addUntrackedParameter<std::uint64_t>("numberOfEvents", events);
  job.modules.push_back({"null", "NullAnalyzer", "EDAnalyzer", {}});
  // The path refers to the module by its label "null", not by its type.
  job.paths.push_back({"p", {{"null"}}});
  for (auto _ : state) {
    // The processor is built anew inside the timed loop, so its construction and destruction count
    // too, spread over `events` events.
    edm::EventProcessor processor(job);
    benchmark::DoNotOptimize(processor.run().eventsRead);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events));
}

}  // namespace

// Registers the class under the name that runJob's job description gives as the module type.
DEFINE_FWK_MODULE(NullAnalyzer);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  auto const objects = makeObjects(10000);
  std::vector<pellix::bench::Ratio> ratios;
  for (std::size_t i = 0; i < std::size(cuts); ++i) {
    std::string const expression = "expression " + std::to_string(i) + ": " + cuts[i].text;
    std::string const native = "C++ " + std::to_string(i);
    // Constructed once, outside the timed loop, so only evaluation is measured. The lambda shares
    // ownership because this variable ends with the loop body, before the benchmarks run;
    // `objects` lives until main returns and can be captured by reference.
    auto const select = std::make_shared<StringCutObjectSelector<pat::TriggerObjectStandAlone> const>(cuts[i].text);
    benchmark::RegisterBenchmark(expression.c_str(),
                                 [&objects, select](benchmark::State& state) { passOver(state, objects, *select); });
    benchmark::RegisterBenchmark(native.c_str(),
                                 [&objects, i](benchmark::State& state) { passOver(state, objects, cuts[i].native); });
    // The names here must equal the registered ones, for example "expression 0: pt > 20 &&
    // abs(eta) < 2.4" against "C++ 0".
    ratios.push_back({"expression " + std::to_string(i) + " / C++", {expression}, {native}});
  }
  constexpr std::uint64_t events = 5000;
  // Process CPU time includes work done on other threads, which the default main-thread CPU time
  // would miss.
  benchmark::RegisterBenchmark("EmptySource job", [](benchmark::State& state) { runJob(state, "EmptySource", events); })
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SyntheticSource job",
                               [](benchmark::State& state) { runJob(state, "SyntheticSource", events); })
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMillisecond);
  ratios.push_back({"SyntheticSource job / EmptySource job", {"SyntheticSource job"}, {"EmptySource job"}});
  pellix::bench::runWithRatios(ratios);
  return 0;
}
