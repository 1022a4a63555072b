/*
 * Presents a product of concrete elements as a list of T by keeping one pointer per element, in
 * product order, plus the product's ID. The constructor reads the product through its type-erased
 * SequenceAccess and adjusts each address to the T part of the element. Iterators walk the pointer
 * list and dereference twice, so callers see T and not T const*. Nothing is copied or owned: the
 * view, its iterators' targets and the Ptrs it hands out hold only while the product lives.
 */
#pragma once
// edm::View<T>: read-only, indexed view of a sequence product whose elements
// are T or derive from T (std::vector<pat::Jet> seen as View<reco::Candidate>).
// Modules ask for it like any product: consumes<edm::View<T>>(tag).

#include "framework/interface/ClassName.h"
#include "framework/interface/ProductID.h"
#include "framework/interface/ProductTypeInfo.h"
#include "framework/interface/Ptr.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace edm {

[[noreturn]] void throwNotViewable(std::string const& productClass, std::string const& viewClass);

template <class T>
class View {
public:
  using value_type = T;
  using size_type = std::size_t;

  // Wraps an iterator over the pointer list, so it also becomes invalid when the View that holds
  // the list is destroyed.
  class const_iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T const*;
    using reference = T const&;

    const_iterator() = default;
    explicit const_iterator(typename std::vector<T const*>::const_iterator it) : it_(it) {}
    reference operator*() const { return **it_; }
    pointer operator->() const { return *it_; }
    // Steps n places in the pointer list first, then follows the pointer found there; elements
    // need not be sizeof(T) apart.
    reference operator[](difference_type n) const { return *it_[n]; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++it_;
      return old;
    }
    const_iterator& operator--() {
      --it_;
      return *this;
    }
    const_iterator operator--(int) {
      auto old = *this;
      --it_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      it_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      it_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const_iterator const& a, const_iterator const& b) { return a.it_ - b.it_; }
    // Compares places in the pointer list, not element addresses. The defaulted operator also
    // supplies ==, and both are meaningful only within one View.
    friend auto operator<=>(const_iterator const&, const_iterator const&) = default;

  private:
    typename std::vector<T const*>::const_iterator it_;
  };

  View() = default;
  // The elements of a sequence product (see ProductTypeInfo).
  View(ProductTypeInfo const& type, void const* product, ProductID id) : id_(id) {
    SequenceAccess const* seq = type.sequence();
    // Runs before the size is read, so an unsuitable element type throws even when the product is
    // empty.
    if (!seq || !ElementCast<T>::convertible(*seq)) throwNotViewable(type.className(), ClassName<View>::name());
    std::size_t const n = seq->size(product);
    items_.reserve(n);
    // Measuring the offset below needs a first element. An empty product leaves an empty view that
    // still has its ID.
    if (n == 0) return;
    // Byte distance from the start of an element to its T part, measured on element 0 and applied
    // to all. With an offset of 16, an element at address 1000 is seen as a T at 1016. The plain
    // byte arithmetic is needed because the element's concrete type is not known here.
    std::ptrdiff_t const offset = *ElementCast<T>::offset(*seq, seq->at(product, 0));
    for (std::size_t i = 0; i < n; ++i)
      items_.push_back(reinterpret_cast<T const*>(static_cast<char const*>(seq->at(product, i)) + offset));
  }

  size_type size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  // Unchecked, as are front() and back(), which need a non-empty view; at() and ptrAt() throw
  // std::out_of_range.
  T const& operator[](size_type i) const { return *items_[i]; }
  T const& at(size_type i) const { return *items_.at(i); }
  T const& front() const { return *items_.front(); }
  T const& back() const { return *items_.back(); }
  const_iterator begin() const noexcept { return const_iterator(items_.begin()); }
  const_iterator end() const noexcept { return const_iterator(items_.end()); }

  ProductID id() const noexcept { return id_; }
  // The reference to position i, keyed by the underlying product.
  Ptr<T> ptrAt(size_type i) const { return Ptr<T>(id_, items_.at(i), i); }
  // Gives the same Ptrs as calling ptrAt() for every position. The loop bounds i itself, so the
  // unchecked access is enough.
  std::vector<Ptr<T>> ptrs() const {
    std::vector<Ptr<T>> result;
    result.reserve(items_.size());
    for (size_type i = 0; i < items_.size(); ++i) result.emplace_back(id_, items_[i], i);
    return result;
  }

private:
  // Position i here is element i of the product, which is why ptrAt() can use it as the key.
  std::vector<T const*> items_;
  ProductID id_;
};

template <class T>
struct ClassName<View<T>> {
  static std::string name() { return templateClassName("edm::View", {ClassName<T>::name()}); }
};

// Lets templates tell a View from an ordinary product type at compile time. Only the plain type
// matches: View<T> const or a reference to it gives false.
template <class T>
struct IsView : std::false_type {};
template <class T>
struct IsView<View<T>> : std::true_type {
  using element_type = T;
};

}  // namespace edm
