#pragma once
// The output file of a merge, written under a temporary name beside the
// final one and renamed only once it is complete: a failed merge leaves no
// file that looks finished, and an older file of that name stays as it was.

#include <filesystem>

class PartialOutput {
public:
  explicit PartialOutput(std::filesystem::path final);
  // Removes the temporary file unless it was committed.
  ~PartialOutput();
  PartialOutput(PartialOutput const&) = delete;
  PartialOutput& operator=(PartialOutput const&) = delete;

  // Where to write: "<final>.pellix-merge-<pid>.partial".
  std::filesystem::path const& path() const { return partial_; }
  // Gives the written file its final name; throws naming it when that fails.
  void commit();

private:
  std::filesystem::path final_;
  std::filesystem::path partial_;
  bool committed_ = false;
};
