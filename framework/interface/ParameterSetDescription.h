#pragma once
// What a module accepts: each parameter's name, type, trackiness, default
// and comment. The host validates a module's set against it before building
// the module, inserting defaults, and reports every problem at once.
//
//   edm::ParameterSetDescription desc;
//   desc.add<edm::InputTag>("src")->setComment("input collection");
//   desc.add<int>("precision", -1)->setComment("mantissa bits");
//   desc.addUntracked<std::string>("fileName");
//   edm::ParameterSetDescription any;
//   any.setAllowAnything();
//   desc.addUntracked<edm::ParameterSetDescription>("dataset", any);
//   descriptions.addDefault(desc);

#include "framework/interface/ParameterSet.h"

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace edm {

class ParameterSetDescription;

// One described parameter; add() returns a pointer so that
// `desc.add<T>(...)->setComment("...")` reads naturally.
class ParameterDescription {
public:
  ParameterDescription(std::string name, ParameterType type, bool tracked, bool optional);

  ParameterDescription* setComment(std::string comment);

  std::string const& name() const noexcept { return name_; }
  ParameterType type() const noexcept { return type_; }
  bool tracked() const noexcept { return tracked_; }
  bool optional() const noexcept { return optional_; }
  bool hasDefault() const noexcept { return hasDefault_; }
  std::string const& comment() const noexcept { return comment_; }
  // Description of a PSet's content, or of each element of a VPSet.
  ParameterSetDescription const* nested() const noexcept { return nested_.get(); }

private:
  friend class ParameterSetDescription;
  std::string name_;
  ParameterType type_;
  bool tracked_;
  bool optional_;
  bool hasDefault_ = false;
  std::string comment_;
  std::shared_ptr<ParameterSetDescription const> nested_;
};

class ParameterSetDescription {
public:
  ParameterSetDescription();

  // Tracked, with a default / required.
  template <class T>
  ParameterDescription* add(std::string const& name, T const& defaultValue) {
    return addWithDefault<T>(name, defaultValue, true, false);
  }
  template <class T>
  ParameterDescription* add(std::string const& name) {
    return addRequired<T>(name, true, false);
  }
  template <class T>
  ParameterDescription* addUntracked(std::string const& name, T const& defaultValue) {
    return addWithDefault<T>(name, defaultValue, false, false);
  }
  template <class T>
  ParameterDescription* addUntracked(std::string const& name) {
    return addRequired<T>(name, false, false);
  }
  // Optional: may be absent; the default (if given) is only documentation
  // and is not inserted.
  template <class T>
  ParameterDescription* addOptional(std::string const& name, T const& defaultValue) {
    return addWithDefault<T>(name, defaultValue, true, true);
  }
  template <class T>
  ParameterDescription* addOptional(std::string const& name) {
    return addRequired<T>(name, true, true);
  }
  template <class T>
  ParameterDescription* addOptionalUntracked(std::string const& name, T const& defaultValue) {
    return addWithDefault<T>(name, defaultValue, false, true);
  }
  template <class T>
  ParameterDescription* addOptionalUntracked(std::string const& name) {
    return addRequired<T>(name, false, true);
  }

  // Vector of sets, each element checked against `element`; with or without
  // a default vector (whose elements are completed with element defaults).
  ParameterDescription* addVPSet(std::string const& name, ParameterSetDescription const& element,
                                 std::vector<ParameterSet> const& defaultValue);
  ParameterDescription* addVPSet(std::string const& name, ParameterSetDescription const& element);
  ParameterDescription* addVPSetUntracked(std::string const& name, ParameterSetDescription const& element,
                                          std::vector<ParameterSet> const& defaultValue);
  ParameterDescription* addVPSetUntracked(std::string const& name, ParameterSetDescription const& element);

  void setComment(std::string comment) { comment_ = std::move(comment); }
  std::string const& comment() const noexcept { return comment_; }

  // Nothing is checked and no default is inserted: the module reads what it
  // needs and every read parameter is therefore required. Parameters added
  // to such a description only document what the module reads.
  void setUnknown() { unknown_ = true; }
  bool isUnknown() const noexcept { return unknown_; }
  // Described parameters are checked and defaulted; others are allowed too.
  void setAllowAnything() { allowAnything_ = true; }
  bool anythingAllowed() const noexcept { return allowAnything_; }

  std::deque<ParameterDescription> const& parameters() const noexcept { return parameters_; }
  // Null when the name is not described.
  ParameterDescription const* find(std::string const& name) const;

  // Checks `pset`, inserts missing defaults; throws one
  // edm::Exception(Configuration) listing every problem.
  void validate(ParameterSet& pset, std::string const& moduleLabel) const;
  // Same, but appends the problems (prefixed by the parameter path) instead.
  void collectProblems(ParameterSet& pset, std::string const& pathPrefix, std::vector<std::string>& problems) const;

  // Readable listing: one line per parameter with type, trackiness, default
  // and comment; nested sets indented below their parameter.
  void print(std::ostream& out, int indent = 0) const;

  // Every default given (those of optional parameters are documentation only).
  ParameterSet const& defaults() const noexcept { return defaults_; }

private:
  template <class T>
  ParameterDescription* addWithDefault(std::string const& name, T const& value, bool tracked, bool optional);
  template <class T>
  ParameterDescription* addRequired(std::string const& name, bool tracked, bool optional);

  ParameterDescription* insert(std::string const& name, ParameterType type, bool tracked, bool optional);
  ParameterDescription* insertNested(std::string const& name, ParameterType type, bool tracked, bool optional,
                                     ParameterSetDescription const& nested);
  void checkOne(ParameterDescription const& d, ParameterSet& pset, std::string const& prefix,
                std::vector<std::string>& problems) const;

  std::deque<ParameterDescription> parameters_;  // deque: handles stay valid
  ParameterSet defaults_;                        // default values by name
  std::string comment_;
  bool unknown_ = false;
  bool allowAnything_ = false;
};

template <class T>
ParameterDescription* ParameterSetDescription::addWithDefault(std::string const& name, T const& value, bool tracked,
                                                              bool optional) {
  if constexpr (std::is_same_v<T, ParameterSetDescription>) {
    return insertNested(name, ParameterType::PSet, tracked, optional, value);
  } else {
    static_assert(ParameterValue<T>, "unsupported parameter type");
    ParameterDescription* d = insert(name, parameterTypeOf<T>, tracked, optional);
    if (tracked) {
      defaults_.addParameter<T>(name, value);
    } else {
      defaults_.addUntrackedParameter<T>(name, value);
    }
    d->hasDefault_ = true;
    return d;
  }
}

template <class T>
ParameterDescription* ParameterSetDescription::addRequired(std::string const& name, bool tracked, bool optional) {
  static_assert(ParameterValue<T>, "unsupported parameter type");
  return insert(name, parameterTypeOf<T>, tracked, optional);
}

}  // namespace edm
