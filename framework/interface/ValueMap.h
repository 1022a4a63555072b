/*
 * Stores the values of all products end to end in one vector, beside a table of product IDs and
 * start offsets. A Filler collects blocks of values, and lookups see them only after fill() has
 * rebuilt both vectors. A lookup searches the table for the ID, takes the block's bounds from
 * neighbouring offsets and indexes into it. The searches need the table sorted by ID with each ID
 * present once, which insert() and fill() maintain together.
 */
#pragma once
// edm::ValueMap<T>: one value per element of one or more collection
// products, looked up by a reference (anything with id() and key()).
//
//   auto map = std::make_unique<edm::ValueMap<bool>>();
//   edm::ValueMap<bool>::Filler filler(*map);
//   filler.insert(tracksHandle, flags.begin(), flags.end());
//   filler.fill();
//   bool flag = (*mapHandle)[trackPtr];

#include "framework/interface/ClassName.h"
#include "framework/interface/ProductID.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace edm {

namespace valuemap {
[[noreturn]] void throwNoAssociatedValue();
[[noreturn]] void throwIndexOutOfBound();
[[noreturn]] void throwSizeMismatch();
[[noreturn]] void throwAlreadyFilled(ProductID id);
}  // namespace valuemap

template <class T>
class ValueMap {
public:
  using value_type = T;
  using container = std::vector<T>;
  using const_reference_type = typename container::const_reference;
  using offset = std::size_t;
  using id_offset_vector = std::vector<std::pair<ProductID, offset>>;

  class Filler {
  public:
    explicit Filler(ValueMap& map) : map_(map) {}

    // One value per element of the collection behind `handle`, in order.
    template <class H, class It>
    void insert(H const& handle, It begin, It end) {
      ProductID const id = handle.id();
      // A reference's key is used directly as the index into its block, so there must be exactly
      // one value per element. An empty collection passes and still registers its ID.
      if (static_cast<std::size_t>(std::distance(begin, end)) != handle->size()) valuemap::throwSizeMismatch();
      // Looks both in the map and among blocks still waiting, because a waiting ID is not yet
      // visible through contains().
      if (map_.contains(id) ||
          std::any_of(pending_.begin(), pending_.end(), [&](auto const& p) { return p.first == id; }))
        valuemap::throwAlreadyFilled(id);
      pending_.emplace_back(id, container(begin, end));
    }

    // Moves everything inserted so far into the map.
    void fill() {
      // Existing blocks are copied out first: a new ID may sort between old ones, which would
      // shift the offsets after it. This also lets fill() run again after further inserts.
      std::vector<std::pair<ProductID, container>> all;
      for (std::size_t i = 0; i < map_.ids_.size(); ++i) {
        auto const [first, last] = map_.range(i);
        all.emplace_back(map_.ids_[i].first, container(map_.values_.begin() + first, map_.values_.begin() + last));
      }
      for (auto& p : pending_) all.push_back(std::move(p));
      pending_.clear();
      // Restores the order that find() depends on. IDs are unique here, so the unstable sort
      // cannot change the outcome.
      std::sort(all.begin(), all.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
      map_.ids_.clear();
      map_.values_.clear();
      for (auto& [id, values] : all) {
        // The offset is taken before the values are appended. Blocks of 3 and 2 values get offsets
        // 0 and 3, and values_ ends with size 5.
        map_.ids_.emplace_back(id, map_.values_.size());
        map_.values_.insert(map_.values_.end(), values.begin(), values.end());
      }
    }

  private:
    // Held by reference, so the map must outlive its Filler. Blocks not yet passed on by fill()
    // are lost with the Filler.
    ValueMap& map_;
    std::vector<std::pair<ProductID, container>> pending_;
  };

  // Returns a reference into values_ that a later fill() invalidates, except for bool, where
  // std::vector<bool> gives a plain copy.
  const_reference_type get(ProductID id, std::size_t index) const {
    auto const it = find(id);
    if (it == ids_.end()) valuemap::throwNoAssociatedValue();
    auto const [first, last] = range(static_cast<std::size_t>(it - ids_.begin()));
    // Keeps an index from running into the next product's values. For a block from 3 to 5, index 1
    // reads position 4, while index 2 gives 5 and throws.
    if (first + index >= last) valuemap::throwIndexOutOfBound();
    return values_[first + index];
  }
  template <class RefKey>
  requires requires(RefKey const& r) {
    r.id();
    r.key();
  }
  const_reference_type operator[](RefKey const& ref) const { return get(ref.id(), ref.key()); }

  bool contains(ProductID id) const { return find(id) != ids_.end(); }
  std::size_t size() const noexcept { return values_.size(); }
  bool empty() const noexcept { return values_.empty(); }
  std::size_t idSize() const noexcept { return ids_.size(); }
  id_offset_vector const& ids() const noexcept { return ids_; }
  container const& values() const noexcept { return values_; }

private:
  typename id_offset_vector::const_iterator find(ProductID id) const {
    auto it = std::lower_bound(ids_.begin(), ids_.end(), id, [](auto const& p, ProductID x) { return p.first < x; });
    // lower_bound stops at the first ID not less than the one sought, which may be a different
    // product, hence the equality test.
    return (it != ids_.end() && it->first == id) ? it : ids_.end();
  }
  std::pair<std::size_t, std::size_t> range(std::size_t i) const {
    // A block ends where the next one starts, and the last ends at values_.size(). Two equal
    // neighbouring offsets mean an empty block.
    return {ids_[i].second, i + 1 < ids_.size() ? ids_[i + 1].second : values_.size()};
  }

  container values_;
  id_offset_vector ids_;  // sorted by product ID; offset of its first value
};

template <class T>
struct ClassName<ValueMap<T>> {
  static std::string name() { return templateClassName("edm::ValueMap", {ClassName<T>::name()}); }
};

}  // namespace edm
