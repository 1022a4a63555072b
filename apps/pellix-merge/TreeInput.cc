#include "TreeInput.h"

#include "RootIOError.h"
#include "TDirectory.h"
#include "TKey.h"
#include "TTree.h"

#include <stdexcept>

LoadedTree::LoadedTree(const TreeInput& input, const std::string& name) {
  const TKey* key = input.directory ? input.directory->GetKey(name.c_str()) : nullptr;
  if (!key) throw std::runtime_error(input.path + ": has no tree '" + name + "'");
  TObject* object = key->ReadObj();
  tree_ = dynamic_cast<TTree*>(object);
  if (!tree_) {
    const std::string className = object->ClassName();
    delete object;
    throw std::runtime_error(input.path + ": '" + name + "' is a " + className + ", not a tree");
  }
}

LoadedTree::~LoadedTree() { delete tree_; }

std::string describeTree(const TreeInput& input, const std::string& name) {
  return input.path + ": tree '" + name + "'";
}
