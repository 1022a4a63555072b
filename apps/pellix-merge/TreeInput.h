#pragma once
// One input's copy of a tree being merged, and its header loaded for as long
// as it is needed: mergers hold one input's header at a time where they can,
// since the basket tables of a large tree are large too.

#include <memory>
#include <string>
#include <vector>

class TDirectory;
class TTree;

struct TreeInput {
  std::string path;       // the input file, for messages
  TDirectory* directory;  // where the tree's key is
};

class LoadedTree {
public:
  // Reads the header of the tree `name`; throws naming the file when it is
  // missing or cannot be read.
  LoadedTree(TreeInput const& input, std::string const& name);
  ~LoadedTree();
  LoadedTree(LoadedTree const&) = delete;
  LoadedTree& operator=(LoadedTree const&) = delete;

  TTree& operator*() const { return *tree_; }
  TTree* operator->() const { return tree_; }

private:
  TTree* tree_;  // attached to the input's directory until deleted
};

// "a.root: tree 'Events'", for messages.
std::string describeTree(TreeInput const& input, std::string const& name);
