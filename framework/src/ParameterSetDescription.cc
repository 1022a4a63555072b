/*
 * Holds the list of parameters a module may be given, checks a ParameterSet against it and prints
 * it as help text. The add methods go through insert, which keeps names unique, and put default
 * values in defaults_, a ParameterSet filed under the same names. validate runs collectProblems,
 * which calls checkOne for each description and recurses into nested sets, filling missing values
 * into the set as it goes. Problems gather in one shared vector, so a single exception can report
 * them all. print walks the same descriptions and reads the same defaults.
 */
#include "framework/interface/ParameterSetDescription.h"

#include "base/interface/ClosestName.h"

#include "framework/interface/Exception.h"

#include <algorithm>

namespace edm {

namespace {

std::string kindText(ParameterType type, bool tracked) {
  std::string out = tracked ? "tracked " : "untracked ";
  out += parameterTypeName(type);
  return out;
}

// T is deduced from the argument, so a ParameterSet and a vector of them each reach the matching
// add call.
template <class T>
void putBack(ParameterSet& pset, std::string const& name, bool tracked, T value) {
  if (tracked) {
    pset.addParameter<T>(name, std::move(value));
  } else {
    pset.addUntrackedParameter<T>(name, std::move(value));
  }
}

}  // namespace

ParameterDescription::ParameterDescription(std::string name, ParameterType type, bool tracked, bool optional)
    : name_(std::move(name)), type_(type), tracked_(tracked), optional_(optional) {}

// Returns this so that the call can be chained onto the pointer an add method returns.
ParameterDescription* ParameterDescription::setComment(std::string comment) {
  comment_ = std::move(comment);
  return this;
}

ParameterSetDescription::ParameterSetDescription() = default;

// A linear search; the result is null when the name is not described and otherwise points into
// parameters_, which keeps ownership.
ParameterDescription const* ParameterSetDescription::find(std::string const& name) const {
  auto it = std::find_if(parameters_.begin(), parameters_.end(),
                         [&](ParameterDescription const& d) { return d.name() == name; });
  return it == parameters_.end() ? nullptr : &*it;
}

ParameterDescription* ParameterSetDescription::insert(std::string const& name, ParameterType type, bool tracked,
                                                      bool optional) {
  // The empty test comes first because front() needs at least one character. Names starting with
  // '@' are refused here since collectProblems skips them as the host's.
  if (name.empty() || name.front() == '@') {
    throw Exception(errors::LogicError) << "Invalid parameter name '" << name << "' in a description";
  }
  if (find(name) != nullptr) {
    throw Exception(errors::LogicError) << "Parameter '" << name << "' is described twice";
  }
  return &parameters_.emplace_back(name, type, tracked, optional);
}

ParameterDescription* ParameterSetDescription::insertNested(std::string const& name, ParameterType type, bool tracked,
                                                            bool optional, ParameterSetDescription const& nested) {
  ParameterDescription* d = insert(name, type, tracked, optional);
  // The nested description is copied, so later changes to the caller's object do not reach this
  // one.
  d->nested_ = std::make_shared<ParameterSetDescription const>(nested);
  d->hasDefault_ = type == ParameterType::PSet;  // an empty set completed with the nested defaults
  return d;
}

ParameterDescription* ParameterSetDescription::addVPSet(std::string const& name, ParameterSetDescription const& element,
                                                        std::vector<ParameterSet> const& defaultValue) {
  // Tracked and required. insertNested runs first, so a bad or repeated name throws before
  // defaults_ is touched.
  ParameterDescription* d = insertNested(name, ParameterType::VPSet, true, false, element);
  defaults_.addParameter(name, defaultValue);
  d->hasDefault_ = true;
  return d;
}

ParameterDescription* ParameterSetDescription::addVPSet(std::string const& name,
                                                        ParameterSetDescription const& element) {
  // hasDefault_ stays false for a VPSet added this way, so checkOne reports a missing one as a
  // problem.
  return insertNested(name, ParameterType::VPSet, true, false, element);
}

ParameterDescription* ParameterSetDescription::addVPSetUntracked(std::string const& name,
                                                                 ParameterSetDescription const& element,
                                                                 std::vector<ParameterSet> const& defaultValue) {
  ParameterDescription* d = insertNested(name, ParameterType::VPSet, false, false, element);
  defaults_.addUntrackedParameter(name, defaultValue);
  d->hasDefault_ = true;
  return d;
}

ParameterDescription* ParameterSetDescription::addVPSetUntracked(std::string const& name,
                                                                 ParameterSetDescription const& element) {
  return insertNested(name, ParameterType::VPSet, false, false, element);
}

// Checks one description against pset and completes it in place. A missing parameter is skipped,
// built, reported or copied from the defaults, in that order of tests; a present one must match in
// type and trackedness before its contents are examined.
void ParameterSetDescription::checkOne(ParameterDescription const& d, ParameterSet& pset, std::string const& prefix,
                                       std::vector<std::string>& problems) const {
  // The full path is used only in messages, for example prefix "jets[1]." and name "pt" give
  // "jets[1].pt"; lookups use the bare name.
  std::string const full = prefix + d.name();
  auto kind = pset.kindOf(d.name());
  if (!kind) {
    // Optional wins over any default: an absent optional parameter stays absent.
    if (d.optional()) {
      return;
    }
    // Tested before hasDefault() because a nested PSet is flagged as having a default although
    // insertNested stores none in defaults_. Starting from an empty child fills in the nested
    // defaults and reports each nested required parameter under its own path.
    if (d.type() == ParameterType::PSet && d.nested() != nullptr) {
      ParameterSet child;
      d.nested()->collectProblems(child, full + ".", problems);
      putBack(pset, d.name(), d.tracked(), std::move(child));
      return;
    }
    if (!d.hasDefault()) {
      problems.push_back("missing required parameter '" + full + "' (" + kindText(d.type(), d.tracked()) + ")");
      return;
    }
    // A defaulted VPSet goes on from here to the code below, so its elements are checked and
    // completed like configured ones.
    pset.copyFrom(defaults_, d.name());
    if (d.nested() == nullptr) {
      return;  // a plain default is complete as given
    }
  } else if (kind->type != d.type() || kind->tracked != d.tracked()) {
    problems.push_back("parameter '" + full + "' is " + kindText(kind->type, kind->tracked) + ", expected " +
                       kindText(d.type(), d.tracked()));
    // A value of the wrong kind is not descended into, since the getters below are chosen by the
    // described type and trackedness.
    return;
  }
  if (d.nested() == nullptr) {
    return;
  }
  if (d.type() == ParameterType::PSet) {
    // child is a local object, so defaults filled into it reach pset only through putBack.
    ParameterSet child = d.tracked() ? pset.getParameterSet(d.name()) : pset.getUntrackedParameterSet(d.name());
    d.nested()->collectProblems(child, full + ".", problems);
    putBack(pset, d.name(), d.tracked(), std::move(child));
  } else {
    std::vector<ParameterSet> elements =
        d.tracked() ? pset.getParameterSetVector(d.name()) : pset.getUntrackedParameterSetVector(d.name());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      d.nested()->collectProblems(elements[i], full + "[" + std::to_string(i) + "].", problems);
    }
    putBack(pset, d.name(), d.tracked(), std::move(elements));
  }
}

