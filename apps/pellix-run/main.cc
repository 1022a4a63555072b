// pellix-run JOB [-n N] [-j N] [--skip-events K] [-o FILE]: loads a job file, the plug-in libraries it
// needs, builds the modules and runs them. On an error it names the module
// and event at fault (the exception's context), every output file is
// closed (so that what was written stays readable) and the exit code is 1.
// SIGINT, SIGTERM and SIGHUP stop the job cleanly (StopSignals.h): the
// files are closed, the summary and job report written, and the exit code
// is 128 + the signal's number; while the job file is evaluated they stop
// the evaluation (nothing was processed yet).

#include "CommandLine.h"
#include "Reporting.h"
#include "StopSignals.h"

#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/PluginFactory.h"
#include "framework/interface/Service.h"

#include "rootio/interface/TROOT.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// build/bin/pellix-run -> build/lib
fs::path libraryDir(char const* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0);
  return exe.parent_path().parent_path() / "lib";
}

// pellix's own plug-ins, when they have been built beside the runner.
void loadOwnPlugins(fs::path const& libDir) {
  fs::path const own = libDir / "libpellix_plugins.so";
  if (fs::exists(own)) edmplugin::PluginFactory::get().loadLibrary(own.string());
}

// --list-plugins and --describe cover the modules of the example jobs too,
// whose libraries lie beside pellix's own (the jobs name them in
// pluginLibraries).
void loadExamplePlugins(fs::path const& libDir) {
  std::error_code ec;
  std::vector<fs::path> libraries;
  for (auto const& entry : fs::directory_iterator(libDir, ec))
    if (entry.path().filename().string().starts_with("libpellix_example_") && entry.path().extension() == ".so")
      libraries.push_back(entry.path());
  std::sort(libraries.begin(), libraries.end());
  for (fs::path const& library : libraries) edmplugin::PluginFactory::get().loadLibrary(library.string());
}

// A job that names no source runs on synthetic events with the source's own
// defaults, the package's built-in input.
void useDefaultSourceIfNone(edm::JobDescription& job) {
  if (!job.source.type.empty()) return;
  job.source.label = "source";
  job.source.type = "SyntheticSource";
  job.source.kind = "Source";
  job.source.parameters.setModuleLabel("source");
}

// A mistake on the command line that shows only once the job is loaded.
struct OptionError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// -o/--output names the file of the job's one output module.
void setOutputFile(edm::JobDescription& job, std::string const& fileName) {
  if (job.outputModules.size() != 1) {
    std::string problem = "option -o/--output: the job " + job.file.string() + " has ";
    if (job.outputModules.empty()) {
      problem += "no output module";
    } else {
      problem += std::to_string(job.outputModules.size()) + " output modules (";
      for (std::size_t i = 0; i < job.outputModules.size(); ++i)
        problem += (i ? ", '" : "'") + job.outputModules[i].label + "'";
      problem += "); it needs exactly one";
    }
    throw OptionError(problem);
  }
  edm::ParameterSet& parameters = job.outputModules.front().parameters;
  if (parameters.existsAs<std::string>("fileName", true))
    parameters.addParameter<std::string>("fileName", fileName);
  else
    parameters.addUntrackedParameter<std::string>("fileName", fileName);
}

// --overwrite-partial: the output modules replace a killed job's recoverable file.
void overwritePartialFiles(edm::JobDescription& job) {
  for (auto& module : job.outputModules)
    if (module.type == "PellixOutputModule") module.parameters.addUntrackedParameter<bool>("overwritePartial", true);
}

// {"events": N, "eventsPerLuminosityBlock": B or null}, for planning a job in pieces.
void printSourceLayout(edm::SourceLayout const& layout) {
  std::cout << "{\"events\": " << layout.events << ", \"eventsPerLuminosityBlock\": ";
  if (layout.eventsPerLuminosityBlock)
    std::cout << *layout.eventsPerLuminosityBlock;
  else
    std::cout << "null";
  std::cout << "}\n";
}

// A piece that starts inside a block holds only a fragment of it.
void noteSkipInsideBlock(std::uint64_t skipEvents, std::optional<std::uint64_t> eventsPerBlock) {
  if (skipEvents == 0 || !eventsPerBlock || (*eventsPerBlock != 0 && skipEvents % *eventsPerBlock == 0)) return;
  std::cerr << "pellix-run: --skip-events " << skipEvents << " starts inside a luminosity block ("
            << (*eventsPerBlock == 0 ? std::string("the source puts every event in one")
                                     : "the source starts one every " + std::to_string(*eventsPerBlock) + " events")
            << "); merging this file with the block's other fragments sums their counters and conditions\n";
}

// A job report whose folder is missing would fail only after the job.
void checkJobReportFolder(fs::path const& report) {
  fs::path const folder = report.parent_path().empty() ? fs::path(".") : report.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw OptionError("option --job-report: the folder " + folder.string() + " of " + report.string() +
                      " does not exist");
}

