#pragma once
// The descriptions a plug-in registers in its static fillDescriptions:
// labelled ones (add, addWithDefaultLabel) and one default (addDefault).
//
// Which description checks a module labelled L: the one added under L if
// any, else the default, else the first labelled one; a plug-in that adds
// none is not checked at all.

#include "framework/interface/ParameterSetDescription.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace edm {

class ConfigurationDescriptions {
public:
  // `baseType` is the plug-in category ("module", "source"), `pluginName`
  // the registered name.
  ConfigurationDescriptions(std::string baseType, std::string pluginName);

  void add(std::string const& label, ParameterSetDescription const& desc);
  void addDefault(ParameterSetDescription const& desc);
  // Label: the plug-in name with a lower-case first letter.
  void addWithDefaultLabel(ParameterSetDescription const& desc);
  void setComment(std::string comment) { comment_ = std::move(comment); }

  std::string const& pluginName() const noexcept { return pluginName_; }
  std::string const& baseType() const noexcept { return baseType_; }
  std::string const& comment() const noexcept { return comment_; }
  std::vector<std::pair<std::string, ParameterSetDescription>> const& labelled() const noexcept { return labelled_; }
  ParameterSetDescription const* defaultDescription() const noexcept { return hasDefault_ ? &default_ : nullptr; }
  // Description that checks a module of this label; null when none.
  ParameterSetDescription const* descriptionFor(std::string const& moduleLabel) const;

  // Checks and completes `pset` for the module `moduleLabel` (see above).
  void validate(ParameterSet& pset, std::string const& moduleLabel) const;

  // For `pellix-run --describe`.
  void print(std::ostream& out) const;

private:
  std::string baseType_;
  std::string pluginName_;
  std::string comment_;
  std::vector<std::pair<std::string, ParameterSetDescription>> labelled_;
  ParameterSetDescription default_;
  bool hasDefault_ = false;
};

}  // namespace edm
