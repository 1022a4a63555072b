#pragma once
// Concatenates the Events RNTuples of event files in input order: every
// cluster's pages are copied as stored (each read and decoded first, unless
// told not to: a damaged page is an error naming the file, field and
// cluster), and one page list and footer for all of them are written anew.
// Every input must have the fields and columns of the first.

#include "TreeInput.h"

#include <cstdint>
#include <string>
#include <vector>

class TFile;

class NTupleConcatenation {
public:
  NTupleConcatenation(std::vector<TreeInput> inputs, bool verifyPages);
  // Writes the Events RNTuple into `target`.
  void writeInto(TFile& target);
  std::uint64_t entries() const { return entries_; }
  std::uint64_t clusters() const { return clusters_; }

private:
  std::vector<TreeInput> inputs_;
  bool verify_;
  std::uint64_t entries_ = 0;
  std::uint64_t clusters_ = 0;
};
