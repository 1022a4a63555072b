#pragma once
// edm::Ptr<T>: reference to one element of a product by product ID and
// index. It also keeps the element's address, valid while the product's
// owner (event, run, luminosity block) lives.
//
//   edm::Ptr<reco::Candidate> p(handle, 3);   // handle to std::vector<Derived>
//   edm::Ptr<reco::Candidate> q = view.ptrAt(3);

#include "framework/interface/Handle.h"
#include "framework/interface/ProductID.h"

#include <concepts>
#include <cstddef>

namespace edm {

[[noreturn]] void throwNullReference(char const* kind);
[[noreturn]] void throwReferenceOutOfRange(char const* kind, ProductID id, std::size_t key, std::size_t size);

template <class T>
class Ptr {
public:
  using key_type = unsigned long;
  using value_type = T;

  Ptr() = default;
  Ptr(ProductID id, T const* item, key_type key) : item_(item), id_(id), key_(key) {}

  // Element `key` of the sequence product behind the handle.
  template <class C>
  requires std::convertible_to<typename C::value_type const*, T const*> Ptr(Handle<C> const& handle, key_type key)
      : Ptr(handle.id(), element(*handle, handle.id(), key), key) {}
  template <class C>
  requires std::convertible_to<typename C::value_type const*, T const*> Ptr(OrphanHandle<C> const& handle, key_type key)
      : Ptr(handle.id(), element(*handle, handle.id(), key), key) {}

  // A Ptr to a derived class converts to a Ptr to its base.
  template <class U>
  requires(!std::same_as<U, T> && std::convertible_to<U const*, T const*>)
      Ptr(Ptr<U> const& other)  // NOLINT: implicit like a pointer conversion
      : item_(other.get()), id_(other.id()), key_(other.key()) {}

  T const* get() const noexcept { return item_; }
  T const& operator*() const { return *checked(); }
  T const* operator->() const { return checked(); }

  ProductID id() const noexcept { return id_; }
  key_type key() const noexcept { return key_; }
  bool isNull() const noexcept { return item_ == nullptr; }
  bool isNonnull() const noexcept { return item_ != nullptr; }
  bool isAvailable() const noexcept { return item_ != nullptr; }
  bool operator!() const noexcept { return isNull(); }

  friend bool operator==(Ptr const& a, Ptr const& b) noexcept { return a.id_ == b.id_ && a.key_ == b.key_; }
  friend bool operator<(Ptr const& a, Ptr const& b) noexcept {
    return a.id_ == b.id_ ? a.key_ < b.key_ : a.id_ < b.id_;
  }

private:
  template <class C>
  static T const* element(C const& collection, ProductID id, key_type key) {
    if (key >= collection.size()) throwReferenceOutOfRange("Ptr", id, key, collection.size());
    return &collection[key];
  }
  T const* checked() const {
    if (!item_) throwNullReference("Ptr");
    return item_;
  }

  T const* item_ = nullptr;
  ProductID id_;
  key_type key_ = 0;
};

}  // namespace edm
