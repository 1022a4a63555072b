/*
 * Holds the parameter descriptions of one plug-in: any number tied to module labels and at most
 * one default. descriptionFor picks the one that governs a given label, validate applies it to a
 * parameter set, and print lists them all. A plug-in without descriptions gets its parameters
 * accepted unchecked.
 */
#include "framework/interface/ConfigurationDescriptions.h"

#include "framework/interface/Exception.h"

#include <cctype>

namespace edm {

ConfigurationDescriptions::ConfigurationDescriptions(std::string baseType, std::string pluginName)
    : baseType_(std::move(baseType)), pluginName_(std::move(pluginName)) {}

// Labels are compared one by one to refuse duplicates. The order of adding is kept and matters,
// since descriptionFor can fall back on the first entry.
void ConfigurationDescriptions::add(std::string const& label, ParameterSetDescription const& desc) {
  for (auto const& [existing, d] : labelled_) {
    if (existing == label) {
      throw Exception(errors::LogicError)
          << "Plug-in '" << pluginName_ << "' adds two descriptions with the label '" << label << "'";
    }
  }
  labelled_.emplace_back(label, desc);
}

void ConfigurationDescriptions::addDefault(ParameterSetDescription const& desc) {
  if (hasDefault_) {
    throw Exception(errors::LogicError) << "Plug-in '" << pluginName_ << "' adds two default descriptions";
  }
  default_ = desc;
  hasDefault_ = true;
}

void ConfigurationDescriptions::addWithDefaultLabel(ParameterSetDescription const& desc) {
  std::string label = pluginName_;
  if (!label.empty()) {
    // Lowers the first letter alone: "EmptySource" becomes "emptySource". The cast to unsigned
    // char is needed because tolower is undefined for negative char values.
    label.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(label.front())));
  }
  add(label, desc);
}

// An exact label wins, then the default, then the first labelled description; null means that
// there are none. The pointer leads into this object's own storage.
ParameterSetDescription const* ConfigurationDescriptions::descriptionFor(std::string const& moduleLabel) const {
  for (auto const& [label, d] : labelled_) {
    if (label == moduleLabel) {
      return &d;
    }
  }
  if (hasDefault_) {
    return &default_;
  }
  return labelled_.empty() ? nullptr : &labelled_.front().second;
}

void ConfigurationDescriptions::validate(ParameterSet& pset, std::string const& moduleLabel) const {
  ParameterSetDescription const* d = descriptionFor(moduleLabel);
  if (d == nullptr) {
    return;
  }
  try {
    d->validate(pset, moduleLabel);
  } catch (Exception& e) {
    // Changes the exception in flight; the bare throw then passes on the same object with its type
    // intact.
    e.addContext("validating module '" + moduleLabel + "' of type " + pluginName_);
    throw;
  }
}

void ConfigurationDescriptions::print(std::ostream& out) const {
  out << pluginName_ << " (" << baseType_ << ")\n";
  if (!comment_.empty()) {
    out << comment_ << '\n';
  }
  if (labelled_.empty() && !hasDefault_) {
    out << "No description: parameters are not checked before the " << baseType_ << " is built.\n";
    return;
  }
  for (auto const& [label, d] : labelled_) {
    out << "\nDescription for label '" << label << "':\n";
    d.print(out, 2);
  }
  if (hasDefault_) {
    out << "\nDefault description:\n";
    default_.print(out, 2);
  }
}

}  // namespace edm
