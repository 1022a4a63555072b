#pragma once
// A module's configuration: named, typed parameters, each tracked (part of
// the set's identity and provenance) or untracked (run-time knobs such as
// file names). Nested sets and vectors of sets hold further parameters.
//
// Supported value types T: bool, int32_t, uint32_t, int64_t, uint64_t,
// double, std::string, edm::InputTag, std::vector of each of these but
// bool, edm::ParameterSet and std::vector<edm::ParameterSet>.
//
// Names are kept sorted, so lookups are a binary search and every listing
// (getParameterNames, getParameterNamesForType, dump) is in name order.
// Reading a missing parameter, or one stored with another type or
// trackiness, throws edm::Exception(Configuration) naming the parameter,
// both types and the module label.

#include "framework/interface/Digest.h"
#include "framework/interface/InputTag.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edm {

class ParameterSet;

enum class ParameterType : std::uint8_t {
  Bool,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Double,
  String,
  InputTag,
  VInt32,
  VUInt32,
  VInt64,
  VUInt64,
  VDouble,
  VString,
  VInputTag,
  PSet,
  VPSet,
};

// "bool", "int32", ..., "vstring", "VInputTag", "PSet", "VPSet": the words
// used in job files and descriptions.
std::string_view parameterTypeName(ParameterType type);
std::optional<ParameterType> parameterTypeFromName(std::string_view name);

template <class T>
struct ParameterTypeOf;
#define PELLIX_PARAMETER_TYPE(CPP, TAG)                        \
  template <>                                                  \
  struct ParameterTypeOf<CPP> {                                \
    static constexpr ParameterType value = ParameterType::TAG; \
  };
PELLIX_PARAMETER_TYPE(bool, Bool)
PELLIX_PARAMETER_TYPE(std::int32_t, Int32)
PELLIX_PARAMETER_TYPE(std::uint32_t, UInt32)
PELLIX_PARAMETER_TYPE(std::int64_t, Int64)
PELLIX_PARAMETER_TYPE(std::uint64_t, UInt64)
PELLIX_PARAMETER_TYPE(double, Double)
PELLIX_PARAMETER_TYPE(std::string, String)
PELLIX_PARAMETER_TYPE(edm::InputTag, InputTag)
PELLIX_PARAMETER_TYPE(std::vector<std::int32_t>, VInt32)
PELLIX_PARAMETER_TYPE(std::vector<std::uint32_t>, VUInt32)
PELLIX_PARAMETER_TYPE(std::vector<std::int64_t>, VInt64)
PELLIX_PARAMETER_TYPE(std::vector<std::uint64_t>, VUInt64)
PELLIX_PARAMETER_TYPE(std::vector<double>, VDouble)
PELLIX_PARAMETER_TYPE(std::vector<std::string>, VString)
PELLIX_PARAMETER_TYPE(std::vector<edm::InputTag>, VInputTag)
PELLIX_PARAMETER_TYPE(edm::ParameterSet, PSet)
PELLIX_PARAMETER_TYPE(std::vector<edm::ParameterSet>, VPSet)
#undef PELLIX_PARAMETER_TYPE

template <class T>
concept ParameterValue = requires {
  ParameterTypeOf<T>::value;
};

template <class T>
inline constexpr ParameterType parameterTypeOf = ParameterTypeOf<T>::value;

// Stable identity of a set: MD5 of the canonical text of its tracked content.
class ParameterSetID {
public:
  ParameterSetID() = default;
  explicit ParameterSetID(vorn::MD5Result digest) : digest_(digest), valid_(true) {}
  bool isValid() const noexcept { return valid_; }
  std::string toString() const { return digest_.toString(); }
  vorn::MD5Result const& digest() const noexcept { return digest_; }
  friend bool operator==(ParameterSetID const&, ParameterSetID const&) = default;
  friend auto operator<=>(ParameterSetID const&, ParameterSetID const&) = default;

private:
  vorn::MD5Result digest_;
  bool valid_ = false;
};

// While one is alive, the parameters read on its thread (by get*, existsAs
// and exists) are noted with their module: a check that each module reads
// only what its description lists.
class ParameterReadLog {
public:
  struct Read {
    std::string moduleLabel;
    std::string name;  // qualified: "variables.pt.src"
  };
  ParameterReadLog();
  ~ParameterReadLog();
  ParameterReadLog(ParameterReadLog const&) = delete;
  ParameterReadLog& operator=(ParameterReadLog const&) = delete;

