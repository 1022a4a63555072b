#include "benchutil/BaselineRatios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>

namespace pellix::bench {

namespace {

// The console table as usual, keeping each benchmark's CPU seconds per
// iteration for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      double const seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      // Also under the registered name alone: options such as
      // MeasureProcessCPUTime() append "/process_time" to the full one.
      seconds_[run.benchmark_name()] = seconds;
      seconds_.emplace(run.run_name.function_name, seconds);
    }
  }

  std::optional<double> sum(std::vector<std::string> const& names) const {
    double total = 0;
    for (std::string const& name : names) {
      auto const found = seconds_.find(name);
      if (found == seconds_.end()) return std::nullopt;
      total += found->second;
    }
    return total;
  }

private:
  std::map<std::string, double> seconds_;
};

}  // namespace

void runWithRatios(std::vector<Ratio> const& ratios) {
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios of CPU time per iteration:\n");
  for (Ratio const& ratio : ratios) {
    auto const measured = reporter.sum(ratio.measured);
    auto const baseline = reporter.sum(ratio.baseline);
    if (measured && baseline && *baseline > 0)
      std::printf("  %-60s %8.3f\n", ratio.label.c_str(), *measured / *baseline);
  }
}

}  // namespace pellix::bench
