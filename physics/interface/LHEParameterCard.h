#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lhef {

// One line "INDEX... VALUE # name ..." of a parameter-card block; the name
// is the first word of the comment (empty without one).
struct Parameter {
  std::vector<int> indices;
  double value = 0;
  std::string name;
};

// "BLOCK NAME [ARGUMENTS]" and its parameters in file order. The name keeps
// the words after BLOCK as written, joined by one space ("SMEFT",
// "QNUMBERS 82"). Decay widths form the block "DECAY": "DECAY 6 1.5 # wt"
// is its parameter {6} = 1.5 named "wt".
struct ParameterBlock {
  std::string name;
  std::vector<Parameter> parameters;

  // The parameter with these indices, or null.
  Parameter const* find(std::span<int const> indices) const;
};

// The parameter card of the header's <slha> (or <MGParamCard>) block, the
// card the events were generated with. Block and parameter names compare
// without regard to case, as the card's readers do.
class ParameterCard {
public:
  std::vector<ParameterBlock> const& blocks() const { return blocks_; }
  bool empty() const { return blocks_.empty(); }

  ParameterBlock const* block(std::string_view name) const;
  // The first parameter named `name`, in block order, or null.
  Parameter const* find(std::string_view name) const;

  // A block named like an earlier one replaces it: the later one holds,
  // and comes last.
  void add(ParameterBlock block);
  // A parameter of `block` (created last if the card has none); one with the
  // same indices replaces the earlier.
  void set(std::string_view block, Parameter parameter);

private:
  std::vector<ParameterBlock> blocks_;
};

// Equal but for the case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace lhef
