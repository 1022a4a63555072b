#pragma once
// `pellix-ls --values NAME`: the values of one object of a file. Histograms:
// entries, statistics sums and every cell (content and error, with its bin
// ranges; for EFT histograms also the cell's fit, term by term); trees:
// every entry of every branch (or of the branches asked for, up to a number
// of entries); RNTuples likewise, by top-level field; strings: their text.

#include "rootio/interface/Rtypes.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class TFile;
class TH1;

namespace pellix::ls {

// Which values of a tree (or RNTuple) to print: all branches (top-level
// fields) when `branches` is empty, every entry without `maxEntries`.
struct TreeSelection {
  std::vector<std::string> branches;
  std::optional<Long64_t> maxEntries;
};

class ObjectValues {
public:
  ObjectValues(TFile& file, std::ostream& out, TreeSelection selection = {});

  // Prints the object named `namecycle` ("name", "name;cycle", "dir/name").
  // Throws rootio::RootIOError when it does not exist or cannot be printed.
  void print(std::string const& namecycle);

private:
  void printHistogram(TH1& h);
  void printTree(std::string const& namecycle);

  TFile& file_;
  std::ostream& out_;
  TreeSelection selection_;
};

}  // namespace pellix::ls
