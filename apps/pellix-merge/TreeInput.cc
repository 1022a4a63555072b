/*
 * Looks a tree up by its key in one input's directory and holds the object read until the holder
 * goes; failures are thrown with the input's path in front.
 */
#include "TreeInput.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TTree.h"

#include <stdexcept>

LoadedTree::LoadedTree(TreeInput const& input, std::string const& name) {
  TKey const* key = input.directory ? input.directory->GetKey(name.c_str()) : nullptr;
  if (!key) throw std::runtime_error(input.path + ": has no tree '" + name + "'");
  TObject* object = key->ReadObj();
  tree_ = dynamic_cast<TTree*>(object);
  if (!tree_) {
    // The class name is copied before the delete, and the delete is needed here since a
    // constructor that throws never runs its destructor.
    const std::string className = object->ClassName();
    delete object;
    throw std::runtime_error(input.path + ": '" + name + "' is a " + className + ", not a tree");
  }
}

LoadedTree::~LoadedTree() { delete tree_; }

std::string describeTree(TreeInput const& input, std::string const& name) {
  return input.path + ": tree '" + name + "'";
}
