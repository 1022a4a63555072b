/*
 * Keeps a record of each output file a job opens and renders the records as JSON. outputFileOpened
 * appends a record and returns its index as a token, which the later calls use to count events,
 * add runs and mark the file closed. Records are not removed, so a token keeps its meaning for the
 * life of the report. The records are guarded by one mutex, which the callers of file() must
 * already hold.
 */
#include "framework/interface/JobReport.h"

#include "framework/interface/Exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace edm {

JobReport::Token JobReport::outputFileOpened(std::string const& physicalFileName, std::string const& logicalFileName,
                                             std::string const& catalog, std::string const& outputModuleClassName,
                                             std::string const& moduleLabel, std::string const& guid,
                                             std::string const& dataType, std::string const& branchHash,
                                             std::vector<std::string> const& branchNames) {
  std::lock_guard lock(mutex_);
  OutputFile f;
  f.physicalFileName = physicalFileName;
  f.logicalFileName = logicalFileName;
  f.catalog = catalog;
  f.outputModuleClassName = outputModuleClassName;
  f.moduleLabel = moduleLabel;
  f.guid = guid;
  f.dataType = dataType;
  f.branchHash = branchHash;
  f.branchNames = branchNames;
  files_.push_back(std::move(f));
  // Taken while the lock is still held, so another thread's file cannot slip in between; the first
  // file gets token 0.
  return files_.size() - 1;
}

JobReport::OutputFile& JobReport::file(Token token) {
  // Takes no lock, as its callers hold it. The reference must not be kept after the lock is
  // released, since a later push_back may move the records.
  if (token >= files_.size())
    throw Exception(errors::LogicError) << "JobReport: no output file was opened with token " << token << "\n";
  return files_[token];
}

void JobReport::eventWrittenToFile(Token token, RunNumber_t run, EventNumber_t event) {
  std::lock_guard lock(mutex_);
  OutputFile& f = file(token);
  ++f.events;
  // First and last follow the order of the calls, not the numbers: events 7, 3 and 9 give first 7
  // and last 9. The luminosity block is set to 0, and toJson leaves it out.
  EventID const id(run, 0, event);
  if (!f.firstEvent) f.firstEvent = id;
  f.lastEvent = id;
}

void JobReport::reportLumiSection(Token token, RunNumber_t run, LuminosityBlockNumber_t lumi, std::uint64_t) {
  std::lock_guard lock(mutex_);
  auto& lumis = file(token).runs[run];
  // A block reported twice is listed once, in the order of first report. The unnamed last argument
  // is not used.
  if (std::find(lumis.begin(), lumis.end(), lumi) == lumis.end()) lumis.push_back(lumi);
}

void JobReport::reportRunNumber(Token token, RunNumber_t run) {
  std::lock_guard lock(mutex_);
  // The bare index is enough: it creates an empty block list for a new run and leaves an existing
  // one as it is.
  file(token).runs[run];
}

void JobReport::outputFileClosed(Token token) {
  std::lock_guard lock(mutex_);
  file(token).closed = true;
}

// Returns a copy made under the lock, which later reports do not change.
std::vector<JobReport::OutputFile> JobReport::outputFiles() const {
  std::lock_guard lock(mutex_);
  return files_;
}

std::string JobReport::toJson() const {
  std::lock_guard lock(mutex_);
  nlohmann::json files = nlohmann::json::array();
  for (auto const& f : files_) {
    nlohmann::json runs = nlohmann::json::object();
    // JSON object keys must be strings, hence the conversion of the run number.
    for (auto const& [run, lumis] : f.runs) runs[std::to_string(run)] = lumis;
    nlohmann::json entry{{"physicalFileName", f.physicalFileName},
                         {"logicalFileName", f.logicalFileName},
                         {"catalog", f.catalog},
                         {"outputModuleClassName", f.outputModuleClassName},
                         {"moduleLabel", f.moduleLabel},
                         {"guid", f.guid},
                         {"dataType", f.dataType},
                         {"branchHash", f.branchHash},
                         {"branchNames", f.branchNames},
                         {"events", f.events},
                         {"runs", runs},
                         {"closed", f.closed}};
    // A file without events has neither entry, so readers of the report must expect them to be
    // absent.
    if (f.firstEvent) entry["firstEvent"] = {{"run", f.firstEvent->run()}, {"event", f.firstEvent->event()}};
    if (f.lastEvent) entry["lastEvent"] = {{"run", f.lastEvent->run()}, {"event", f.lastEvent->event()}};
    files.push_back(std::move(entry));
  }
  return nlohmann::json{{"outputFiles", files}}.dump(2) + "\n";
}

void JobReport::writeJson(std::filesystem::path const& path) const {
  std::ofstream out(path);
  // toJson takes the lock itself, so it must not be held here. A stream that failed to open stays
  // failed, so the one test after flush covers opening, writing and emptying the buffer.
  if (out) out << toJson();
  if (!out.flush())
    throw Exception(errors::FileOpenError)
        << "Cannot write the job report " << path.string() << ": " << std::strerror(errno) << "\n";
}

}  // namespace edm
