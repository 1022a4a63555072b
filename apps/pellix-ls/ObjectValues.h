#pragma once
// `pellix-ls --values NAME`: the values of one object of a file. Histograms:
// entries, statistics sums and every cell (content and error, with its bin
// ranges; for EFT histograms also the cell's fit, term by term); trees:
// every entry of every branch; strings: their text.

#include <iosfwd>
#include <string>

class TFile;
class TH1;

namespace pellix::ls {

class ObjectValues {
public:
  ObjectValues(TFile& file, std::ostream& out);

  // Prints the object named `namecycle` ("name", "name;cycle", "dir/name").
  // Throws rootio::RootIOError when it does not exist or cannot be printed.
  void print(std::string const& namecycle);

private:
  void printHistogram(TH1& h);
  void printTree(std::string const& namecycle);

  TFile& file_;
  std::ostream& out_;
};

}  // namespace pellix::ls
