// pellix-recover FILE [OUT]: rebuilds a file whose writer was killed before
// closing it (SIGKILL, out of memory, power cut), from the recovery journal
// beside it. pellix-run writes its files under a temporary name,
// FILE.partial, with the journal FILE.partial.recovery: FILE names the
// file by its final name or by that temporary one. The rebuilt file holds
// what the file held at its writer's last checkpoint: for a pellix-run
// output file, every event up to the last complete cluster and the
// luminosity blocks and runs that were complete then.
//
// Without OUT the file is rebuilt under its final name, FILE (replacing
// what has that name, as the finished job would have): the damaged one is
// kept as FILE.damaged (and its journal as FILE.damaged.recovery). OUT may
// be neither a folder nor the damaged file or its journal: that is refused
// before anything is written, and so is a file a running job still writes
// (it holds the file's lock). A file that opens is rebuilt all the same when
// it lacks what its journal recorded: its closing failed. Exits with 1 when the file cannot be
// recovered, 2 on a wrong command line.

#include "ArgumentParser.h"
#include "base/interface/FileInProgress.h"
#include "base/interface/SameFile.h"
#include "rootio/interface/RecoveryJournal.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char const* kUsage =
    "usage: pellix-recover FILE [OUT]\n"
    "  rebuilds FILE, left unclosed by a killed job, from its journal: FILE.partial.recovery\n"
    "  (FILE.recovery for a file written under its own name); into OUT, or under the name FILE\n"
    "  (the damaged file is kept as FILE.damaged)\n"
    "  -h, --help  this text\n";

// The file a killed job left and the name it was to have.
struct DamagedFile {
  std::string path;
  std::string finalName;
};

DamagedFile findDamaged(std::string const& named) {
  if (fs::path const final = vorn::FileInProgress::finalPathOf(named); !final.empty()) return {named, final.string()};
  std::string const temporary = vorn::FileInProgress::temporaryPathFor(named).string();
  if (fs::exists(temporary)) return {temporary, named};
  if (!fs::exists(named)) throw rootio::RootIOError(named + ": no such file (nor " + temporary + ")");
  return {named, named};
}

// Why the file is not complete: it does not open, or lacks what its journal
// recorded (its closing failed). Empty for a complete file.
std::string whyIncomplete(std::string const& file) {
  try {
    TFile opened(file.c_str(), "READ");
    return rootio::missingJournaledData(opened);
  } catch (rootio::RootIOError const&) {
    return "not closed";
  }
}

void checkOutput(DamagedFile const& damaged, std::string const& out) {
  if (fs::is_directory(out)) throw rootio::RootIOError(out + ": is a folder; name the rebuilt file");
  if (vorn::sameFile(out, damaged.path))
    throw rootio::RootIOError(out + ": is the damaged file itself (leave OUT out to rebuild it under its name)");
  std::string const journal = rootio::RecoveryJournal::pathFor(damaged.path);
  if (vorn::sameFile(out, journal))
    throw rootio::RootIOError(out + ": is the recovery journal of " + damaged.path + ", which the rebuilding reads");
}

// Rebuilt aside, so that a failure leaves `out` as it was.
rootio::RecoveryResult rebuild(std::string const& damaged, std::string const& out) {
  const std::string rebuilt = out + ".recovering";
  rootio::RecoveryResult result = rootio::recoverFile(damaged, rebuilt);
  fs::rename(rebuilt, out);
  return result;
}

rootio::RecoveryResult recoverUnderFinalName(DamagedFile const& damaged) {
  const std::string rebuilt = damaged.finalName + ".recovering";
  rootio::RecoveryResult result = rootio::recoverFile(damaged.path, rebuilt);
  const std::string kept = damaged.finalName + ".damaged";
  fs::rename(damaged.path, kept);
  fs::rename(rootio::RecoveryJournal::pathFor(damaged.path), rootio::RecoveryJournal::pathFor(kept));
  fs::rename(rebuilt, damaged.finalName);
  std::cout << "pellix-recover: the damaged file is kept as " << kept << "\n";
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string named;
  std::string output;
  pellix::apps::ArgumentParser parser("pellix-recover", kUsage);
  parser.positional("the file to rebuild, FILE,", named, true);
  parser.positional("OUT", output, false);
  if (auto const done = parser.parse(argc, argv)) return *done;
  try {
    DamagedFile const damaged = findDamaged(named);
    if (!output.empty()) checkOutput(damaged, output);
    std::string const out = output.empty() ? damaged.finalName : output;
    // No writer starts on the file, nor goes on writing it, while it is rebuilt.
    vorn::WriterLock const lock(damaged.path);
    std::string const incomplete = whyIncomplete(damaged.path);
    if (incomplete.empty()) {
      if (damaged.path == damaged.finalName) {
        std::cout << "pellix-recover: " << damaged.path << " was closed properly; nothing to recover\n";
        return 0;
      }
      // Its job closed it and stopped before renaming it.
      fs::rename(damaged.path, out);
      std::error_code ignored;
      fs::remove(rootio::RecoveryJournal::pathFor(damaged.path), ignored);
      std::cout << "pellix-recover: " << damaged.path << " was closed properly; renamed to " << out << "\n";
      return 0;
    }
    rootio::RecoveryResult const result = output.empty() ? recoverUnderFinalName(damaged) : rebuild(damaged.path, out);
    if (incomplete != "not closed")
      std::cout << "pellix-recover: " << damaged.path << " opens but is not complete (" << incomplete
                << "): its closing failed\n";
    std::cout << "pellix-recover: rebuilt " << out << " from " << damaged.path << ":";
    for (std::size_t i = 0; i < result.trees.size(); ++i)
      std::cout << (i ? ", " : " ") << result.trees[i].name << " " << result.trees[i].entries << " entries";
    std::cout << "; " << result.bytesKept << " bytes kept, " << result.bytesDropped
              << " bytes written after the last checkpoint dropped\n";
    return 0;
  } catch (std::exception const& e) {
    std::cerr << "pellix-recover: " << e.what() << "\n";
    return 1;
  }
}
