#pragma once
// Merges trees of string rows (the provenance trees of event files: the
// process histories and the parameter sets of the jobs) as a union: every
// distinct row once, in the order the inputs first show it. All inputs must
// have the same string branches.

#include "TreeInput.h"

#include <string>
#include <vector>

class TDirectory;

class DistinctRowsMerger {
public:
  DistinctRowsMerger(std::vector<TreeInput> inputs, std::string name);

  void writeInto(TDirectory& target);
  long long entries() const { return entries_; }

private:
  std::vector<TreeInput> inputs_;
  std::string name_;
  long long entries_ = 0;
};
