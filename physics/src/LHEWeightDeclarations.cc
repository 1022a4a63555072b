/*
 * Keeps weight declarations and their groups in the order they were added, with a map from weight
 * id to index; a group has to be added before a weight can name its index.
 */
#include "physics/interface/LHEWeightDeclarations.h"

namespace lhef {

std::optional<std::string_view> WeightGroup::attribute(std::string_view name) const {
  for (auto const& [key, value] : attributes)
    if (key == name) return std::string_view(value);
  return std::nullopt;
}

// The group's type stands in only when no "name" attribute exists; a name that is present but
// empty is still the name.
std::string_view WeightGroup::name() const {
  if (auto const n = attribute("name")) return *n;
  return attribute("type").value_or(std::string_view());
}

std::optional<std::size_t> WeightDeclarations::position(std::string_view id) const {
  auto const it = positions_.find(std::string(id));
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

WeightGroup const* WeightDeclarations::group(std::string_view name) const {
  for (auto const& g : groups_)
    if (g.name() == name) return &g;
  return nullptr;
}

std::size_t WeightDeclarations::addGroup(std::vector<std::pair<std::string, std::string>> attributes,
                                         std::uint64_t line) {
  groups_.push_back({std::move(attributes), {}, line});
  return groups_.size() - 1;
}

bool WeightDeclarations::addWeight(std::string id, std::string text, std::optional<std::size_t> group,
                                   std::uint64_t line) {
  // The id is registered with the index the weight is about to get, so a duplicate returns false
  // before either list changes.
  if (!positions_.emplace(id, weights_.size()).second) return false;
  if (group) groups_.at(*group).weights.push_back(weights_.size());
  weights_.push_back({std::move(id), std::move(text), group, line});
  return true;
}

}  // namespace lhef
