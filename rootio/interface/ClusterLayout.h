#pragma once
// Where a tree's clusters (entry ranges whose baskets were flushed together)
// begin, and how that is recorded in a tree header: a fixed cluster size
// (fAutoFlush) and optional ranges of clusters of one size each
// (fClusterRangeEnd / fClusterSize).

#include <cstdint>
#include <vector>

namespace rootio {

struct ClusterRanges {
  std::vector<std::int64_t> rangeEnd;  // last entry of each range, inclusive
  std::vector<std::int64_t> size;      // cluster size within each range
};

class ClusterLayout {
public:
  // A flush ended a cluster after `entries` entries; repeated or empty
  // cluster ends are ignored.
  void markClusterEnd(std::int64_t entries);

  // Entry counts at which clusters ended, ascending.
  std::vector<std::int64_t> const& clusterEnds() const { return ends_; }

  // The ranges to record for a tree of `entries` entries whose fixed cluster
  // size is `autoFlush`. Empty when the clusters are exactly the multiples of
  // a positive `autoFlush`; otherwise every cluster, including the entries
  // after the last flush, is covered by a range.
  ClusterRanges ranges(std::int64_t entries, std::int64_t autoFlush) const;

  // First entry of every cluster of a tree described by its header fields.
  // Without ranges and with autoFlush <= 0 the whole tree is one cluster.
  static std::vector<std::int64_t> clusterStarts(std::int64_t entries, std::int64_t autoFlush,
                                                 ClusterRanges const& ranges);

private:
  std::vector<std::int64_t> ends_;
};

}  // namespace rootio
