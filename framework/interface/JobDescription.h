#pragma once
// A job as the runner needs it: process name, source, modules with their
// typed parameter sets, paths and output modules, plug-in libraries and
// options. Read from a JSON job file, or from a Python job file turned into
// JSON by `python3 -m pellix.dump` (the schema is in python/README.md).

#include "framework/interface/ParameterSet.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace edm {

struct ModuleDescription {
  std::string label;        // "source" for the source
  std::string type;         // plug-in name
  std::string kind;         // "Source", "EDProducer", "EDFilter", "EDAnalyzer", "OutputModule"
  ParameterSet parameters;  // module label set as context
};

struct PathEntry {
  std::string label;
  bool inverted = false;  // a filter whose decision is negated ("~filter")
  friend bool operator==(PathEntry const&, PathEntry const&) = default;
};

struct PathDescription {
  std::string name;
  std::vector<PathEntry> entries;  // in path order
};

// Threads (streams) a job may ask for: each stream holds its own module
// instances and events, and more than this only costs memory.
constexpr std::uint32_t kMaxThreads = 256;

struct JobOptions {
  std::uint32_t numberOfThreads = 1;
  std::uint32_t numberOfStreams = 0;  // 0: as many as threads
  std::int64_t maxEvents = -1;        // -1: all the source has
  bool wantSummary = false;
};

struct JobDescription {
  std::filesystem::path file;  // where the job came from
  std::string processName;
  ModuleDescription source;
  std::vector<ModuleDescription> modules;        // producers, filters, analyzers, in job order
  std::vector<ModuleDescription> outputModules;  // in job order
  std::vector<PathDescription> paths;
  std::vector<PathDescription> endPaths;
  std::vector<std::string> pluginLibraries;
  JobOptions options;

  // Null when no module (or output module) has this label.
  ModuleDescription const* findModule(std::string const& label) const;
};

struct LoadJobOptions {
  // Folder holding the `pellix` Python package; empty: defaultPythonPath().
  std::filesystem::path pythonPath;
  // Interpreter of Python jobs; empty: defaultPythonExecutable().
  std::string pythonExecutable;
  // Extra arguments handed to the Python job file (sys.argv[1:]).
  std::vector<std::string> jobArguments;
  // Asked while a Python job is evaluated: true ends the evaluation, and
  // loadJob throws JobLoadStopped.
  std::function<bool()> stopRequested;
};

// The evaluation of a job file was ended by LoadJobOptions::stopRequested.
struct JobLoadStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a ".json" job directly, or a ".py" job through the Python front-end.
// Throws edm::Exception(Configuration) naming the file (and the module
// label or path at fault).
JobDescription loadJob(std::filesystem::path const& path, LoadJobOptions const& options = {});
// Parses JSON text; `origin` names the source in messages.
JobDescription parseJobJson(std::string const& text, std::string const& origin);

// Folder of the `pellix` Python package used by loadJob by default:
// PELLIX_PYTHONPATH from the environment, else share/pellix/python beside the
// folder of this library (in the build tree and in an installed tree alike).
std::filesystem::path defaultPythonPath();
// Python used by loadJob by default: PELLIX_PYTHON from the environment, else
// the interpreter pellix was configured with.
std::string defaultPythonExecutable();

}  // namespace edm