  std::vector<Read> const& reads() const noexcept { return reads_; }
  // Notes a read when a log is alive on this thread.
  static void note(std::string const& moduleLabel, std::string name);

private:
  std::vector<Read> reads_;
  ParameterReadLog* previous_;
};

class ParameterSet {
public:
  ParameterSet();
  ~ParameterSet();
  ParameterSet(ParameterSet const&);
  ParameterSet(ParameterSet&&) noexcept;
  ParameterSet& operator=(ParameterSet const&);
  ParameterSet& operator=(ParameterSet&&) noexcept;

  // ---- reading
  template <ParameterValue T>
  T getParameter(std::string_view name) const;
  template <ParameterValue T>
  T getUntrackedParameter(std::string_view name) const;
  // Default when absent; present with another type or trackiness still throws.
  template <ParameterValue T>
  T getUntrackedParameter(std::string_view name, T const& defaultValue) const;

  // Nested sets without copying them.
  ParameterSet const& getParameterSet(std::string_view name) const;
  ParameterSet const& getUntrackedParameterSet(std::string_view name) const;
  std::vector<ParameterSet> const& getParameterSetVector(std::string_view name) const;
  std::vector<ParameterSet> const& getUntrackedParameterSetVector(std::string_view name) const;

  // True when `name` holds a T with the given trackiness.
  template <ParameterValue T>
  bool existsAs(std::string_view name, bool trackiness = true) const {
    return existsAs(name, parameterTypeOf<T>, trackiness);
  }
  bool existsAs(std::string_view name, ParameterType type, bool trackiness) const;
  bool exists(std::string_view name) const;

  std::vector<std::string> getParameterNames() const;
  template <ParameterValue T>
  std::vector<std::string> getParameterNamesForType(bool trackiness = true) const {
    return getParameterNamesForType(parameterTypeOf<T>, trackiness);
  }
  std::vector<std::string> getParameterNamesForType(ParameterType type, bool trackiness) const;

  // Type and trackiness of a parameter, if present.
  struct EntryKind {
    ParameterType type;
    bool tracked;
  };
  std::optional<EntryKind> kindOf(std::string_view name) const;

  std::size_t size() const noexcept;
  bool empty() const noexcept;

  // ---- writing (replaces a parameter of the same name)
  template <ParameterValue T>
  void addParameter(std::string name, T value);
  template <ParameterValue T>
  void addUntrackedParameter(std::string name, T value);
  void addParameter(std::string name, char const* value) { addParameter<std::string>(std::move(name), value); }
  void addUntrackedParameter(std::string name, char const* value) {
    addUntrackedParameter<std::string>(std::move(name), value);
  }
  // Copies one parameter (value and trackiness) from another set.
  void copyFrom(ParameterSet const& other, std::string_view name);
  bool eraseParameter(std::string_view name);

  // ---- context for messages: the module label, given to nested sets too.
  void setModuleLabel(std::string const& label);
  std::string const& moduleLabel() const noexcept { return moduleLabel_; }
  // Dotted path of this set inside its module's set ("" for the top).
  std::string const& path() const noexcept { return path_; }

  // ---- identity
  // Canonical text of the tracked content (names sorted, nested sets inline).
  std::string toString() const;
  // Computed once after the last change (the first call on a set is not
  // thread-safe; the host registers sets before streams start).
  ParameterSetID id() const;
  // Readable multi-line listing of every parameter, tracked or not.
  std::string dump(int indent = 0) const;
  // One parameter's value as dump() writes it ("" when absent).
  std::string valueText(std::string_view name) const;

  // Same parameters, values and trackiness (context is not compared).
  friend bool operator==(ParameterSet const& a, ParameterSet const& b);

  struct Entry;

private:
  Entry const* find(std::string_view name) const;
  Entry const& require(std::string_view name, ParameterType type, bool tracked) const;
  Entry& insertSlot(std::string&& name, bool tracked);
  void setContext(std::string const& label, std::string const& path);
  std::string qualified(std::string_view name) const;

  std::vector<Entry> entries_;  // sorted by name
  std::string moduleLabel_;
  std::string path_;
  mutable std::optional<ParameterSetID> id_;
};

}  // namespace edm

template <>
struct std::hash<edm::ParameterSetID> {
  std::size_t operator()(edm::ParameterSetID const& id) const noexcept;
};
