/*
 * Divides a memory budget among branches in proportion to the bytes each writes per entry. One
 * pass adds up the bytes of an entry over the branches and derives how many entries fit the
 * budget; a second turns that number into a basket size for each branch and judges its
 * compression. Plans come back in the order of the input.
 */
#include "rootio/src/BasketSizing.h"

#include <algorithm>
#include <cmath>

namespace rootio {
namespace {
constexpr double kBlock = 512;
}  // namespace

std::vector<BasketPlan> planBasketSizes(std::vector<BranchUsage> const& branches, std::uint64_t budget,
                                        double minCompression, std::uint64_t largestBasket) {
  double bytesPerEntry = 0;
  // Branches without entries add nothing, which also avoids dividing by zero.
  for (auto const& b : branches)
    if (b.entries > 0) bytesPerEntry += static_cast<double>(b.totBytes) / static_cast<double>(b.entries);
  double const entriesPerCluster = bytesPerEntry > 0 ? static_cast<double>(budget) / bytesPerEntry : 0;
  // A limit of its own is met in whole blocks.
  double const limit = std::floor(static_cast<double>(largestBasket) / kBlock) * kBlock;
  // At least one block, since std::clamp below needs an upper bound no smaller than its lower one.
  double const largest =
      std::clamp(std::min(static_cast<double>(budget), limit), kBlock, static_cast<double>(kLargestBasketSize));

  std::vector<BasketPlan> plans;
  plans.reserve(branches.size());
  for (auto const& b : branches) {
    BasketPlan plan{b.basketSize, false};
    if (b.entries > 0 && b.totBytes > 0 && entriesPerCluster > 0) {
      // With a budget of 1,000,000 and branches of 8 and 2 bytes per entry, 100,000 entries fit.
      // The shares of 800,000 and 200,000 bytes round down to 799,744 and 199,680.
      double const want = static_cast<double>(b.totBytes) / static_cast<double>(b.entries) * entriesPerCluster;
      plan.basketSize = static_cast<int>(std::clamp(std::floor(want / kBlock) * kBlock, kBlock, largest));
    }
    // 1000 bytes stored in 950 give a factor of about 1.05, so a minimum of 1.1 turns compression
    // off. With nothing on disk yet there is no factor to judge.
    plan.disableCompression =
        b.zipBytes > 0 && static_cast<double>(b.totBytes) / static_cast<double>(b.zipBytes) < minCompression;
    plans.push_back(plan);
  }
  return plans;
}

}  // namespace rootio
