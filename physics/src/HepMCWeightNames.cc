/*
 * Keeps the weight names in force as a shared immutable list: a changed set gets a new list, so
 * events holding the old one are unaffected, an equal set keeps the list, and an empty set clears
 * it.
 */
#include "physics/src/HepMCWeightNames.h"

#include <algorithm>

namespace hepmc {

void WeightNames::readRunLine(char kind, LineChecker const& line) {
  if (format_ == Format::Asciiv3 && kind == 'W') name(line.fields().begin(), line.fields().end());
}

void WeightNames::readEventLines(std::string_view text) {
  if (format_ != Format::IOGenEvent) return;
  // The first line is the event line.
  for (std::size_t at = text.find("\nN"); at != std::string_view::npos; at = text.find("\nN", at + 1)) {
    std::size_t const begin = at + 1;
    std::string_view const line = withoutTrailingBlanks(text.substr(begin, text.find('\n', begin) - begin));
    // An empty result means success; fields_[0] is then the count, so the names start one further
    // on.
    if (!splitWeightNames(line.substr(1), fields_)) name(fields_.begin() + 1, fields_.end());
  }
}

void WeightNames::name(std::vector<std::string_view>::const_iterator first,
                       std::vector<std::string_view>::const_iterator last) {
  if (first == last) {
    names_.reset();
    return;
  }
  if (names_ && std::equal(first, last, names_->begin(), names_->end())) return;
  names_ = std::make_shared<GenEventInfo::Names const>(first, last);
}

}  // namespace hepmc
