/*
 * Names the weight columns in a single pass, adding each accepted name to its own copy of the
 * reserved set so that later duplicates fall back to their position.
 */
#include "plugins/WeightColumnNames.h"

#include "framework/interface/Identifier.h"

namespace pellix {

std::vector<std::string> weightColumnNames(std::vector<std::string_view> const& names,
                                           std::set<std::string, std::less<>> reserved) {
  std::vector<std::string> columns;
  columns.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The set is touched only for identifiers; names "up", "up" give columns "up" and "1".
    bool const ownName = edm::isIdentifier(names[i]) && reserved.emplace(names[i]).second;
    columns.push_back(ownName ? std::string(names[i]) : std::to_string(i));
  }
  return columns;
}

}  // namespace pellix