// What a failed job leaves: `reportError` receives the failure to write its
// job report (the job's own error is the one thrown), `kept` a line per output
// file that holds the events written before the failure.
struct FailedJob {
  std::string reportError;
  std::vector<std::string> kept;
};

int run(pellix::run::CommandLine const& cl, fs::path const& libDir, FailedJob& failed) {
  auto& factory = edmplugin::PluginFactory::get();
  loadOwnPlugins(libDir);
  if (cl.listPlugins || cl.describe) loadExamplePlugins(libDir);
  if (cl.listPlugins) {
    factory.printList(std::cout);
    return 0;
  }
  if (cl.describe) {
    factory.describe(*cl.describe, std::cout);
    return 0;
  }
  if (cl.jobReport) checkJobReportFolder(*cl.jobReport);
  edm::LoadJobOptions loadOptions;
  loadOptions.jobArguments = cl.jobArguments;
  loadOptions.stopRequested = [] { return pellix::run::StopSignals::received() != 0; };
  edm::JobDescription job = edm::loadJob(cl.jobFile, loadOptions);
  useDefaultSourceIfNone(job);
  if (cl.outputFile) setOutputFile(job, *cl.outputFile);
  if (cl.overwritePartial) overwritePartialFiles(job);
  edmplugin::loadJobLibraries(job.pluginLibraries, job.file.string(), libDir.string());

  auto report = std::make_shared<edm::JobReport>();
  edm::ServiceRegistry::Install<edm::JobReport> installed(report);

  edm::ProcessOptions options;
  options.threads = cl.threads;
  options.maxEvents = cl.maxEvents;
  options.skipEvents = cl.skipEvents;
  options.stopRequested = [] { return pellix::run::StopSignals::received() != 0; };
  bool const terminal = cl.progress && isatty(STDERR_FILENO);
  if (terminal)
    options.onProgress = [](edm::Progress const& p) {
      std::cerr << "\r\033[K" << pellix::run::progressText(p) << std::flush;
    };

  auto writeReport = [&] {
    if (cl.jobReport) report->writeJson(*cl.jobReport);
  };
  // A job on several threads compresses its files' baskets on as many.
  unsigned int const threads = cl.threads.value_or(job.options.numberOfThreads);
  rootio::ImplicitMTScope const compression(threads > 1 ? threads : 0);
  try {
    edm::EventProcessor processor(job, options);
    if (cl.sourceLayout) {
      printSourceLayout(processor.surveySource());
      return 0;
    }
    noteSkipInsideBlock(cl.skipEvents, processor.sourceEventsPerLuminosityBlock());
    edm::ProcessSummary const summary = processor.run();
    if (terminal) std::cerr << "\n";
    writeReport();
    pellix::run::printSummary(summary, std::cout);
    for (edm::JobReport::OutputFile const& f : report->outputFiles())
      std::cout << "pellix-run: wrote " << f.events << (f.events == 1 ? " event to " : " events to ")
                << f.physicalFileName << "\n";
    if (int const signal = pellix::run::StopSignals::received()) {
      std::cerr << pellix::run::stopText(pellix::run::signalName(signal), summary.eventsRead, report->outputFiles())
                << "\n";
      return 128 + signal;
    }
  } catch (...) {
    if (terminal) std::cerr << "\n";
    try {
      writeReport();
    } catch (std::exception const& e) {
      failed.reportError = e.what();
    }
    for (edm::JobReport::OutputFile const& f : report->outputFiles())
      if (f.events > 0)
        failed.kept.push_back("the " + std::to_string(f.events) + (f.events == 1 ? " event" : " events") +
                              " before it are in " + f.physicalFileName);
    throw;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pellix::run::CommandLine cl;
  if (auto const done = pellix::run::parseCommandLine(argc, argv, cl)) return *done;
  pellix::run::StopSignals const stopSignals;
  FailedJob failed;
  try {
    return run(cl, libraryDir(argv[0]), failed);
  } catch (OptionError const& e) {
    std::cerr << "pellix-run: " << e.what() << "\n";
    return 2;
  } catch (edm::JobLoadStopped const& e) {
    int const signal = pellix::run::StopSignals::received();
    std::cerr << "pellix-run: " << pellix::run::signalName(signal) << ": " << e.what()
              << "; no event was processed and no file written\n";
    return 128 + signal;
  } catch (vorn::Exception const& e) {
    std::cerr << pellix::run::failureText(e, cl.verbose);
    for (std::string const& line : failed.kept) std::cerr << "pellix-run: " << line << "\n";
    if (!failed.reportError.empty()) std::cerr << "pellix-run: " << failed.reportError << "\n";
    int const signal = pellix::run::StopSignals::received();
    return signal ? 128 + signal : 1;
  } catch (std::exception const& e) {
    std::cerr << "pellix-run: " << e.what() << "\n";
    for (std::string const& line : failed.kept) std::cerr << "pellix-run: " << line << "\n";
    if (!failed.reportError.empty()) std::cerr << "pellix-run: " << failed.reportError << "\n";
    int const signal = pellix::run::StopSignals::received();
    return signal ? 128 + signal : 1;
  }
}
