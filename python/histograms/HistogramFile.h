#pragma once
// A ROOT file read for its histograms: the paths of all of them, those in
// directories included ("eft/higgsPt"), and each one by path. Every error
// names the file, and the key when there is one.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TDirectory;
class TFile;
class TH1;

namespace pellix::histograms {

// The file does not exist.
class MissingFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The file has no key of that path.
class MissingKeyError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The key holds an object that is not a 1-D or 2-D histogram.
class NotAHistogramError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The file, or the object of a key, cannot be read (damaged, truncated, not a
// ROOT file).
class UnreadableError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One branch of a tree: its title and every entry's values.
struct TreeColumn {
  std::string name, title;
  std::vector<std::vector<double>> entries;
};

// A 1-D histogram to write: regular bins' contents and errors.
struct PlainHistogram {
  std::string name, title;
  std::vector<double> edges, values, errors;
};

// Writes the histograms as TH1D into a new file at `path` (replaced if it
// exists). Throws UnreadableError naming the file when it cannot be written.
void writeHistograms(std::string const& path, std::vector<PlainHistogram> const& histograms);

class HistogramFile {
public:
  // Opens the file; `key`, when given, is named in the errors of opening it
  // (the file is opened to read that key).
  explicit HistogramFile(std::string path, std::string const& key = "");
  ~HistogramFile();
  HistogramFile(HistogramFile const&) = delete;
  HistogramFile& operator=(HistogramFile const&) = delete;

  std::string const& path() const { return path_; }
  // Paths of every histogram, in the order of the keys, each path once
  // (whatever its cycles), walking into directories.
  std::vector<std::string> keys();
  // The histogram of `key` ("name", "dir/name" or with ";cycle"), owned by
  // the caller.
  std::unique_ptr<TH1> read(std::string const& key);
  // Every branch of the tree `name` (numbers, as doubles), in branch order.
  std::vector<TreeColumn> readTree(std::string const& name);

private:
  void collectKeys(TDirectory& dir, std::string const& prefix, std::vector<std::string>& paths);

  std::string path_;
  std::unique_ptr<TFile> file_;
};

}  // namespace pellix::histograms
