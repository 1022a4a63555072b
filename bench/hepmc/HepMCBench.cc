// examples/hepmc_job.py (HepMCSource -> the particle table with its mother
// rows and status bits, the missing momentum, dressed lepton and visible tau
// tables, the FastJet generator jets of R = 0.4 and 0.8, their tau flags and
// tables, the weight table -> PellixOutputModule) over the real generator events of the shared fixtures,
// repeated to `events` events. An output file holds one set of weight
// columns, so the events run as one job per kind of weights, each with its
// share of the events (as many as its files hold among all the fixtures'
// events). Each step's cost comes from running the job cut short: the
// source alone (reading: parsing and conversion), then with the jet
// producers (clustering), then with the generator-truth tables (truth:
// GenPart with its links and bits, GenMET, GenDressedLepton, GenVisTau),
// then with every producer (tables), then whole (writing: the output
// module, closing the file included). Times are the
// process's CPU time, as the machine may be shared, each the best of
// `repeats` runs on one thread; the job summary's wall-clock times of the
// last whole run are shown beside them. Prints us/event and checks the
// target: reading + clustering + truth < writing / 2.
//
//   bench_hepmc [events=20000] [repeats=2]
#include "benchutil/FastestRun.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/PluginFactory.h"
#include "framework/interface/Service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using pellix::bench::fastestRun;
using pellix::bench::JobRun;

struct Group {
  char const* name;
  std::vector<char const*> files;
};

// The producers of the generator-truth tables.
std::vector<std::string> const kTruthTables = {"genParticleTable", "genMETTable", "genDressedLeptonTable",
                                               "genVisTauTable"};

// Fixtures whose events name their weights alike share a job.
std::vector<Group> const kGroups = {
    {"pp, hadron level, 146 weights", {"pp-6ev-146weights.hepmc2"}},
    {"gg hadron level, pp parton level", {"gg-9ev-v2.06.hepmc2", "pp-10ev-v3.03.hepmc3"}},
    {"e+e- at the Z pole", {"pythia-ee-Z-100ev.hepmc3", "pythia-ee-Z-1000ev.hepmc2"}},
};

fs::path fixtureDir() {
  char const* env = std::getenv("PELLIX_SHARED_DIR");
  return fs::path(env ? env : PELLIX_SHARED_DIR) / "fixtures" / "hepmc";
}

long countEvents(fs::path const& file) {
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);) n += line.starts_with("E ") ? 1 : 0;
  return n;
}

// The job with only the modules labelled `kept`, in one path, and no output.
edm::JobDescription cutDown(edm::JobDescription job, std::vector<std::string> const& kept) {
  std::erase_if(job.modules, [&](auto const& m) { return std::find(kept.begin(), kept.end(), m.label) == kept.end(); });
  job.paths = {{"p", {}}};
  for (auto const& m : job.modules) job.paths.front().entries.push_back({m.label});
  if (job.modules.empty()) job.paths.clear();
  job.outputModules.clear();
  job.endPaths.clear();
  return job;
}

struct Times {
  long events = 0;
  double reading = 0, clustering = 0, truth = 0, tables = 0, writing = 0;
  // The job summary's wall-clock times of the whole job.
  double wallReading = 0, wallClustering = 0, wallWriting = 0;
  Times& operator+=(Times const& o) {
    events += o.events, reading += o.reading, clustering += o.clustering, truth += o.truth, tables += o.tables;
    writing += o.writing;
    wallReading += o.wallReading, wallClustering += o.wallClustering, wallWriting += o.wallWriting;
    return *this;
  }
};

void print(char const* name, Times const& t) {
  auto const us = [&](double s) { return 1e6 * s / static_cast<double>(t.events); };
  std::printf("  %-34s %6ld %10.1f %10.1f %10.1f %10.1f %10.1f     %10.1f %10.1f %10.1f\n", name, t.events,
              us(t.reading), us(t.clustering), us(t.truth), us(t.tables), us(t.writing), us(t.wallReading),
              us(t.wallClustering), us(t.wallWriting));
}

}  // namespace