void ParameterSetDescription::collectProblems(ParameterSet& pset, std::string const& pathPrefix,
                                              std::vector<std::string>& problems) const {
  // Returns before the loop, so even the described parameters are neither checked nor given
  // defaults.
  if (unknown_) {
    return;
  }
  for (auto const& d : parameters_) {
    checkOne(d, pset, pathPrefix, problems);
  }
  // Only the search for unknown names is dropped; described parameters have been checked and
  // completed by now.
  if (allowAnything_) {
    return;
  }
  for (auto const& name : pset.getParameterNames()) {
    if (name.front() == '@' || find(name) != nullptr) {
      continue;  // '@' names belong to the host
    }
    auto kind = pset.kindOf(name);
    std::string problem = "unknown parameter '" + pathPrefix + name + "' (" + kindText(kind->type, kind->tracked) + ")";
    std::vector<std::string> known;
    for (auto const& d : parameters_) known.push_back(d.name());
    // The suggestion carries the same prefix as the unknown name, so it can be read as a full
    // path; without a close match the message ends at the kind.
    if (auto const meant = vorn::closestName(name, known)) problem += "; did you mean '" + pathPrefix + *meant + "'?";
    problems.push_back(problem);
  }
}

// Completes pset in place and throws one Configuration exception if there are problems. Defaults
// filled in before the throw stay in pset.
void ParameterSetDescription::validate(ParameterSet& pset, std::string const& moduleLabel) const {
  std::vector<std::string> problems;
  collectProblems(pset, "", problems);
  if (problems.empty()) {
    return;
  }
  Exception e(errors::Configuration);
  // One problem fits the first line; several are listed below it.
  if (problems.size() == 1) {
    e << "module '" << moduleLabel << "': " << problems.front();
  } else {
    e << "module '" << moduleLabel << "' has " << problems.size() << " configuration problems:";
    for (auto const& p : problems) {
      e << "\n  " << p;
    }
  }
  throw e;
}

// indent counts spaces and must not be negative, as it is cast to an unsigned size. Nested
// descriptions are printed 8 deeper: from indent 0, "each element:" stands at column 4 and the
// element's parameters at column 8.
void ParameterSetDescription::print(std::ostream& out, int indent) const {
  std::string const pad(static_cast<std::size_t>(indent), ' ');
  if (!comment_.empty()) {
    out << pad << comment_ << '\n';
  }
  if (unknown_) {
    out << pad << "Any parameter is accepted; nothing is checked.\n";
    if (parameters_.empty()) return;
    out << pad << "The module reads these (all required unless marked optional):\n";
  }
  if (parameters_.empty()) {
    out << pad << "No parameters.\n";
  }
  for (auto const& d : parameters_) {
    out << pad << d.name() << " (" << kindText(d.type(), d.tracked());
    if (d.optional()) {
      out << ", optional";
    }
    // Comes before the default branch because a nested PSet has hasDefault() set but no entry in
    // defaults_ for valueText to show.
    if (d.nested() != nullptr && d.type() == ParameterType::PSet) {
      out << ", contents below";
    } else if (d.hasDefault()) {
      // An optional parameter's default is shown as an example only, because checkOne never fills
      // it in.
      out << (d.optional() ? ", e.g. " : ", default ") << defaults_.valueText(d.name());
    } else if (!d.optional()) {
      out << ", required";
    }
    out << ")\n";
    if (!d.comment().empty()) {
      out << pad << "    " << d.comment() << '\n';
    }
    if (d.nested() != nullptr) {
      if (d.type() == ParameterType::VPSet) {
        out << pad << "    each element:\n";
      }
      d.nested()->print(out, indent + 8);
    }
  }
  if (allowAnything_) {
    out << pad << "Other parameters are accepted too.\n";
  }
}

}  // namespace edm
