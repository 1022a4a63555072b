#pragma once
#include <algorithm>
#include <vector>

namespace edm {

// A vector of records kept ordered by their id() (T::key_type), for lookups
// by binary search. Call sort() after filling in arbitrary order.
template <class T>
class SortedCollection {
public:
  using value_type = T;
  using key_type = typename T::key_type;
  using const_iterator = typename std::vector<T>::const_iterator;

  SortedCollection() = default;
  explicit SortedCollection(std::vector<T> items) : items_(std::move(items)) { sort(); }

  void push_back(T const& item) { items_.push_back(item); }
  void sort() {
    std::stable_sort(items_.begin(), items_.end(), [](T const& a, T const& b) { return a.id() < b.id(); });
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T const& operator[](std::size_t i) const { return items_[i]; }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // The item with this id, or end().
  const_iterator find(key_type const& key) const {
    auto it =
        std::lower_bound(items_.begin(), items_.end(), key, [](T const& a, key_type const& k) { return a.id() < k; });
    return (it != items_.end() && it->id() == key) ? it : items_.end();
  }

private:
  std::vector<T> items_;
};

}  // namespace edm