int main(int argc, char** argv) {
  long const events = argc > 1 ? std::atol(argv[1]) : 20000;
  int const repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  fs::path const fixtures = fixtureDir();
  if (!fs::is_directory(fixtures)) {
    std::fprintf(stderr, "bench_hepmc: no fixtures in %s (set PELLIX_SHARED_DIR)\n", fixtures.c_str());
    return 1;
  }
  fs::path const dir = fs::temp_directory_path() / ("pellix-bench-hepmc-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path const libDir = fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib";
  auto report = std::make_shared<edm::JobReport>();
  edm::ServiceRegistry::Install<edm::JobReport> install(report);

  std::vector<long> groupEvents;
  long fixtureEvents = 0;
  for (auto const& g : kGroups) {
    long n = 0;
    for (char const* f : g.files) n += countEvents(fixtures / f);
    groupEvents.push_back(n);
    fixtureEvents += n;
  }

  std::printf("HepMC job over %ld events, the %ld fixture events repeated; one thread, CPU time, best of %d\n", events,
              fixtureEvents, repeats);
  std::printf("  %-34s %6s %10s %10s %10s %10s %10s     %32s\n", "", "", "", "", "", "", "", "job summary, wall clock");
  std::printf("  %-34s %6s %10s %10s %10s %10s %10s     %10s %10s %10s   [us/event]\n", "sample", "events", "reading",
              "clustering", "truth", "tables", "writing", "reading", "clustering", "writing");
  Times all;
  long assigned = 0;
  for (std::size_t i = 0; i < kGroups.size(); ++i) {
    long const share = i + 1 == kGroups.size() ? events - assigned : events * groupEvents[i] / fixtureEvents;
    assigned += share;
    std::vector<std::string> files;
    for (long n = 0; n < share; n += groupEvents[i])
      for (char const* f : kGroups[i].files) files.push_back((fixtures / f).string());

    edm::LoadJobOptions load;
    load.jobArguments = {files.front(), (dir / "events.root").string()};
    edm::JobDescription whole = edm::loadJob(fs::path(PELLIX_SOURCE_DIR) / "examples/hepmc_job.py", load);
    edmplugin::loadJobLibraries(whole.pluginLibraries, whole.file.string(), libDir.string());
    whole.source.parameters.addUntrackedParameter("fileNames", files);
    std::vector<std::string> producers;
    for (auto const& m : whole.modules) producers.push_back(m.label);

    double const source = fastestRun(repeats, cutDown(whole, {}), share).cpu;
    std::vector<std::string> const jets = {"genJets", "genJetsAK8"};
    std::vector<std::string> withTruth = jets;
    withTruth.insert(withTruth.end(), kTruthTables.begin(), kTruthTables.end());
    double const clustered = fastestRun(repeats, cutDown(whole, jets), share).cpu;
    double const truth = fastestRun(repeats, cutDown(whole, withTruth), share).cpu;
    double const produced = fastestRun(repeats, cutDown(whole, producers), share).cpu;
    JobRun const full = fastestRun(repeats, whole, share);
    Times t;
    t.events = share;
    t.reading = source;
    t.clustering = std::max(0.0, clustered - source);
    t.truth = std::max(0.0, truth - clustered);
    t.tables = std::max(0.0, produced - truth);
    t.writing = std::max(0.0, full.cpu - produced);
    t.wallReading = full.summary.source.seconds;
    for (auto const& m : full.summary.modules)
      if (std::find(jets.begin(), jets.end(), m.label) != jets.end()) t.wallClustering += m.seconds;
    t.wallWriting = full.summary.outputs.front().seconds;
    print(kGroups[i].name, t);
    all += t;
  }
  print("all", all);
  double const ratio = (all.reading + all.clustering + all.truth) / all.writing;
  std::printf("  (reading + clustering + truth) / writing  %.2f   (target < 0.5: %s)\n", ratio,
              ratio < 0.5 ? "met" : "missed");
  fs::remove_all(dir);
  return 0;
}
