#pragma once
// A whole job on synthetic events, run in the test's process: the modules
// added run in one path in the order added, and PellixOutputModule writes
// what they put to `file`.
#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace pellix::test {

class SyntheticJob {
public:
  SyntheticJob(std::uint64_t events, std::filesystem::path const& file) {
    job_.processName = "TEST";
    job_.source = {"source", "SyntheticSource", "Source", {}};
    job_.source.parameters.addUntrackedParameter<std::uint64_t>("numberOfEvents", events);
    edm::ModuleDescription out{"out", "PellixOutputModule", "OutputModule", {}};
    out.parameters.addUntrackedParameter<std::string>("fileName", file.string());
    job_.outputModules.push_back(std::move(out));
    job_.paths.push_back({"p", {}});
    job_.endPaths.push_back({"e", {{"out"}}});
  }

  // More of the source's parameters (multiplicities, run number).
  edm::ParameterSet& source() { return job_.source.parameters; }

  void add(std::string const& label, std::string const& type, edm::ParameterSet params = {},
           std::string const& kind = "EDProducer") {
    job_.modules.push_back({label, type, kind, std::move(params)});
    job_.paths.front().entries.push_back({label});
  }

  // Runs the job with the job report the output module reports its file to.
  edm::ProcessSummary run(unsigned int threads = 1) const {
    edm::ServiceRegistry::Install<edm::JobReport> report(std::make_shared<edm::JobReport>());
    edm::ProcessOptions options;
    options.threads = threads;
    return edm::EventProcessor(job_, options).run();
  }

private:
  edm::JobDescription job_;
};

}  // namespace pellix::test
