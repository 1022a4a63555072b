// Cost of each producer of a job (default: examples/full_job.py) per event,
// on synthetic events of realistic size (about 50 vertices, 20 secondary
// vertices, 8 muons, 30 jets of about 20 constituents, some 100 trigger
// objects), against what writing the tables it feeds costs the output
// module: the tables it puts itself, or, for a module that puts none (value
// maps, collections), those of the modules configured to read its products.
// The writing cost is the output module's time with those tables kept minus
// its time without them, both measured by this program; both runs keep the
// objects' own tables (CandidateTableProducer, not extensions), which the
// modules extend. Each figure is the best of a few repetitions, since the
// machine may be shared.
//
//   bench_modules [job.py] [events=400] [repetitions=3]
#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/PluginFactory.h"
#include "framework/interface/Service.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Best seconds per event of a producer, and of the output module keeping its tables.
struct Timing {
  double modulePerEvent = std::numeric_limits<double>::max();
  double writerPerEvent = std::numeric_limits<double>::max();
};

// Realistic sizes where the job runs on the synthetic source.
void useRealisticEvents(edm::ModuleDescription& source, long events) {
  auto& p = source.parameters;
  p.addUntrackedParameter<std::uint64_t>("numberOfEvents", static_cast<std::uint64_t>(events));
  if (source.type != "SyntheticSource") return;
  p.addUntrackedParameter<int>("maxVertices", 100);
  p.addUntrackedParameter<int>("maxSecondaryVertices", 40);
  p.addUntrackedParameter<int>("maxMuons", 16);
  p.addUntrackedParameter<int>("maxElectrons", 4);
  p.addUntrackedParameter<int>("maxPhotons", 4);
  p.addUntrackedParameter<int>("maxJets", 60);
  p.addUntrackedParameter<int>("maxTaus", 3);
}

// True when some input tag of the set (at any depth) names `label`.
bool readsFrom(edm::ParameterSet const& p, std::string const& label) {
  for (auto const& name : p.getParameterNamesForType<edm::InputTag>())
    if (p.getParameter<edm::InputTag>(name).label() == label) return true;
  for (auto const& name : p.getParameterNamesForType<std::vector<edm::InputTag>>())
    for (auto const& tag : p.getParameter<std::vector<edm::InputTag>>(name))
      if (tag.label() == label) return true;
  for (auto const& name : p.getParameterNamesForType<edm::ParameterSet>())
    if (readsFrom(p.getParameter<edm::ParameterSet>(name), label)) return true;
  for (auto const& name : p.getParameterNamesForType<std::vector<edm::ParameterSet>>())
    for (auto const& nested : p.getParameter<std::vector<edm::ParameterSet>>(name))
      if (readsFrom(nested, label)) return true;
  return false;
}

// Runs the job keeping only `kept` module labels' products in the output;
// returns per-event seconds of every module, by label, and of the output module.
std::map<std::string, double> runKeeping(edm::JobDescription job, std::vector<std::string> const& kept,
                                         double& writer) {
  std::vector<std::string> commands{"drop *"};
  for (auto const& label : kept) commands.push_back("keep pellixFlatTable_" + label + "_*_*");
  auto& out = job.outputModules.front().parameters;
  out.addUntrackedParameter<std::vector<std::string>>("outputCommands", commands);
  edm::ProcessSummary const s = edm::EventProcessor(job).run();
  std::map<std::string, double> perEvent;
  double const events = static_cast<double>(std::max<std::uint64_t>(s.eventsRead, 1));
  for (auto const& m : s.modules) perEvent[m.label] = m.seconds / events;
  writer = s.outputs.front().seconds / events;
  return perEvent;
}

}  // namespace

