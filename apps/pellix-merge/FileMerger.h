#pragma once
// Merges ROOT files into one: every object of a class with a registered merge
// hook (the histograms, including the EFT histograms with their fits) is
// merged by name and path across the inputs; other objects are copied from
// the first input that holds them; directories are merged recursively.
//
// Problems with single objects (a class that differs from the first input's,
// a merge the class refuses, an object that cannot be read) are reported as
// warnings and the object is taken from the first input; unreadable inputs
// and an unwritable output are errors (rootio::RootIOError).

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TDirectory;
class TFile;

class FileMerger {
public:
  // `warnings` receives one line per problem with a single object.
  FileMerger(std::vector<std::string> inputs, std::ostream& warnings);
  ~FileMerger();

  // Opens every input (throws before the output exists when one cannot be
  // read), then writes the merged file. Returns the number of objects written.
  int mergeInto(const std::string& output);

private:
  struct Source {
    std::string path;
    TDirectory* directory;  // null when this input lacks the directory
  };

  void mergeDirectory(const std::vector<Source>& sources, TDirectory& target, const std::string& path);
  void mergeObject(const std::vector<Source>& sources, const std::string& name, const std::string& className,
                   TDirectory& target, const std::string& path);
  void warn(const std::string& path, const std::string& message);

  std::vector<std::string> inputPaths_;
  std::vector<std::unique_ptr<TFile>> inputs_;
  std::ostream& warnings_;
  int written_ = 0;
};
