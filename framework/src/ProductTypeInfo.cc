/*
 * Describes a product class at run time and caches the pointer offsets between element classes and
 * their bases. Lookups share the lock; only storing an offset takes it exclusively.
 */
#include "framework/interface/ProductTypeInfo.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace edm {

// className_ must be declared before friendlyClassName_, which is computed from the member after
// the argument has been moved into it.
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
std::shared_mutex offsetMutex;
std::map<Key, std::optional<std::ptrdiff_t>>& offsets() {
  static std::map<Key, std::optional<std::ptrdiff_t>> table;
  return table;
}
}  // namespace

// The return value tells whether the pair is in the cache. A stored offset may itself be empty, so
// an empty offset alone does not mean the pair is unknown. On false, offset is left untouched.
bool cachedBaseOffset(std::type_info const& element, std::type_info const& base,
                      std::optional<std::ptrdiff_t>& offset) {
  std::shared_lock lock(offsetMutex);
  auto const it = offsets().find({element, base});
  if (it == offsets().end()) return false;
  offset = it->second;
  return true;
}

void storeBaseOffset(std::type_info const& element, std::type_info const& base, std::optional<std::ptrdiff_t> offset) {
  std::unique_lock lock(offsetMutex);
  offsets()[{element, base}] = offset;
}

}  // namespace detail
}  // namespace edm
