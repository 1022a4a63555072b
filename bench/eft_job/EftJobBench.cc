// examples/eft_job.py against examples/lhe_job.py on one reweighted Les
// Houches file: the VBF sample of the shared fixtures (21 EFT points per
// event) with its events repeated to `events`. The EFT job adds the fit of
// every event and its table, and the EFT histograms; the target is that it runs at no less than 0.7
// times the events per second of the plain LHE job. Times are the process's
// CPU time, as the machine may be shared, each the best of `repeats` runs on
// one thread. Also prints the fit's own cost per event: the producer's share
// of the job summary, and the fit alone (ReweightingFit) over the events;
// and the histogramming module's share of the job summary.
//
//   bench_eft_job [events=10000] [repeats=3]
#include "benchutil/CpuTime.h"
#include "benchutil/FastestRun.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"
#include "physics/interface/LHEReader.h"
#include "physics/interface/ReweightingFit.h"
#include "physics/interface/ReweightingPoints.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using pellix::bench::cpuSeconds;
using pellix::bench::fastestRun;
using pellix::bench::JobRun;

fs::path fixture() {
  char const* env = std::getenv("PELLIX_SHARED_DIR");
  return fs::path(env ? env : PELLIX_SHARED_DIR) / "fixtures/lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz";
}

std::string gunzip(fs::path const& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string text;
  char buffer[1 << 16];
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  gzclose(in);
  return text;
}

// The fixture's header, then its events again and again up to `events`.
void writeRepeated(fs::path const& fixturePath, fs::path const& out, long events) {
  std::string const text = gunzip(fixturePath);
  std::size_t const first = text.find("<event>");
  std::size_t const end = text.rfind("</LesHouchesEvents>");
  if (first == std::string::npos || end == std::string::npos) throw std::runtime_error("no events in the fixture");
  std::vector<std::string_view> blocks;
  for (std::size_t at = first; at < end;) {
    std::size_t const close = text.find("</event>", at) + 9;  // with its newline
    blocks.push_back(std::string_view(text).substr(at, close - at));
    at = text.find("<event>", close);
    if (at == std::string::npos) break;
  }
  std::ofstream file(out, std::ios::binary);
  file << std::string_view(text).substr(0, first);
  for (long i = 0; i < events; ++i) file << blocks[static_cast<std::size_t>(i) % blocks.size()];
  file << "</LesHouchesEvents>\n";
}

// The fit alone: ReweightingFit::fit over every event of the file, in µs per event.
double fitMicroseconds(fs::path const& lhe, int repeats) {
  std::vector<LHEEventProduct> events;
  lhef::LHEReader reader(lhe.string());
  while (auto e = reader.next()) events.push_back(std::move(*e));
  lhef::Header const& header = events.front().header();
  lhef::WeightGroup const& group = *header.weights.group("mg_reweighting");
  std::vector<lhef::WeightDeclaration> points;
  for (std::size_t p : group.weights) points.push_back(header.weights.weights()[p]);
  pellix::eft::ReweightingFit const fit(pellix::eft::ReweightingPoints(header.parameterCard, points, {}, "bench"),
                                        "bench");
  double best = std::numeric_limits<double>::infinity();
  std::vector<double> weights;
  for (int r = 0; r < repeats; ++r) {
    double const start = cpuSeconds();
    for (LHEEventProduct const& event : events) {
      weights.clear();
      for (std::size_t p : group.weights) weights.push_back(event.weights()[p]);
      WCFit const fitted = fit.fit(weights, event.originalXWGTUP());
      benchmark::DoNotOptimize(fitted);
    }
    best = std::min(best, cpuSeconds() - start);
  }
  return 1e6 * best / static_cast<double>(events.size());
}

}  // namespace

int main(int argc, char** argv) {
  long const events = argc > 1 ? std::atol(argv[1]) : 10000;
  int const repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (!fs::exists(fixture())) {
    std::fprintf(stderr, "bench_eft_job: no fixture %s (set PELLIX_SHARED_DIR)\n", fixture().c_str());
    return 1;
  }
  fs::path const dir = fs::temp_directory_path() / ("pellix-bench-eft-job-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path const lhe = dir / "vbf.lhe";
  writeRepeated(fixture(), lhe, events);

  auto report = std::make_shared<edm::JobReport>();
  edm::ServiceRegistry::Install<edm::JobReport> install(report);
  auto const load = [&](char const* job) {
    edm::LoadJobOptions options;
    options.jobArguments = {lhe.string(), (dir / (std::string(job) + ".root")).string()};
    return edm::loadJob(fs::path(PELLIX_SOURCE_DIR) / "examples" / (std::string(job) + ".py"), options);
  };
  JobRun const plain = fastestRun(repeats, load("lhe_job"), events);
  JobRun const eft = fastestRun(repeats, load("eft_job"), events);
  double producer = 0, histograms = 0;
  for (auto const& m : eft.summary.modules) {
    if (m.label == "eftFitTable") producer = m.seconds;
    if (m.label == "eft") histograms = m.seconds;
  }

  auto const rate = [&](double seconds) { return static_cast<double>(events) / seconds; };
  double const ratio = rate(eft.cpu) / rate(plain.cpu);
  std::printf(
      "eft_job against lhe_job over %ld events (the VBF fixture's repeated), one thread, CPU time, best of %d\n",
      events, repeats);
  std::printf("  lhe_job  %8.3f s  %8.0f events/s  %7.1f us/event\n", plain.cpu, rate(plain.cpu),
              1e6 * plain.cpu / static_cast<double>(events));
  std::printf("  eft_job  %8.3f s  %8.0f events/s  %7.1f us/event\n", eft.cpu, rate(eft.cpu),
              1e6 * eft.cpu / static_cast<double>(events));
  std::printf("  EFTFitProducer (job summary, wall)  %.2f us/event;  the fit alone  %.2f us/event\n",
              1e6 * producer / static_cast<double>(events), fitMicroseconds(lhe, repeats));
  std::printf(
      "  EFT histograms (module eft, job summary, wall)  %.2f us/event, without the output module applying "
      "its fills (bench_histograms times both)\n",
      1e6 * histograms / static_cast<double>(events));
  std::printf("  eft_job / lhe_job events/s  %.2f   (target >= 0.7: %s)\n", ratio, ratio >= 0.7 ? "met" : "missed");
  fs::remove_all(dir);
  return 0;
}
