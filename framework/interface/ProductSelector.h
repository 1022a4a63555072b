#pragma once
// Output commands: "keep PATTERN" / "drop PATTERN" rules over branch names
// friendlyClassName_moduleLabel_productInstanceName_processName. A pattern
// is "*" or four '_'-separated fields with '*' and '?' wildcards; the last
// rule that matches a product decides. No rule matching means dropped.

#include "framework/interface/BranchDescription.h"

#include <string>
#include <vector>

namespace edm {

class ProductSelector {
public:
  // Throws edm::Exception(Configuration) naming a malformed command and the
  // module label.
  ProductSelector(std::vector<std::string> const& commands, std::string const& moduleLabel);

  bool selected(BranchDescription const& branch) const;

private:
  struct Rule {
    bool keep;
    std::string fields[4];  // class, label, instance, process patterns
  };
  std::vector<Rule> rules_;
};

// Glob match with '*' (any run) and '?' (any one character).
bool globMatch(std::string const& pattern, std::string const& text);

}  // namespace edm
