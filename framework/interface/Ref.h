/*
 * Pairs a product ID and a key with a pointer to the whole collection, and looks the element up
 * again on each access, where Ptr stores the element's address. The key is checked against the
 * collection once, at construction, and later access relies on that check. The collection is not
 * owned, so it has to outlive the Ref and must not shrink below the key. RefVector keeps such Refs
 * in push order without checking them.
 */
#pragma once
// edm::Ref<C>: reference to element `key` of a collection product C;
// edm::RefVector<C>: a list of them.

#include "framework/interface/ClassName.h"
#include "framework/interface/Handle.h"
#include "framework/interface/ProductID.h"
#include "framework/interface/Ptr.h"

#include <cstddef>
#include <vector>

namespace edm {

template <class C, class T = typename C::value_type>
class Ref {
public:
  using key_type = unsigned long;
  using value_type = T;
  using product_type = C;

  Ref() = default;
  Ref(ProductID id, C const* collection, key_type key) : collection_(collection), id_(id), key_(key) {
    // With 3 elements, key 2 passes and key 3 throws. A null collection skips the check, which
    // gives a null Ref that still carries its ID and key.
    if (collection_ && key_ >= collection_->size()) throwReferenceOutOfRange("Ref", id_, key_, collection_->size());
  }
  Ref(Handle<C> const& handle, key_type key) : Ref(handle.id(), handle.product(), key) {}
  Ref(OrphanHandle<C> const& handle, key_type key) : Ref(handle.id(), handle.product(), key) {}

  // Tests for null but not for range, since the constructor has already bounded the key.
  T const* get() const noexcept { return collection_ ? &(*collection_)[key_] : nullptr; }
  T const& operator*() const { return *checked(); }
  T const* operator->() const { return checked(); }
  C const* product() const noexcept { return collection_; }

  ProductID id() const noexcept { return id_; }
  key_type key() const noexcept { return key_; }
  bool isNull() const noexcept { return collection_ == nullptr; }
  bool isNonnull() const noexcept { return collection_ != nullptr; }
  bool isAvailable() const noexcept { return collection_ != nullptr; }
  bool operator!() const noexcept { return isNull(); }

  // The same element as an edm::Ptr (to T or to one of its bases).
  template <class B = T>
  Ptr<B> toPtr() const {
    // get() turns a null Ref into a null address, so the resulting Ptr is null too but keeps the
    // ID and key. When B is a base of T, the pointer conversion happens in this call.
    return Ptr<B>(id_, get(), key_);
  }

  // The collection pointer takes no part, so a null Ref equals a non-null one with the same ID and
  // key.
  friend bool operator==(Ref const& a, Ref const& b) noexcept { return a.id_ == b.id_ && a.key_ == b.key_; }
  friend bool operator<(Ref const& a, Ref const& b) noexcept {
    // Keys decide only within one product: under the same ID, key 2 sorts before key 5.
    return a.id_ == b.id_ ? a.key_ < b.key_ : a.id_ < b.id_;
  }

private:
  T const* checked() const {
    if (!collection_) throwNullReference("Ref");
    return get();
  }

  C const* collection_ = nullptr;
  ProductID id_;
  key_type key_ = 0;
};

template <class C, class T = typename C::value_type>
class RefVector {
public:
  using value_type = Ref<C, T>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using size_type = std::size_t;

  void push_back(value_type const& ref) { refs_.push_back(ref); }
  void reserve(size_type n) { refs_.reserve(n); }
  void clear() { refs_.clear(); }
  size_type size() const noexcept { return refs_.size(); }
  bool empty() const noexcept { return refs_.empty(); }
  // No range check here; at() has one.
  value_type const& operator[](size_type i) const { return refs_[i]; }
  value_type const& at(size_type i) const { return refs_.at(i); }
  const_iterator begin() const noexcept { return refs_.begin(); }
  const_iterator end() const noexcept { return refs_.end(); }

private:
  std::vector<value_type> refs_;
};

template <class C, class T>
struct ClassName<RefVector<C, T>> {
  // Only C enters the name; T is left out even when it is not C's default value type.
  static std::string name() { return templateClassName("edm::RefVector", {ClassName<C>::name()}); }
};

}  // namespace edm
