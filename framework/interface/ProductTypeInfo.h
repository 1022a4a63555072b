#pragma once
// What the framework knows about one product type: its names, how to destroy
// it, and, for sequences (std::vector and anything indexable the same way),
// how to reach the elements so that edm::View<Base> can present them.

#include "framework/interface/ClassName.h"

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace edm {

// A container whose elements sit at &c[i] for i < c.size().
template <class C>
concept IndexableSequence = requires(C const& c, std::size_t i) {
  typename C::value_type;
  { c.size() } -> std::convertible_to<std::size_t>;
  { &c[i] } -> std::convertible_to<typename C::value_type const*>;
};

struct SequenceAccess {
  std::type_info const* elementType;
  std::size_t (*size)(void const* product);
  void const* (*at)(void const* product, std::size_t index);
  // Throws the element's address as a pointer to its own type, so that a
  // handler for a pointer to a base class can catch it (see ElementCast).
  void (*throwElement)(void const* element);
};

class ProductTypeInfo {
public:
  ProductTypeInfo(std::type_info const& type, std::string className, void (*destroyer)(void const*),
                  std::optional<SequenceAccess> sequence);

  std::type_info const& type() const noexcept { return *type_; }
  std::string const& className() const noexcept { return className_; }
  std::string const& friendlyClassName() const noexcept { return friendlyClassName_; }
  SequenceAccess const* sequence() const noexcept { return sequence_ ? &*sequence_ : nullptr; }
  void destroy(void const* product) const { destroy_(product); }

private:
  std::type_info const* type_;
  std::string className_;
  std::string friendlyClassName_;
  void (*destroy_)(void const*);
  std::optional<SequenceAccess> sequence_;
};

template <class T>
ProductTypeInfo const& productTypeInfo() {
  static ProductTypeInfo const info = [] {
    std::optional<SequenceAccess> sequence;
    if constexpr (IndexableSequence<T>) {
      using E = typename T::value_type;
      sequence =
          SequenceAccess{&typeid(E), [](void const* p) -> std::size_t { return static_cast<T const*>(p)->size(); },
                         [](void const* p, std::size_t i) -> void const* { return &(*static_cast<T const*>(p))[i]; },
                         [](void const* e) { throw static_cast<E const*>(e); }};
    }
    return ProductTypeInfo(
        typeid(T), ClassName<T>::name(), [](void const* p) { delete static_cast<T const*>(p); }, sequence);
  }();
  return info;
}

namespace detail {
// Remembered offset of the base inside an element of the sequence's type
// (std::nullopt: not a public unambiguous base). Elements of one sequence all
// have exactly its element type, so one offset fits them all. Returns false
// when the pair has not been seen yet.
bool cachedBaseOffset(std::type_info const& element, std::type_info const& base, std::optional<std::ptrdiff_t>& offset);
void storeBaseOffset(std::type_info const& element, std::type_info const& base, std::optional<std::ptrdiff_t> offset);
// Remembered answer to "do elements of this type convert to the base?";
// std::nullopt when the pair has not been seen yet. A view asks once per
// event, and the test throws, so it runs once per pair.
std::optional<bool> cachedConvertible(std::type_info const& element, std::type_info const& base);
void storeConvertible(std::type_info const& element, std::type_info const& base, bool convertible);
}  // namespace detail

// Pointer arithmetic from an element of a sequence to its base class B.
template <class B>
class ElementCast {
public:
  // True when the sequence's elements are (or derive from) B.
  static bool convertible(SequenceAccess const& seq) {
    if (*seq.elementType == typeid(B)) return true;
    if (auto const known = detail::cachedConvertible(*seq.elementType, typeid(B))) return *known;
    bool result = false;
    try {
      seq.throwElement(nullptr);
    } catch (B const*) {
      result = true;
    } catch (...) {}
    detail::storeConvertible(*seq.elementType, typeid(B), result);
    return result;
  }

  // Offset of B in an element; `sample` is any element of the sequence.
  static std::optional<std::ptrdiff_t> offset(SequenceAccess const& seq, void const* sample) {
    if (*seq.elementType == typeid(B)) return std::ptrdiff_t{0};
    std::optional<std::ptrdiff_t> result;
    if (detail::cachedBaseOffset(*seq.elementType, typeid(B), result)) return result;
    try {
      seq.throwElement(sample);
    } catch (B const* base) {
      result = reinterpret_cast<char const*>(base) - static_cast<char const*>(sample);
    } catch (...) {}
    detail::storeBaseOffset(*seq.elementType, typeid(B), result);
    return result;
  }
};

}  // namespace edm
