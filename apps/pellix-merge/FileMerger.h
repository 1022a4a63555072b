#pragma once
// Merges ROOT files into one: every object of a class with a registered merge
// hook (the histograms, including the EFT histograms with their fits) is
// merged by name and path across the inputs; other objects are copied from
// the first input that holds them; directories are merged recursively.
//
// Trees are joined: every input must hold them. Event files (inputs with an
// Events tree; all of them or none) get their own rules at the top level:
// Events is concatenated in input order (TreeConcatenation; an Events
// RNTuple by NTupleConcatenation, never mixed with trees), the
// LuminosityBlocks and Runs fragments of one block merge into one entry
// (SummaryTreeMerger), the provenance trees keep each distinct row once
// (DistinctRowsMerger), and a run metadata string must hold the same text
// in every input that has it. Other trees are concatenated.
//
// Histograms of one name sum only when they match (HistogramMatch.h: class,
// binning, EFT fit layout); one that cannot be read or does not match is an
// error naming it and the files, and nothing is written. Problems with
// other single objects (a class that differs from the first input's, a
// merge the class refuses, an object that cannot be read) are reported as
// warnings and the object is taken from the first input.
// Inputs that cannot be read or do not fit together, and an output that
// cannot be written, are errors (exceptions naming the file); the output is
// written under a temporary name and only takes its own once complete.
//
// Nothing is merged twice: one file given twice (same device and inode) is
// an error, and so are event files that hold the same (run, luminosityBlock,
// event), unless duplicate events are allowed (then a warning). Baskets
// copied as stored are decompressed first unless told not to: a damaged one
// is an error naming the file, branch and entries.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDirectory;
class TFile;

struct MergeOptions {
  std::optional<int> compression;  // of the output (default: the first input's)
  bool verifyBaskets = true;
  bool allowDuplicateEvents = false;
};

class FileMerger {
public:
  // `warnings` receives one line per problem with a single object.
  FileMerger(std::vector<std::string> inputs, std::ostream& warnings, MergeOptions options = {});
  ~FileMerger();

  // Opens every input (throws before the output exists when one cannot be
  // read), then writes the merged file. Returns the number of objects written.
  int mergeInto(std::string const& output);

  // One line per merged tree: its path, entries and how its baskets went.
  std::vector<std::string> const& treeReports() const { return treeReports_; }

private:
  struct Source {
    std::string path;
    TDirectory* directory;  // null when this input lacks the directory
  };

  void mergeDirectory(std::vector<Source> const& sources, TDirectory& target, std::string const& path);
  void mergeObject(std::vector<Source> const& sources, std::string const& name, std::string const& className,
                   TDirectory& target, std::string const& path);
  void mergeHistogram(std::vector<Source> const& sources, std::size_t first, std::string const& name,
                      TDirectory& target, std::string const& path);
  void mergeTree(std::vector<Source> const& sources, std::string const& name, TDirectory& target,
                 std::string const& path);
  void mergeNTuple(std::vector<Source> const& sources, TFile& target);
  void mergeRunString(std::vector<Source> const& sources, std::string const& name, TDirectory& target);
  void checkEventFiles();
  void checkDistinctFiles() const;
  void checkDistinctEvents();
  void warn(std::string const& path, std::string const& message);

  std::vector<std::string> inputPaths_;
  std::vector<std::unique_ptr<TFile>> inputs_;
  std::ostream& warnings_;
  MergeOptions options_;
  bool eventFiles_ = false;
  bool ntupleEvents_ = false;  // Events is an RNTuple (NTupleConcatenation)
  int written_ = 0;
  std::vector<std::string> treeReports_;
};
