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
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      // Also under the registered name alone: options such as
      // MeasureProcessCPUTime() append "/process_time" to the full one.
      seconds_[run.benchmark_name()] = seconds;
      seconds_.emplace(run.run_name.function_name, seconds);
    }
  }

  std::optional<double> sum(const std::vector<std::string>& names) const {
    double total = 0;
    for (const std::string& name : names) {
      const auto found = seconds_.find(name);
      if (found == seconds_.end()) return std::nullopt;
      total += found->second;
    }
    return total;
  }

private:
  std::map<std::string, double> seconds_;
};

}  // namespace

void runWithRatios(const std::vector<Ratio>& ratios) {
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios of CPU time per iteration:\n");
  for (const Ratio& ratio : ratios) {
    const auto measured = reporter.sum(ratio.measured);
    const auto baseline = reporter.sum(ratio.baseline);
    if (measured && baseline && *baseline > 0) std::printf("  %-60s %8.3f\n", ratio.label.c_str(), *measured / *baseline);
  }
}

}  // namespace pellix::bench
