#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lhef {

// One <weight id="..."> of the header's <initrwgt>: its id, its text (what
// the generator changed for it, trimmed) and its <weightgroup>.
struct WeightDeclaration {
  std::string id;
  std::string text;
  std::optional<std::size_t> group;  // position in WeightDeclarations::groups(); none outside a group
  std::uint64_t line = 0;            // of its <weight> tag in the file (0: not from a file)
};

// A <weightgroup>: its attributes in file order (name, type, combine, ...)
// and its weights, as positions in the header's list of weights.
struct WeightGroup {
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::size_t> weights;
  std::uint64_t line = 0;  // of its <weightgroup> tag in the file (0: not from a file)

  std::optional<std::string_view> attribute(std::string_view name) const;
  // The "name" attribute, else the "type" attribute (older files), else empty.
  std::string_view name() const;
};

// The weights a file declares, in header order: the order of each event's
// weights (LHEEventProduct::weights()).
class WeightDeclarations {
public:
  std::vector<WeightDeclaration> const& weights() const { return weights_; }
  std::vector<WeightGroup> const& groups() const { return groups_; }
  std::size_t size() const { return weights_.size(); }
  bool empty() const { return weights_.empty(); }

  // Position of the weight with this id.
  std::optional<std::size_t> position(std::string_view id) const;
  // The first group named `name` (see WeightGroup::name()), or null.
  WeightGroup const* group(std::string_view name) const;

  // Building, in file order. addWeight is false, and adds nothing, when
  // the id is already declared.
  std::size_t addGroup(std::vector<std::pair<std::string, std::string>> attributes, std::uint64_t line = 0);
  bool addWeight(std::string id, std::string text, std::optional<std::size_t> group, std::uint64_t line = 0);

private:
  std::vector<WeightDeclaration> weights_;
  std::vector<WeightGroup> groups_;
  std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace lhef
