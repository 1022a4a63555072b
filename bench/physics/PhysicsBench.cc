// Speed of the selection-expression language and of the synthetic source.
//
// Expressions: ns per object for typical cuts, against the same cut written
// in C++ (the baseline, measured in the same run). Target: <= 50 ns per
// object for numeric cuts.
// Synthetic source: events per second of a job reading it with one trivial
// analyzer, against the same job on the framework's EmptySource.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/interface/EventProcessor.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "physics/interface/StringCutObjectSelector.h"
#include "physics/interface/TriggerObjectStandAlone.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<pat::TriggerObjectStandAlone> makeObjects(std::size_t n) {
  std::vector<pat::TriggerObjectStandAlone> objects;
  std::string const muonFilter = "hltL3fL1sMu22Filtered24Q", otherFilter = "hltXYZFiltered", seed = "hltL1sSingleMu22";
  for (std::size_t i = 0; i < n; ++i) {
    double const pt = 5 + double(i % 97), eta = -3 + 6 * double(i % 89) / 89, phi = -3 + 6 * double(i % 83) / 83;
    objects.emplace_back(i % 2 ? 1 : -1, math::XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, 0.1));
    objects.back().addTriggerObjectType(i % 3 ? 83 : -81);
    objects.back().addFilterLabel(i % 5 ? muonFilter : otherFilter);
    objects.back().addFilterLabel(seed);
  }
  return objects;
}

template <class Select>
double nsPerObject(std::vector<pat::TriggerObjectStandAlone> const& objects, Select const& select, std::size_t& kept) {
  int const repeats = 200;
  auto const start = Clock::now();
  for (int r = 0; r < repeats; ++r)
    for (auto const& o : objects) kept += select(o);
  std::chrono::duration<double, std::nano> const elapsed = Clock::now() - start;
  return elapsed.count() / (double(repeats) * double(objects.size()));
}

void benchExpressions() {
  auto const objects = makeObjects(10000);
  std::size_t kept = 0;
  struct Cut {
    char const* text;
    bool (*native)(pat::TriggerObjectStandAlone const&);
  };
  Cut const cuts[] = {
      {"pt > 20 && abs(eta) < 2.4", [](pat::TriggerObjectStandAlone const& o) { return o.pt() > 20 && std::fabs(o.eta()) < 2.4; }},
      {"pt > 20 && abs(eta) < 2.4 && charge == -1 && phi > -2",
       [](pat::TriggerObjectStandAlone const& o) { return o.pt() > 20 && std::fabs(o.eta()) < 2.4 && o.charge() == -1 && o.phi() > -2; }},
      {"pt > 20 && abs(eta) < 2.4 && (filter(\"hltX*\") || type(-81))",
       [](pat::TriggerObjectStandAlone const& o) {
         return o.pt() > 20 && std::fabs(o.eta()) < 2.4 && (o.hasFilterLabel("hltX*") || o.hasTriggerObjectType(-81));
       }},
  };
  std::printf("%-60s %12s %12s %8s\n", "expression", "expr ns/obj", "C++ ns/obj", "ratio");
  for (auto const& c : cuts) {
    StringCutObjectSelector<pat::TriggerObjectStandAlone> const select(c.text);
    double const native = nsPerObject(objects, c.native, kept);
    double const expr = nsPerObject(objects, select, kept);
    std::printf("%-60s %12.1f %12.1f %8.2f\n", c.text, expr, native, expr / native);
  }
  std::printf("(kept %zu)\n\n", kept);
}

class NullAnalyzer : public edm::global::EDAnalyzer<> {
public:
  explicit NullAnalyzer(edm::ParameterSet const&) {}
  void analyze(edm::StreamID, edm::Event const&, edm::EventSetup const&) const override {}
};

double eventsPerSecond(char const* source, std::uint64_t events) {
  edm::JobDescription job;
  job.processName = "BENCH";
  job.source = {"source", source, "Source", {}};
  job.source.parameters.addUntrackedParameter<std::uint64_t>("numberOfEvents", events);
  job.modules.push_back({"null", "NullAnalyzer", "EDAnalyzer", {}});
  job.paths.push_back({"p", {{"null"}}});
  edm::EventProcessor processor(job);
  auto const start = Clock::now();
  auto const summary = processor.run();
  std::chrono::duration<double> const elapsed = Clock::now() - start;
  return double(summary.eventsRead) / elapsed.count();
}

void benchSyntheticSource() {
  std::uint64_t const events = 5000;
  double const empty = eventsPerSecond("EmptySource", events);
  double const synthetic = eventsPerSecond("SyntheticSource", events);
  std::printf("%-20s %14s\n", "source", "events/s");
  std::printf("%-20s %14.0f\n", "EmptySource", empty);
  std::printf("%-20s %14.0f   (%.1f%% of the empty source's rate)\n", "SyntheticSource", synthetic,
              100 * synthetic / empty);
}

}  // namespace

DEFINE_FWK_MODULE(NullAnalyzer);

int main() {
  benchExpressions();
  benchSyntheticSource();
}
