#pragma once
// The listing of a ROOT file: every key (name;cycle, class, title), walking
// into sub-directories, with a summary of the objects pellix can read:
// histograms (binning, entries, integral) and trees (entries, and per branch
// its leaf list, title and entries).

#include <iosfwd>
#include <string>

class TDirectory;
class TFile;
class TKey;

namespace pellix::ls {

class FileListing {
public:
  FileListing(TFile& file, std::ostream& out, std::ostream& err);

  // Lists the whole file; returns false when some object could not be read
  // (each such failure is reported on the error stream).
  bool print();

private:
  void printDirectory(TDirectory& dir, std::string const& path, int depth);
  void printKey(TKey& key, std::string const& path, int depth);
  void printHistogram(TKey& key, int depth);
  void printTree(std::string const& path, int depth);

  TFile& file_;
  std::ostream& out_;
  std::ostream& err_;
  bool ok_ = true;
};

}  // namespace pellix::ls
