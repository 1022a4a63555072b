// The cost of filling histograms inside a job: the LHE job over the VBF
// Higgs fixture (repeated to `copies` files), with each event's EFT fit
// (EFTFitProducer: five coefficients, 21 terms), with and without the three
// EFT histograms of examples/eft_histograms.py, as examples/eft_job.py runs
// them. The histograms' cost is what they add to the job with the fit: the
// module's fills and the output module applying them. Times are the
// process's CPU time, the best of `repeats` runs on one thread, the jobs
// taking turns; printed per event and as a share of the plain LHE job
// (target: under 20%).
//
//   bench_histograms [copies=50] [repeats=5]
#include "benchutil/CpuTime.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using pellix::bench::cpuSeconds;

fs::path sharedDir() {
  char const* env = std::getenv("PELLIX_SHARED_DIR");
  return env ? fs::path(env) : fs::path(PELLIX_SHARED_DIR);
}

// CPU time of one run of the job on one thread.
double timed(edm::JobDescription const& job) {
  edm::ProcessOptions options;
  options.threads = 1;
  double const start = cpuSeconds();
  edm::EventProcessor(job, options).run();
  return cpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int const copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  int const repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::path const fixture = sharedDir() / "fixtures/lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz";
  if (!fs::exists(fixture)) {
    std::fprintf(stderr, "bench_histograms: %s not found (set PELLIX_SHARED_DIR)\n", fixture.c_str());
    return 1;
  }
  fs::path const dir = fs::temp_directory_path() / ("pellix-bench-histograms-" + std::to_string(getpid()));
  fs::create_directories(dir);

  auto report = std::make_shared<edm::JobReport>();
  edm::ServiceRegistry::Install<edm::JobReport> install(report);
  auto job = [&](std::string const& step) {
    edm::LoadJobOptions options;
    options.jobArguments = {(dir / (step + ".root")).string(), step};
    for (int i = 0; i < copies; ++i) options.jobArguments.push_back(fixture.string());
    return edm::loadJob(fs::path(PELLIX_SOURCE_DIR) / "bench/histograms/histogram_bench_job.py", options);
  };
  // The three jobs take turns, so that a change in the machine's load
  // reaches all of them; each keeps its best time.
  std::vector<edm::JobDescription> const jobs = {job("tables"), job("fit"), job("histograms")};
  std::vector<double> best(jobs.size(), std::numeric_limits<double>::infinity());
  for (int r = 0; r < repeats; ++r)
    for (std::size_t j = 0; j < jobs.size(); ++j) best[j] = std::min(best[j], timed(jobs[j]));
  double const tables = best[0], fit = best[1], histograms = best[2];

  double const events = 400.0 * copies;
  auto const perEvent = [&](double s) { return 1e6 * s / events; };
  double const fitCost = std::max(0.0, fit - tables), histogramCost = std::max(0.0, histograms - fit);
  std::printf("LHE job over %.0f VBF Higgs events, CPU time, best of %d\n", events, repeats);
  std::printf("  LHE job               %8.3f s  %6.2f us/event\n", tables, perEvent(tables));
  std::printf("  + EFT fit             %8.3f s  %6.2f us/event\n", fitCost, perEvent(fitCost));
  std::printf("  + 3 EFT histograms    %8.3f s  %6.2f us/event  %5.1f %% of the LHE job (target < 20 %%)\n",
              histogramCost, perEvent(histogramCost), 100 * histogramCost / tables);
  fs::remove_all(dir);
  return 0;
}
