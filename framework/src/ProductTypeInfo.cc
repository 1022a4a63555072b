/*
 * Describes a product's C++ type by its names, destroyer and optional sequence access, and
 * remembers facts about pairs of element and base types. The free functions in detail read and
 * write two process-wide caches, one for base offsets and one for convertibility. They compute
 * nothing: a caller that gets a miss must work out the answer and store it.
 */
#include "framework/interface/ProductTypeInfo.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace edm {

ProductTypeInfo::ProductTypeInfo(std::type_info const& type, std::string className, void (*destroyer)(void const*),
                                 std::optional<SequenceAccess> sequence)
    : type_(&type),
      className_(std::move(className)),
      friendlyClassName_(edm::friendlyClassName(className_)),
      destroy_(destroyer),
      sequence_(sequence) {}

namespace detail {
namespace {
using Key = std::pair<std::type_index, std::type_index>;

// What is known of (element type, base type) pairs; read by every stream.
template <class Value>
class PairCache {
public:
  // Readers share the lock and get a copy, so the result stays usable after a later store.
  std::optional<Value> find(std::type_info const& element, std::type_info const& base) const {
    std::shared_lock lock(mutex_);
    auto const it = table_.find({element, base});
    if (it == table_.end()) return std::nullopt;
    return it->second;
  }
  void store(std::type_info const& element, std::type_info const& base, Value value) {
    std::unique_lock lock(mutex_);
    // A second store for the same pair replaces the first, so threads that both missed may both
    // store.
    table_.insert_or_assign(Key{element, base}, std::move(value));
  }

private:
  mutable std::shared_mutex mutex_;
  std::map<Key, Value> table_;
};

// The inner optional is the cached answer, and may itself be empty; the outer one that find adds
// tells whether the pair is known.
PairCache<std::optional<std::ptrdiff_t>>& offsets() {
  static PairCache<std::optional<std::ptrdiff_t>> cache;
  return cache;
}
PairCache<bool>& conversions() {
  static PairCache<bool> cache;
  return cache;
}
}  // namespace

// Returns false and leaves offset untouched for an unknown pair. True with an empty offset means
// that an empty answer was stored.
bool cachedBaseOffset(std::type_info const& element, std::type_info const& base,
                      std::optional<std::ptrdiff_t>& offset) {
  auto const found = offsets().find(element, base);
  if (!found) return false;
  offset = *found;
  return true;
}

void storeBaseOffset(std::type_info const& element, std::type_info const& base, std::optional<std::ptrdiff_t> offset) {
  offsets().store(element, base, offset);
}

// Empty means not yet known, which differs from a stored false; test has_value() before the value.
std::optional<bool> cachedConvertible(std::type_info const& element, std::type_info const& base) {
  return conversions().find(element, base);
}

void storeConvertible(std::type_info const& element, std::type_info const& base, bool convertible) {
  conversions().store(element, base, convertible);
}

}  // namespace detail
}  // namespace edm
