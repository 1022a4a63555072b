#pragma once
// Merges ROOT files into one: every object of a class with a registered merge
// hook (the histograms, including the EFT histograms with their fits) is
// merged by name and path across the inputs; other objects are copied from
// the first input that holds them; directories are merged recursively.
//
// Trees are joined: every input must hold them. Event files (inputs with an
// Events tree; all of them or none) get their own rules at the top level:
// Events is concatenated in input order (TreeConcatenation), the
// LuminosityBlocks and Runs fragments of one block merge into one entry
// (SummaryTreeMerger), the provenance trees keep each distinct row once
// (DistinctRowsMerger), and a run metadata string must hold the same text
// in every input that has it. Other trees are concatenated.
//
// Problems with single histograms or objects (a class that differs from the
// first input's, a merge the class refuses, an object that cannot be read)
// are reported as warnings and the object is taken from the first input.
// Inputs that cannot be read or do not fit together, and an output that
// cannot be written, are errors (exceptions naming the file); the output is
// written under a temporary name and only takes its own once complete.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDirectory;
class TFile;

class FileMerger {
public:
  // `warnings` receives one line per problem with a single object;
  // `compression` sets the output's compression (default: the first input's).
  FileMerger(std::vector<std::string> inputs, std::ostream& warnings, std::optional<int> compression = {});
  ~FileMerger();

  // Opens every input (throws before the output exists when one cannot be
  // read), then writes the merged file. Returns the number of objects written.
  int mergeInto(const std::string& output);

  // One line per merged tree: its path, entries and how its baskets went.
  const std::vector<std::string>& treeReports() const { return treeReports_; }

private:
  struct Source {
    std::string path;
    TDirectory* directory;  // null when this input lacks the directory
  };

  void mergeDirectory(const std::vector<Source>& sources, TDirectory& target, const std::string& path);
  void mergeObject(const std::vector<Source>& sources, const std::string& name, const std::string& className,
                   TDirectory& target, const std::string& path);
  void mergeTree(const std::vector<Source>& sources, const std::string& name, TDirectory& target,
                 const std::string& path);
  void mergeRunString(const std::vector<Source>& sources, const std::string& name, TDirectory& target);
  void checkEventFiles();
  void warn(const std::string& path, const std::string& message);

  std::vector<std::string> inputPaths_;
  std::vector<std::unique_ptr<TFile>> inputs_;
  std::ostream& warnings_;
  std::optional<int> compression_;
  bool eventFiles_ = false;
  int written_ = 0;
  std::vector<std::string> treeReports_;
};
