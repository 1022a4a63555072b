/*
 * Keeps Ptrs in a std::vector in the order they were pushed. Nothing is sorted, merged or checked
 * on the way in, so null Ptrs, duplicates and Ptrs into different products can sit side by side.
 */
#pragma once
// edm::PtrVector<T>: an ordered list of edm::Ptr<T>.

#include "framework/interface/ClassName.h"
#include "framework/interface/Ptr.h"

#include <cstddef>
#include <vector>

namespace edm {

template <class T>
class PtrVector {
public:
  using value_type = Ptr<T>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using size_type = std::size_t;

  void push_back(value_type const& ptr) { ptrs_.push_back(ptr); }
  void reserve(size_type n) { ptrs_.reserve(n); }
  void clear() { ptrs_.clear(); }
  size_type size() const noexcept { return ptrs_.size(); }
  bool empty() const noexcept { return ptrs_.empty(); }
  // Unchecked: i must be below size(). at() throws std::out_of_range instead.
  value_type const& operator[](size_type i) const { return ptrs_[i]; }
  value_type const& at(size_type i) const { return ptrs_.at(i); }
  const_iterator begin() const noexcept { return ptrs_.begin(); }
  const_iterator end() const noexcept { return ptrs_.end(); }

private:
  std::vector<value_type> ptrs_;
};

template <class T>
struct ClassName<PtrVector<T>> {
  // Builds the name from the element type's own name, so T needs a usable ClassName.
  static std::string name() { return templateClassName("edm::PtrVector", {ClassName<T>::name()}); }
};

}  // namespace edm
