/*
 * Keeps one process-wide table from a C++ type to a type-erased service, which find() reads and
 * swap() updates under one mutex.
 */
#include "framework/interface/Service.h"

#include "framework/interface/Exception.h"

#include <map>
#include <mutex>

namespace edm {

namespace {
std::mutex serviceMutex;
std::map<std::type_index, std::shared_ptr<void>>& services() {
  static std::map<std::type_index, std::shared_ptr<void>> table;
  return table;
}
}  // namespace

void* ServiceRegistry::find(std::type_info const& type) {
  std::lock_guard lock(serviceMutex);
  auto const it = services().find(type);
  return it == services().end() ? nullptr : it->second.get();
}

// Returns the previous service, null if there was none. Handing it out means its destructor can't
// run while the lock is held, where a call to find() would deadlock.
std::shared_ptr<void> ServiceRegistry::swap(std::type_info const& type, std::shared_ptr<void> service) {
  std::lock_guard lock(serviceMutex);
  auto& slot = services()[type];
  std::swap(slot, service);
  return service;
}

void throwMissingService(std::string const& className) {
  throw Exception(errors::NotFound) << "Service request unable to find requested service with C++ type '" << className
                                    << "'\n";
}

}  // namespace edm
