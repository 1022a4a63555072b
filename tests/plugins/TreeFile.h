#pragma once
// A ROOT file with one tree "Events" for exercising branch writers directly.
#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"

#include <filesystem>
#include <memory>

namespace pellix::test {

class TreeFile {
public:
  explicit TreeFile(std::filesystem::path const& path, char const* treeName = "Events")
      : file_(std::make_unique<TFile>(path.c_str(), "RECREATE")),
        tree_(new TTree(treeName, treeName, 99, file_.get())) {}
  ~TreeFile() { close(); }

  TTree& tree() { return *tree_; }
  void close() {
    if (!file_) return;
    file_->Write();
    file_->Close();
    file_.reset();
  }

private:
  std::unique_ptr<TFile> file_;
  TTree* tree_;  // owned by the file
};

}  // namespace pellix::test
