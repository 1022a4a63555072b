#pragma once
// Chooses basket sizes from what the branches wrote so far, so that one
// cluster's baskets of all branches together fit a memory budget.

#include <cstdint>
#include <vector>

namespace rootio {

struct BranchUsage {
  std::int64_t totBytes = 0;  // uncompressed bytes written (keys included)
  std::int64_t zipBytes = 0;  // bytes on disk
  std::int64_t entries = 0;
  int basketSize = 0;  // current buffer size
};

struct BasketPlan {
  int basketSize = 0;
  bool disableCompression = false;  // compression factor below the minimum
};

// Largest basket a plan gives by default (1 GiB).
inline constexpr std::uint64_t kLargestBasketSize = std::uint64_t{1} << 30;

// Sizes proportional to each branch's bytes per entry, scaled so that their
// sum stays within `budget`, rounded to whole 512-byte blocks, and at most
// `largest` bytes: a branch whose share is larger writes several baskets per
// cluster. A branch that wrote nothing keeps its size.
std::vector<BasketPlan> planBasketSizes(std::vector<BranchUsage> const& branches, std::uint64_t budget,
                                        double minCompression, std::uint64_t largest = kLargestBasketSize);

}  // namespace rootio
