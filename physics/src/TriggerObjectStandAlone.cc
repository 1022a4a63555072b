/*
 * Answers queries about a trigger object: collection, filter and path names are matched against
 * patterns in which '*' stands for any run of characters, while type codes must be equal.
 */
#include "physics/interface/TriggerObjectStandAlone.h"

#include <algorithm>

#include "physics/interface/WildcardPattern.h"

namespace pat {
namespace {
// Splits the pattern once for the whole list; an empty list gives false even for "*".
bool anyMatches(std::vector<std::string> const& labels, std::string_view pattern) {
  pellix::WildcardPattern const glob(pattern);
  return std::any_of(labels.begin(), labels.end(), [&](std::string const& l) { return glob.matches(l); });
}
}  // namespace

bool TriggerObjectStandAlone::hasCollection(std::string_view pattern) const {
  return pellix::WildcardPattern(pattern).matches(collection_);
}

bool TriggerObjectStandAlone::hasTriggerObjectType(int type) const {
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}

bool TriggerObjectStandAlone::hasFilterLabel(std::string_view pattern) const {
  return anyMatches(filterLabels_, pattern);
}

bool TriggerObjectStandAlone::hasPathName(std::string_view pattern) const { return anyMatches(pathNames_, pattern); }

}  // namespace pat
