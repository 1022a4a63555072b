#pragma once
// Finds an event that two inputs both hold, by (run, luminosityBlock, event)
// read from their Events trees: merged, it would be counted twice, and its
// block's counters with it.
//
// Each input's ids are kept as spans of consecutive event numbers within a
// block, 32 bytes each: a chunk of a job or a generator file numbered 1, 2,
// 3, ... costs one span per luminosity block whatever its size; events
// numbered with gaps cost up to one span each.

#include "TreeInput.h"

#include <cstdint>
#include <optional>
#include <vector>

class EventIdOverlap {
public:
  struct Overlap {
    std::size_t earlierInput, laterInput;  // indices in the order added
    std::uint32_t run, luminosityBlock;
    std::uint64_t event;  // the first id, in (run, block, event) order, that both hold
  };

  // Reads the ids of the input's Events tree; throws naming the file when
  // they cannot be read.
  void add(TreeInput const& input);
  // The same for an input whose Events is an RNTuple.
  void addNTuple(TreeInput const& input);
  // The first event held by two inputs, if any (sorts the spans in place,
  // so that the check needs no second copy of them).
  std::optional<Overlap> first();

private:
  void append(std::uint32_t input, std::uint32_t run, std::uint32_t block, std::uint64_t event);
  struct Span {
    std::uint32_t run, luminosityBlock;
    std::uint64_t firstEvent, lastEvent;
    std::uint32_t input;
  };
  std::vector<Span> spans_;
  std::uint32_t inputs_ = 0;
};
