// pellix-recover FILE [OUT]: rebuilds a file whose writer was killed before
// closing it (SIGKILL, out of memory, power cut), from the recovery journal
// beside it (FILE.recovery). The rebuilt file holds what the file held at
// its writer's last checkpoint: for a pellix-run output file, every event up
// to the last complete cluster and the luminosity blocks and runs that were
// complete then.
//
// Without OUT the file is rebuilt in place: the damaged one is kept as
// FILE.damaged (and its journal as FILE.damaged.recovery). Exits with 1 when
// the file cannot be recovered, 2 on a wrong command line.

#include "rootio/interface/RecoveryJournal.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

void usage(std::ostream& out) {
  out << "usage: pellix-recover FILE [OUT]\n"
         "  rebuilds FILE, left unclosed by a killed job, from its journal FILE.recovery;\n"
         "  into OUT, or in place (the damaged file is kept as FILE.damaged)\n";
}

// A file that opens is not damaged: nothing to do.
bool isClosed(std::string const& file) {
  try {
    TFile opened(file.c_str(), "READ");
    return true;
  } catch (rootio::RootIOError const&) {
    return false;
  }
}

void recoverInPlace(std::string const& file, rootio::RecoveryResult& result) {
  const std::string rebuilt = file + ".recovering";
  result = rootio::recoverFile(file, rebuilt);
  const std::string damaged = file + ".damaged";
  fs::rename(file, damaged);
  fs::rename(rootio::RecoveryJournal::pathFor(file), rootio::RecoveryJournal::pathFor(damaged));
  fs::rename(rebuilt, file);
  std::cout << "pellix-recover: the damaged file is kept as " << damaged << "\n";
}

void recoverInto(std::string const& file, std::string const& out, rootio::RecoveryResult& result) {
  if (fs::exists(out) && fs::equivalent(file, out))
    throw rootio::RootIOError(out + ": is the damaged file itself (leave OUT out to rebuild it in place)");
  const std::string rebuilt = out + ".recovering";
  result = rootio::recoverFile(file, rebuilt);
  fs::rename(rebuilt, out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    usage(std::cout);
    return 0;
  }
  if (args.empty() || args.size() > 2 || args[0].starts_with("-")) {
    usage(std::cerr);
    return 2;
  }
  std::string const& file = args[0];
  try {
    if (!fs::exists(file)) throw rootio::RootIOError(file + ": no such file");
    if (isClosed(file)) {
      std::cout << "pellix-recover: " << file << " was closed properly; nothing to recover\n";
      return 0;
    }
    rootio::RecoveryResult result;
    if (args.size() == 2) {
      recoverInto(file, args[1], result);
    } else {
      recoverInPlace(file, result);
    }
    std::cout << "pellix-recover: rebuilt " << (args.size() == 2 ? args[1] : file) << " from " << file << ":";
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