int run(int argc, char** argv) {
  fs::path const jobFile = argc > 1 ? fs::path(argv[1]) : fs::path(PELLIX_SOURCE_DIR) / "examples/full_job.py";
  long const events = argc > 2 ? std::atol(argv[2]) : 400;
  int const repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  fs::path const libDir = fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib";

  auto report = std::make_shared<edm::JobReport>();  // the output module reports its file to it
  edm::ServiceRegistry::Install<edm::JobReport> installed(report);
  edm::JobDescription job = edm::loadJob(jobFile);
  edmplugin::loadJobLibraries(job.pluginLibraries, job.file.string(), libDir.string());
  if (job.outputModules.empty()) {
    std::fprintf(stderr, "bench_modules: %s has no output module\n", jobFile.c_str());
    return 1;
  }
  useRealisticEvents(job.source, events);
  job.options.numberOfThreads = 1;
  job.options.maxEvents = -1;
  fs::path const file = fs::temp_directory_path() / "pellix-bench-modules.root";
  job.outputModules.front().parameters.addUntrackedParameter<std::string>("fileName", file.string());

  // The objects' own tables are kept in every run; the other producers are measured.
  std::vector<std::string> objectTables, producers;
  for (auto const& m : job.modules) {
    if (m.kind != "EDProducer") continue;
    bool const objectTable = m.type == "CandidateTableProducer" && !(m.parameters.existsAs<bool>("extension") &&
                                                                     m.parameters.getParameter<bool>("extension"));
    (objectTable ? objectTables : producers).push_back(m.label);
  }

  // What each producer's cost is compared with: its own tables, or the tables of its readers.
  std::vector<std::vector<std::string>> feeds;
  for (auto const& label : producers) {
    std::vector<std::string> readers = objectTables;
    readers.push_back(label);
    for (auto const& m : job.modules)
      if (m.label != label && readsFrom(m.parameters, label)) readers.push_back(m.label);
    feeds.push_back(readers);
  }

  std::vector<Timing> best(producers.size());
  double baseline = std::numeric_limits<double>::max();
  for (int rep = 0; rep < repetitions; ++rep) {
    double writer = 0;
    for (auto const& [label, seconds] : runKeeping(job, objectTables, writer))
      for (std::size_t i = 0; i < producers.size(); ++i)
        if (producers[i] == label) best[i].modulePerEvent = std::min(best[i].modulePerEvent, seconds);
    baseline = std::min(baseline, writer);
    for (std::size_t i = 0; i < producers.size(); ++i) {
      runKeeping(job, feeds[i], writer);
      best[i].writerPerEvent = std::min(best[i].writerPerEvent, writer);
    }
  }
  fs::remove(file);

  std::printf("bench_modules: %s, %ld synthetic events of realistic size, best of %d\n", jobFile.c_str(), events,
              repetitions);
  std::printf("%-24s %14s %16s %8s  %s\n", "module", "module [us/ev]", "writing [us/ev]", "ratio", "tables written");
  int slower = 0, compared = 0;
  for (std::size_t i = 0; i < producers.size(); ++i) {
    double const module = best[i].modulePerEvent * 1e6;
    double const writing = std::max(0.0, best[i].writerPerEvent - baseline) * 1e6;
    std::string tables;
    for (std::size_t k = objectTables.size(); k < feeds[i].size(); ++k)
      tables += (tables.empty() ? "" : ",") + feeds[i][k];
    if (writing <= 0) {  // no event table, or one too small to time against the noise
      std::printf("%-24s %14.2f %16s %8s  %s (no event table)\n", producers[i].c_str(), module, "-", "-",
                  tables.c_str());
      continue;
    }
    double const ratio = module / writing;
    std::printf("%-24s %14.2f %16.2f %8.2f  %s\n", producers[i].c_str(), module, writing, ratio, tables.c_str());
    ++compared;
    slower += ratio > 1.0;
  }
  std::printf("modules costing more than writing the tables they feed: %d of %d (target: 0)\n", slower, compared);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (std::exception const& e) {
    std::fprintf(stderr, "bench_modules: %s\n", e.what());
    return 1;
  }
}
