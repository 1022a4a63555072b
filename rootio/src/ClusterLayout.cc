/*
 * Records where clusters end and condenses them into runs of equal size; clusterStarts() expands
 * such runs back into first entries. An empty result from ranges() means that the auto-flush
 * interval alone describes the clusters, or that no cluster has been marked.
 */
#include "rootio/interface/ClusterLayout.h"

#include <algorithm>

namespace rootio {

void ClusterLayout::markClusterEnd(std::int64_t entries) {
  // Ignoring repeated or smaller marks keeps ends_ strictly increasing, so every size computed in
  // ranges() is positive.
  if (entries <= 0 || (!ends_.empty() && ends_.back() >= entries)) return;
  ends_.push_back(entries);
}

ClusterRanges ClusterLayout::ranges(std::int64_t entries, std::int64_t autoFlush) const {
  std::vector<std::int64_t> sizes;
  std::int64_t begin = 0;
  for (std::int64_t end : ends_) {
    if (end > entries) break;
    sizes.push_back(end - begin);
    begin = end;
  }
  if (sizes.empty()) return {};
  // The last cluster may be shorter than the others when it ends the tree.
  bool const lastEndsTree = begin == entries;
  bool regular = autoFlush > 0;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    bool const tail = lastEndsTree && k + 1 == sizes.size();
    regular = regular && (tail ? sizes[k] <= autoFlush : sizes[k] == autoFlush);
  }
  if (regular) return {};

  // Entries after the last mark form a final cluster.
  if (begin < entries) sizes.push_back(entries - begin);
  ClusterRanges out;
  std::int64_t last = 0;
  for (std::int64_t s : sizes) {
    last += s;
    // Ends 100, 200 and 250 in a tree of 300 entries give sizes 100, 100, 50, 50, stored as range
    // ends 199, 299 with sizes 100, 50.
    if (!out.size.empty() && out.size.back() == s)
      out.rangeEnd.back() = last - 1;
    else {
      out.rangeEnd.push_back(last - 1);
      out.size.push_back(s);
    }
  }
  return out;
}

std::vector<std::int64_t> ClusterLayout::clusterStarts(std::int64_t entries, std::int64_t autoFlush,
                                                       ClusterRanges const& ranges) {
  std::vector<std::int64_t> starts;
  std::int64_t begin = 0;
  auto addClusters = [&](std::int64_t end, std::int64_t step) {
    // Without a positive step the loop would not advance, so the whole stretch becomes one
    // cluster.
    if (step <= 0) step = end - begin;
    for (std::int64_t e = begin; e < end; e += step) starts.push_back(e);
    begin = end;
  };
  const std::size_t n = std::min(ranges.rangeEnd.size(), ranges.size.size());
  for (std::size_t j = 0; j < n; ++j) {
    // Range ends are inclusive; those past the tree are cut to its last entry.
    const std::int64_t end = ranges.rangeEnd[j] >= entries - 1 ? entries : ranges.rangeEnd[j] + 1;
    if (end > begin) addClusters(end, ranges.size[j]);
  }
  if (entries > begin) addClusters(entries, autoFlush);
  return starts;
}

}  // namespace rootio
