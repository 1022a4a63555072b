/*
 * Finds an event's vertices by their numbers in the file; index() must sort the list before find()
 * can search it by halves.
 */
#include "physics/src/HepMCFormatParser.h"

#include <algorithm>

namespace hepmc {

void VertexNumbers::index() {
  std::sort(numbers_.begin(), numbers_.end());
  for (std::size_t i = 1; i < numbers_.size(); ++i)
    if (numbers_[i].number == numbers_[i - 1].number)
      throw EventProblem{numbers_[i].line, "vertex " + std::string(what_) + " " + std::to_string(numbers_[i].number) +
                                               " is taken by the vertex on line " +
                                               std::to_string(numbers_[i - 1].line)};
}

std::uint32_t VertexNumbers::find(int number) const {
  auto const at = std::lower_bound(numbers_.begin(), numbers_.end(), Number{number, 0, 0});
  return at == numbers_.end() || at->number != number ? EventGraph::kNone : at->vertex;
}

}  // namespace hepmc
