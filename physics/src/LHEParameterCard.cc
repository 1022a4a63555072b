/*
 * Looks up and stores the parameters of a card, with names compared regardless of case and index
 * lists compared exactly. Lookups return a pointer into the card, or null if nothing matches;
 * changing the card can make that pointer invalid.
 */
#include "physics/interface/LHEParameterCard.h"

#include <algorithm>
#include <utility>

namespace lhef {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

Parameter const* ParameterBlock::find(std::span<int const> indices) const {
  // Length and order count: {1} does not match {1, 1}.
  for (auto const& p : parameters)
    if (std::ranges::equal(p.indices, indices)) return &p;
  return nullptr;
}

ParameterBlock const* ParameterCard::block(std::string_view name) const {
  for (auto const& b : blocks_)
    if (equalIgnoringCase(b.name, name)) return &b;
  return nullptr;
}

Parameter const* ParameterCard::find(std::string_view name) const {
  for (auto const& b : blocks_)
    for (auto const& p : b.parameters)
      if (equalIgnoringCase(p.name, name)) return &p;
  return nullptr;
}

void ParameterCard::add(ParameterBlock block) {
  // A later block replaces the earlier one as a whole and moves to the end, which also changes the
  // order in which find searches.
  std::erase_if(blocks_, [&](ParameterBlock const& b) { return equalIgnoringCase(b.name, block.name); });
  blocks_.push_back(std::move(block));
}

void ParameterCard::set(std::string_view block, Parameter parameter) {
  auto b = std::ranges::find_if(blocks_, [&](ParameterBlock const& x) { return equalIgnoringCase(x.name, block); });
  if (b == blocks_.end()) {
    blocks_.push_back({std::string(block), {}});
    // push_back may have invalidated the old iterator, so it is taken anew.
    b = blocks_.end() - 1;
  }
  auto p = std::ranges::find_if(b->parameters, [&](Parameter const& x) { return x.indices == parameter.indices; });
  if (p == b->parameters.end())
    b->parameters.push_back(std::move(parameter));
  else
    *p = std::move(parameter);
}

}  // namespace lhef
