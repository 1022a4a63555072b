/*
 * Decides which branches an output module keeps. The constructor turns each command into a rule of
 * four patterns and rejects malformed ones, so selected() needs no checks of its own. It applies
 * the rules in order, and the last one that matches decides.
 */
#include "framework/interface/ProductSelector.h"

#include "framework/interface/Exception.h"

#include <sstream>

namespace edm {

bool globMatch(std::string const& pattern, std::string const& text) {
  // Iterative matcher with backtracking to the last '*'.
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos) {
      // On a mismatch the last '*' takes in one more character and matching resumes right after
      // it. For "a*c" and "abcc" the star first covers "b", then "bc", after which the final "c"
      // fits.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ProductSelector::ProductSelector(std::vector<std::string> const& commands, std::string const& moduleLabel) {
  for (auto const& command : commands) {
    std::istringstream in(command);
    std::string action, pattern, extra;
    in >> action >> pattern;
    // A third word makes the command malformed, so patterns cannot contain spaces.
    bool const wellFormed = (action == "keep" || action == "drop") && !pattern.empty() && !(in >> extra);
    Rule rule{action == "keep", {}};
    bool fieldsOk = true;
    if (wellFormed && pattern != "*") {
      std::size_t start = 0;
      for (int i = 0; i < 4; ++i) {
        auto const end = pattern.find('_', start);
        // The first three fields must be followed by an underscore and the last must not. "a_b_c"
        // fails at the third field, "a_b_c_d_e" at the fourth.
        if ((i < 3) == (end == std::string::npos)) {
          fieldsOk = false;
          break;
        }
        rule.fields[i] = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end + 1;
      }
    } else {
      // Malformed commands pass through here too, but are rejected below before the rule is
      // stored.
      for (auto& field : rule.fields) field = "*";
    }
    if (!wellFormed || !fieldsOk)
      throw Exception(errors::Configuration)
          << "Output module '" << moduleLabel << "': the output command \"" << command
          << "\" is not \"keep\" or \"drop\" followed by \"*\" or "
             "friendlyClassName_moduleLabel_productInstanceName_processName\n";
    rules_.push_back(std::move(rule));
  }
}

bool ProductSelector::selected(BranchDescription const& branch) const {
  std::string const* fields[4] = {&branch.friendlyClassName(), &branch.moduleLabel(), &branch.productInstanceName(),
                                  &branch.processName()};
  // A branch that no rule matches is dropped, so a list needs at least one "keep" to select
  // anything.
  bool keep = false;
  for (auto const& rule : rules_) {
    bool matches = true;
    for (int i = 0; i < 4 && matches; ++i) matches = globMatch(rule.fields[i], *fields[i]);
    if (matches) keep = rule.keep;
  }
  return keep;
}

}  // namespace edm
