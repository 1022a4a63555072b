/*
 * Decides whether a set of trigger paths accepted, and maps path names to positions.
 * Event::triggerNames() takes the parameter set ID from the results, finds that set in the
 * registry and builds a TriggerNames from its path list. Later calls with the same ID get the same
 * object from a mutex-guarded cache.
 */
#include "framework/interface/TriggerResults.h"

#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSetRegistry.h"
#include "framework/interface/TriggerNames.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace edm {

bool HLTGlobalStatus::accept() const noexcept {
  // With no paths the answer is true; any_of alone would give false.
  return paths_.empty() || std::any_of(paths_.begin(), paths_.end(), [](auto const& p) { return p.accept(); });
}

TriggerNames::TriggerNames(ParameterSet const& pset) : psetID_(pset.id()) {
  if (!pset.existsAs<std::vector<std::string>>("@trigger_paths", true))
    throw Exception(errors::Configuration)
        << "The parameter set " << psetID_.toString() << " has no tracked vstring \"@trigger_paths\"\n";
  names_ = pset.getParameter<std::vector<std::string>>("@trigger_paths");
}

std::size_t TriggerNames::triggerIndex(std::string const& name) const {
  // An absent name gives names_.size(), so compare before indexing: with three names, 3 means not
  // found.
  return static_cast<std::size_t>(std::find(names_.begin(), names_.end(), name) - names_.begin());
}

TriggerNames const& Event::triggerNames(TriggerResults const& results) {
  // One TriggerNames per process set for the whole job; entries never move.
  static std::mutex mutex;
  static std::map<ParameterSetID, std::unique_ptr<TriggerNames const>> cache;
  std::lock_guard lock(mutex);
  auto& entry = cache[results.parameterSetID()];
  if (!entry) {
    ParameterSet const* pset = pset::Registry::instance().getMapped(results.parameterSetID());
    if (!pset) {
      // The lookup above inserted a null entry; drop it before throwing. `entry` dangles from here
      // on.
      cache.erase(results.parameterSetID());
      throw Exception(errors::Configuration)
          << "No parameter set with ID " << results.parameterSetID().toString()
          << " is registered: the trigger names of this TriggerResults are unknown\n";
    }
    entry = std::make_unique<TriggerNames const>(*pset);
  }
  return *entry;
}

}  // namespace edm
