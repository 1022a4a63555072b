#pragma once
// Google Benchmark runs whose figures are read as ratios to baselines timed
// in the same run, since the machine's speed varies from run to run:
//
//   benchmark::Initialize(&argc, argv);
//   benchmark::RegisterBenchmark("expression", ...);
//   benchmark::RegisterBenchmark("C++", ...);
//   return pellix::bench::runWithRatios({{"expression / C++ (target <= 3)", {"expression"}, {"C++"}}});

#include <string>
#include <vector>

namespace pellix::bench {

// CPU time per iteration of the `measured` benchmarks (summed) over that of
// the `baseline` ones, printed under `label`.
struct Ratio {
  std::string label;
  std::vector<std::string> measured;
  std::vector<std::string> baseline;
};

// Runs the registered benchmarks (as chosen by the --benchmark_* options
// benchmark::Initialize took), then prints each ratio whose benchmarks all
// ran.
void runWithRatios(std::vector<Ratio> const& ratios);

}  // namespace pellix::bench
