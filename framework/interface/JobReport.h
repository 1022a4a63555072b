#pragma once
// The job report: what the job wrote, kept in memory and written as a JSON
// file when the runner is given one (pellix-run --job-report FILE):
//   {"outputFiles": [{"physicalFileName": ..., "logicalFileName": ...,
//      "catalog": ..., "outputModuleClassName": ..., "moduleLabel": ...,
//      "guid": ..., "dataType": ..., "branchHash": ..., "branchNames": [...],
//      "events": N, "firstEvent": {"run": r, "event": e}, "lastEvent": {...},
//      "runs": {"1": [1, 2, ...]}, "closed": true}]}
// Output modules report through edm::Service<edm::JobReport>. Thread-safe.

#include "framework/interface/EventID.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace edm {

class JobReport {
public:
  using Token = std::uint64_t;

  struct OutputFile {
    std::string physicalFileName;
    std::string logicalFileName;
    std::string catalog;
    std::string outputModuleClassName;
    std::string moduleLabel;
    std::string guid;
    std::string dataType;
    std::string branchHash;
    std::vector<std::string> branchNames;
    std::uint64_t events = 0;
    std::optional<EventID> firstEvent, lastEvent;
    std::map<RunNumber_t, std::vector<LuminosityBlockNumber_t>> runs;  // every run, with its blocks
    bool closed = false;
  };

  Token outputFileOpened(std::string const& physicalFileName, std::string const& logicalFileName,
                         std::string const& catalog, std::string const& outputModuleClassName,
                         std::string const& moduleLabel, std::string const& guid, std::string const& dataType,
                         std::string const& branchHash, std::vector<std::string> const& branchNames);
  void eventWrittenToFile(Token token, RunNumber_t run, EventNumber_t event);
  void reportLumiSection(Token token, RunNumber_t run, LuminosityBlockNumber_t lumi, std::uint64_t nEvents = 0);
  void reportRunNumber(Token token, RunNumber_t run);
  void outputFileClosed(Token token);

  std::vector<OutputFile> outputFiles() const;
  std::string toJson() const;
  // Throws edm::Exception(FileOpenError) naming the file when it cannot be written.
  void writeJson(std::filesystem::path const& path) const;

private:
  OutputFile& file(Token token);

  mutable std::mutex mutex_;
  std::vector<OutputFile> files_;
};

}  // namespace edm
