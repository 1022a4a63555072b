// Speed and memory of the EFT histograms at the size of a real analysis:
// 16 Wilson coefficients plus "sm", so 153 quadratic terms and 11781 error
// terms per fit, in a 100-bin TH1EFT.
//
// Every figure is a ratio against a baseline measured in the same run (the
// timings as Google Benchmark runs):
// - evaluation (evalPoint, evalPointError, GetBinContent over all bins)
//   against the sums written out term by term with every factor name looked
//   up in the point's hash map (results must agree to the last bit);
// - Fill against adding the same number of doubles and floats in a bare loop;
// - bytes per bin fit against the lists an unshared fit would hold.
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "benchutil/BaselineRatios.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

// --- heap accounting --------------------------------------------------------
namespace {
std::atomic<long long> liveBytes{0};
}

void* operator new(std::size_t size) {
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = size;
  liveBytes += static_cast<long long>(size);
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  liveBytes -= static_cast<long long>(*block);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// --- baselines: the sums as written out, one hash lookup per factor ---------
double factorByLookup(WCFit const& fit, WCPoint const& point, int index) {
  std::string const& name = fit.names()[static_cast<std::size_t>(index)];
  if (name == fit.smName()) return 1.;
  auto const& strengths = point.strengths();
  auto const it = strengths.find(name);
  return it == strengths.end() ? 0. : it->second;
}

double baselineValue(WCFit const& fit, WCPoint const& point) {
  double sum = 0.;
  for (std::size_t k = 0; k < fit.size(); ++k) {
    double const c = fit.coefficients()[k];
    auto const& p = fit.pairs()[k];
    sum += c * factorByLookup(fit, point, p.first) * factorByLookup(fit, point, p.second);
  }
  return sum;
}

double baselineError(WCFit const& fit, WCPoint const& point) {
  double sum = 0.;
  for (std::size_t m = 0; m < fit.errorPairs().size(); ++m) {
    double const e = static_cast<double>(fit.errorCoefficients()[m]);
    auto const& a = fit.pairs()[static_cast<std::size_t>(fit.errorPairs()[m].first)];
    auto const& b = fit.pairs()[static_cast<std::size_t>(fit.errorPairs()[m].second)];
    double const ta = factorByLookup(fit, point, a.first) * factorByLookup(fit, point, a.second);
    double const tb = factorByLookup(fit, point, b.first) * factorByLookup(fit, point, b.second);
    sum += e * ta * tb;
  }
  return std::sqrt(sum);
}

double baselineContent(const TH1EFT& h, int bin, WCPoint const& point) {
  WCFit const& fit = h.binFits[static_cast<std::size_t>(bin - 1)];
  double const content = h.GetBinContent(bin);
  if (fit.names().size() < 2) return content;
  double const value = baselineValue(fit, point);
  return content == 0 ? 0. : value;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Registers `body` as a benchmark whose every iteration is one call.
template <class Body>
void registerCalls(char const* name, Body body) {
  benchmark::RegisterBenchmark(name, [body](benchmark::State& state) {
    for (auto _ : state) body();
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::vector<std::string> coefficients;
  for (int i = 1; i <= 16; ++i) coefficients.push_back("c" + std::to_string(i));
  const QuadraticFitBuilder builder(coefficients);
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> uniform(-1., 1.);
  auto randomFit = [&] {
    std::vector<double> c(builder.termCount());
    for (double& x : c) x = uniform(rng);
    return builder.eventFit(c);
  };
  WCPoint point;
  for (auto const& name : coefficients) point.setStrength(name, uniform(rng));

  std::printf("EFT fits: %zu coefficients, %zu terms, %zu error terms\n\n", coefficients.size(), builder.termCount(),
              builder.errorTermCount());

  TH1::AddDirectory(false);
  long long const before = liveBytes.load();
  TH1EFT h("h", "bench", 100, 0., 100.);
  const WCFit event = randomFit();
  for (int bin = 0; bin < 100; ++bin) {
    h.Fill(bin + 0.5, 1., randomFit());
    h.Fill(bin + 0.5, 1., event);
  }
  double const bytesPerFit = static_cast<double>(liveBytes.load() - before) / 100.;

  WCFit const& fit = h.binFits[7];
  bool identical = sameBits(fit.evalPoint(&point), baselineValue(fit, point)) &&
                   sameBits(fit.evalPointError(&point), baselineError(fit, point));
  for (int bin = 1; bin <= 100; ++bin)
    identical &= sameBits(h.GetBinContent(bin, point), baselineContent(h, bin, point));

  double const unshared = static_cast<double>(
      sizeof(WCFit) + fit.names().size() * sizeof(std::string) + fit.pairs().size() * sizeof(WCFit::IndexPair) +
      fit.coefficients().size() * sizeof(double) + fit.errorPairs().size() * sizeof(WCFit::IndexPair) +
      fit.errorCoefficients().size() * sizeof(float));
  std::printf("bytes per bin fit: %.0f, unshared lists: %.0f, ratio %.2f (term layout shared by all bins)\n",
              bytesPerFit, unshared, unshared / bytesPerFit);
  std::printf("results identical to the baseline to the last bit: %s\n\n", identical ? "yes" : "NO");

  // Fill: one fit added into a bin, against the bare additions it implies.
  long fills = 0;
  registerCalls("Fill", [&] { h.Fill(static_cast<double>(fills++ % 100) + 0.5, 1., event); });
  std::vector<double> sumCoefficients(builder.termCount());
  std::vector<float> sumErrors(builder.errorTermCount());
  registerCalls("bare additions", [&] {
    const double* c = event.coefficients().data();
    const float* e = event.errorCoefficients().data();
    for (std::size_t k = 0; k < sumCoefficients.size(); ++k) sumCoefficients[k] += c[k];
    for (std::size_t m = 0; m < sumErrors.size(); ++m) sumErrors[m] += e[m];
    benchmark::DoNotOptimize(sumErrors.data());
  });
  registerCalls("evalPoint", [&] { benchmark::DoNotOptimize(fit.evalPoint(&point)); });
  registerCalls("evalPoint by lookup", [&] { benchmark::DoNotOptimize(baselineValue(fit, point)); });
  registerCalls("evalPointError", [&] { benchmark::DoNotOptimize(fit.evalPointError(&point)); });
  registerCalls("evalPointError by lookup", [&] { benchmark::DoNotOptimize(baselineError(fit, point)); });
  registerCalls("GetBinContent, 100 bins", [&] {
    double sum = 0.;
    for (int bin = 1; bin <= 100; ++bin) sum += h.GetBinContent(bin, point);
    benchmark::DoNotOptimize(sum);
  });
  registerCalls("GetBinContent by lookup, 100 bins", [&] {
    double sum = 0.;
    for (int bin = 1; bin <= 100; ++bin) sum += baselineContent(h, bin, point);
    benchmark::DoNotOptimize(sum);
  });
  pellix::bench::runWithRatios({
      {"Fill / bare additions (target <= 2)", {"Fill"}, {"bare additions"}},
      {"evalPoint speed-up over lookups (target >= 10)", {"evalPoint by lookup"}, {"evalPoint"}},
      {"evalPointError speed-up over lookups (target >= 10)", {"evalPointError by lookup"}, {"evalPointError"}},
      {"GetBinContent speed-up over lookups (target >= 10)",
       {"GetBinContent by lookup, 100 bins"},
       {"GetBinContent, 100 bins"}},
  });
  return identical ? 0 : 1;
}
