// Scanning an EFT histogram's coefficient space: TH1EFT::EvalPoints (values
// and errors of every bin at many points, as BLAS matrix products) against
// the per-point calls it replaces, GetBinContent(bin, point) and the fit's
// evalPointError(point) for every bin, on the analysis size: 16 Wilson
// coefficients (153 terms, 11781 error terms) in 100 bins.
//
// The per-point calls are timed on the first `baseline` points and scaled
// to all of them; the speed-up is per point, both measured in this run. The
// batched call's wall time (what a user waits; OpenBLAS runs on one thread
// unless PELLIX_BLAS_THREADS says otherwise) is the best of `repeats`, its
// CPU time printed beside it. On a shared machine the figures are indicative.
// Also checks that both agree (values 1e-12, errors 1e-9 relative).
//
//   bench_eft_scan [points=10000] [baseline=1000] [repeats=3]
#include "Morvane/EFTHelperUtilities/interface/BlasThreads.h"
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "benchutil/CpuTime.h"
#include "fixtures/EftEventFits.h"

#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBins = 100;
constexpr int kCoefficients = 16;

struct Timing {
  double wall = std::numeric_limits<double>::infinity();
  double cpu = 0.;
};

template <class Call>
Timing bestOf(int repeats, Call call) {
  Timing best;
  for (int i = 0; i < repeats; ++i) {
    auto const start = std::chrono::steady_clock::now();
    double const cpuStart = pellix::bench::cpuSeconds();
    call();
    double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (wall < best.wall) best = {wall, pellix::bench::cpuSeconds() - cpuStart};
  }
  return best;
}

double relativeDifference(double a, double b) {
  return a == b ? 0. : std::abs(a - b) / std::max(std::abs(a), std::abs(b));
}

std::size_t argument(int argc, char** argv, int i, std::size_t fallback) {
  return argc > i ? static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t const pointCount = std::max<std::size_t>(1, argument(argc, argv, 1, 10000));
  std::size_t const baselineCount = std::clamp<std::size_t>(argument(argc, argv, 2, 1000), 1, pointCount);
  int const repeats = static_cast<int>(std::max<std::size_t>(1, argument(argc, argv, 3, 3)));

  std::vector<std::string> names;
  for (int i = 1; i <= kCoefficients; ++i) names.push_back("c" + std::to_string(i));
  const QuadraticFitBuilder builder(names);
  pellix::fixtures::RandomEventFits fits(names);
  TH1::AddDirectory(false);
  TH1EFT h("h", "scan", kBins, 0., kBins);
  for (int bin = 0; bin < kBins; ++bin)
    for (int event = 0; event < 3; ++event) h.Fill(bin + 0.5, 1., fits.next());
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> uniform(-1., 1.);
  WCPointSet points(pointCount);
  for (auto const& name : names) {
    std::vector<double> values(pointCount);
    for (double& v : values) v = uniform(rng);
    points.setStrengths(name, values);
  }
  auto const& blas = pellix::eft::blasThreads();
  std::printf(
      "EFT scan: %zu points, %d bins, %zu coefficients, %zu terms, %zu error terms, OpenBLAS on %d thread%s "
      "(%s)\n",
      pointCount, kBins, names.size(), builder.termCount(), builder.errorTermCount(), openblas_get_num_threads(),
      openblas_get_num_threads() == 1 ? "" : "s", blas.source.c_str());

  std::vector<double> values(pointCount * kBins), errors(values.size());
  Timing const batched = bestOf(repeats, [&] { h.EvalPoints(points, values, errors); });

  std::vector<double> oneValues(baselineCount * kBins), oneErrors(oneValues.size());
  Timing const perPoint = bestOf(1, [&] {
    for (std::size_t p = 0; p < baselineCount; ++p) {
      WCPoint const point = points.point(p);
      for (int bin = 1; bin <= kBins; ++bin) {
        oneValues[p * kBins + bin - 1] = h.GetBinContent(bin, point);
        oneErrors[p * kBins + bin - 1] = h.binFits[static_cast<std::size_t>(bin - 1)].evalPointError(&point);
      }
    }
  });

  double worstValue = 0., worstError = 0.;
  for (std::size_t i = 0; i < oneValues.size(); ++i) {
    worstValue = std::max(worstValue, relativeDifference(values[i], oneValues[i]));
    worstError = std::max(worstError, relativeDifference(errors[i], oneErrors[i]));
  }
  double const scale = static_cast<double>(pointCount) / static_cast<double>(baselineCount);
  std::printf(
      "EvalPoints, values and errors: %.3f s wall (best of %d), %.3f s CPU on all threads  "
      "(target < 1 s wall at 10^4 points)\n",
      batched.wall, repeats, batched.cpu);
  std::printf("per-point calls: %.3f s wall, %.3f s CPU for %zu points; scaled to %zu points %.2f s wall\n",
              perPoint.wall, perPoint.cpu, baselineCount, pointCount, perPoint.wall * scale);
  // The CPU-time ratio is the one a busy machine disturbs least, and credits
  // EvalPoints nothing for running on several cores.
  std::printf("speed-up of EvalPoints over per-point calls: %.1f in wall time, %.1f in CPU time  (target >= 20)\n",
              perPoint.wall * scale / batched.wall, perPoint.cpu * scale / batched.cpu);
  std::printf("largest relative difference: values %.1e (limit 1e-12), errors %.1e (limit 1e-9)\n", worstValue,
              worstError);
  return worstValue <= 1e-12 && worstError <= 1e-9 ? 0 : 1;
}
