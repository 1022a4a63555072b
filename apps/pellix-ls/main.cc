// pellix-ls: a first look into any ROOT file.
//
//   pellix-ls FILE                 keys, histograms, trees and RNTuples of the file
//   pellix-ls FILE --values NAME   the values of one object
//     [--branch B]... [--max-entries N]   of a tree or RNTuple: these branches
//                                          (top-level fields), the first N entries
//
// Exits with 1 when the file or an object cannot be read (the reason is
// printed on standard error), with 2 on a wrong command line.

#include "ArgumentParser.h"
#include "FileListing.h"
#include "ObjectValues.h"

#include "rootio/interface/RecoveryJournal.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr char const* kUsage =
    "usage: pellix-ls FILE [--values NAME [--branch B]... [--max-entries N]]\n"
    "  lists the keys of a ROOT file (name;cycle, class, title), with the\n"
    "  binning, bin labels, entries and integral of histograms, the branches of trees\n"
    "  and the fields of RNTuples;\n"
    "  --values NAME prints the values of one object (\"name\", \"name;cycle\", \"dir/name\");\n"
    "  of a tree, --branch B (repeatable) prints only branch B, --max-entries N only\n"
    "  the first N entries; of an RNTuple, --branch B selects the top-level field B\n"
    "  -h, --help  this text\n";

long long entryCount(std::string const& name, std::string const& value) {
  std::size_t used = 0;
  long long n = -1;
  try {
    n = std::stoll(value, &used);
  } catch (std::exception const&) {}
  if (n < 0 || used != value.size()) throw std::invalid_argument(name + " needs a number of entries (0 or more)");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fileName;
  std::string valuesOf;
  pellix::ls::TreeSelection selection;
  pellix::apps::ArgumentParser parser("pellix-ls", kUsage);
  parser.option({"--values"}, [&](std::string const& v) { valuesOf = v; });
  parser.option({"--branch"}, [&](std::string const& v) { selection.branches.push_back(v); });
  parser.option({"--max-entries"},
                [&](std::string const& name, std::string const& v) { selection.maxEntries = entryCount(name, v); });
  parser.positional("FILE", fileName, true);
  if (auto const done = parser.parse(argc, argv)) return *done;
  if (valuesOf.empty() && (!selection.branches.empty() || selection.maxEntries))
    return parser.fail("--branch and --max-entries select values: use them with --values NAME");

  // Objects read here belong to this program, not to the file.
  TH1::AddDirectory(false);
  try {
    TFile file(fileName.c_str(), "READ");
    if (!valuesOf.empty()) {
      pellix::ls::ObjectValues(file, std::cout, selection).print(valuesOf);
      return 0;
    }
    bool const listed = pellix::ls::FileListing(file, std::cout, std::cerr).print();
    // A file whose closing failed opens, but holds less than its journal.
    if (std::string const missing = rootio::missingJournaledData(file); !missing.empty()) {
      std::cerr << "pellix-ls: " << fileName << ": not complete: " << missing << "\n"
                << "pellix-ls: 'pellix-recover " << fileName << "' rebuilds it from its journal\n";
      return 1;
    }
    return listed ? 0 : 1;
  } catch (rootio::UnclosedFileError const& e) {
    std::cerr << "pellix-ls: " << e.what() << "\n"
              << "pellix-ls: 'pellix-recover " << fileName << "' rebuilds it as of its last checkpoint\n";
    return 1;
  } catch (std::exception const& e) {
    // The file layer's errors name the file already.
    const std::string message = e.what();
    std::cerr << "pellix-ls: " << (message.starts_with(fileName + ":") ? "" : fileName + ": ") << message << "\n";
    return 1;
  }
}
