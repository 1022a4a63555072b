/*
 * Holds named, typed parameters in a vector sorted by name, each marked tracked or untracked.
 * Typed reads go through require, which logs the read and insists on the exact type and
 * trackedness; additions go through insertSlot, which keeps the order and drops the cached id. The
 * canonical text of the tracked entries is what id() digests. Nested sets are given the module
 * label and their own path when stored, so that an error deep inside can still say where it is.
 */
#include "framework/interface/ParameterSet.h"

#include "base/interface/ClosestName.h"

#include "framework/interface/Exception.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <variant>

namespace edm {

using ParameterValueVariant =
    std::variant<bool, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, double, std::string, InputTag,
                 std::vector<std::int32_t>, std::vector<std::uint32_t>, std::vector<std::int64_t>,
                 std::vector<std::uint64_t>, std::vector<double>, std::vector<std::string>, std::vector<InputTag>,
                 ParameterSet, std::vector<ParameterSet>>;

// The type is not stored separately: it is the index of the alternative held in the variant. The
// variant, ParameterType and kTypeNames must therefore list the types in the same order.
struct ParameterSet::Entry {
  std::string name;
  bool tracked = true;
  ParameterValueVariant value;

  ParameterType type() const { return static_cast<ParameterType>(value.index()); }
};

namespace {

// Indexed by ParameterType. The spellings are also what parameterTypeFromName matches and what
// toString writes, so changing one changes the ids of sets that hold a tracked parameter of that
// type.
constexpr std::array<std::string_view, 17> kTypeNames = {
    "bool",    "int32",  "uint32",  "int64",   "uint64",  "double",    "string", "InputTag", "vint32",
    "vuint32", "vint64", "vuint64", "vdouble", "vstring", "VInputTag", "PSet",   "VPSet"};

// Compile-time proof that the enumerator for T and the variant alternative at that index agree.
// Moving an entry in one list alone fails the static_asserts that use it.
template <class T>
constexpr bool variantMatches =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(parameterTypeOf<T>), ParameterValueVariant>, T>;

std::string describeKind(ParameterType type, bool tracked) {
  std::string out = tracked ? "tracked " : "untracked ";
  out += parameterTypeName(type);
  return out;
}

// Escapes the quote and the backslash, so that text cannot end its own quotes and pass for a
// further parameter in the canonical form.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // As a signed char, a byte of 0x80 or more would be negative and fall into the control range
    // below; unsigned, it is copied unchanged. A newline, 0x0a, splits into digits 0 and 10 and
    // comes out as \x0a.
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

void appendDouble(std::string& out, double v) {
  // Infinities and NaN are spelled out here, in the words the job format uses for them. The sign
  // of a NaN is dropped.
  if (std::isnan(v)) {
    out += "nan";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale: 0.1 stays 0.1. The longest such text fits the 32 bytes, so the result
    // needs no check.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
  }
}

// Writes one value; `nested` renders a nested set (canonical or dump form).
template <class NestedWriter>
void appendValue(std::string& out, ParameterValueVariant const& value, NestedWriter const& nested) {
  // bool is tested before the integers because it counts as an integral type and would otherwise
  // print as 1 or 0. What remains for the last branch is a ParameterSet.
  auto scalar = [&](auto const& v) {
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, bool>) {
      out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<V, double>) {
      appendDouble(out, v);
    } else if constexpr (std::is_integral_v<V>) {
      out += std::to_string(v);
    } else if constexpr (std::is_same_v<V, std::string>) {
      appendQuoted(out, v);
    } else if constexpr (std::is_same_v<V, InputTag>) {
      appendQuoted(out, v.encode());
    } else {
      nested(v);
    }
  };
  std::visit(
      [&](auto const& v) {
        using V = std::decay_t<decltype(v)>;
        // Tells lists from single values by their container members. A string has those too and
        // must be excluded, or it would be written as a list of characters. A list of 1 and 2
        // becomes [1,2], an empty one [].
        if constexpr (requires {
                        v.begin();
                        typename V::value_type;
                      } &&
                      !std::is_same_v<V, std::string>) {
          out += '[';
          bool first = true;
          for (auto const& element : v) {
            if (!first) {
              out += ',';
            }
            first = false;
            scalar(element);
          }
          out += ']';
        } else {
          scalar(v);
        }
      },
      value);
}

}  // namespace

std::string_view parameterTypeName(ParameterType type) { return kTypeNames[static_cast<std::size_t>(type)]; }

// The comparison is exact and case-sensitive: "PSet" is known, "pset" gives nullopt.
std::optional<ParameterType> parameterTypeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
    if (kTypeNames[i] == name) {
      return static_cast<ParameterType>(i);
    }
  }
  return std::nullopt;
}

// The special members are defaulted here, where Entry is a complete type.
ParameterSet::ParameterSet() = default;
ParameterSet::~ParameterSet() = default;
ParameterSet::ParameterSet(ParameterSet const&) = default;
ParameterSet::ParameterSet(ParameterSet&&) noexcept = default;
ParameterSet& ParameterSet::operator=(ParameterSet const&) = default;
ParameterSet& ParameterSet::operator=(ParameterSet&&) noexcept = default;

std::size_t ParameterSet::size() const noexcept { return entries_.size(); }
bool ParameterSet::empty() const noexcept { return entries_.empty(); }

// Binary search, which relies on insertSlot keeping the entries sorted. lower_bound gives the
// first name not less than the one sought, so equality still has to be tested. The pointer is good
// until an entry is added or erased.
ParameterSet::Entry const* ParameterSet::find(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](Entry const& e, std::string_view n) { return e.name < n; });
  return it != entries_.end() && it->name == name ? &*it : nullptr;
}

// A top-level set has an empty path and gives just "ptMin"; a set stored as "cuts" gives
// "cuts.ptMin".
std::string ParameterSet::qualified(std::string_view name) const {
  std::string out = path_;
  if (!out.empty()) {
    out += '.';
  }
  out += name;
  return out;
}

namespace {
// One per thread: a log receives the reads made on the thread that created it.
thread_local ParameterReadLog* currentReadLog = nullptr;
}

// Logs nest like a stack. The newest receives the reads and the one before it resumes afterwards,
// so they must be destroyed in reverse order, on the thread that made them.
ParameterReadLog::ParameterReadLog() : previous_(currentReadLog) { currentReadLog = this; }
ParameterReadLog::~ParameterReadLog() { currentReadLog = previous_; }

void ParameterReadLog::note(std::string const& moduleLabel, std::string name) {
  // With no log active the read goes unrecorded.
  if (currentReadLog != nullptr) currentReadLog->reads_.push_back({moduleLabel, std::move(name)});
}

// The read is noted before the lookup, so a request for a missing parameter is logged as well.
ParameterSet::Entry const& ParameterSet::require(std::string_view name, ParameterType type, bool tracked) const {
  ParameterReadLog::note(moduleLabel_, qualified(name));
  Entry const* e = find(name);
  std::string where = moduleLabel_.empty() ? std::string() : " in module '" + moduleLabel_ + "'";
  if (e == nullptr) {
    Exception missing(errors::Configuration);
    missing << "Parameter '" << qualified(name) << "' (" << describeKind(type, tracked) << ") is missing" << where;
    // A misspelt name is set instead: say so, rather than only that the right one is absent.
    if (auto const given = vorn::closestName(name, getParameterNames()))
      missing << "; the job sets '" << qualified(*given) << "' instead: a misspelling of '" << name << "'?";
    throw missing;
  }
  // Nothing is converted: an int32 in the job is refused where the module asks for int64, and so
  // is an untracked value where a tracked one is expected.
  if (e->type() != type || e->tracked != tracked) {
    throw Exception(errors::Configuration)
        << "Parameter '" << qualified(name) << "'" << where << ": the job gives " << describeKind(e->type(), e->tracked)
        << ", the module expects " << describeKind(type, tracked);
  }
  return *e;
}

template <ParameterValue T>
T ParameterSet::getParameter(std::string_view name) const {
  static_assert(variantMatches<T>);
  // std::get cannot fail here: require has matched the type and variantMatches ties that type to
  // T. The value is returned as a copy.
  return std::get<T>(require(name, parameterTypeOf<T>, true).value);
}

template <ParameterValue T>
T ParameterSet::getUntrackedParameter(std::string_view name) const {
  return std::get<T>(require(name, parameterTypeOf<T>, false).value);
}

template <ParameterValue T>
T ParameterSet::getUntrackedParameter(std::string_view name, T const& defaultValue) const {
  // The default covers absence alone. A parameter that is present with another type, or as
  // tracked, still throws in require. The read is noted here because this branch does not reach
  // require.
  if (find(name) == nullptr) {
    ParameterReadLog::note(moduleLabel_, qualified(name));
    return defaultValue;
  }
  return std::get<T>(require(name, parameterTypeOf<T>, false).value);
}

// Returns a reference into this set and copies nothing, so it must not be used after the set is
// changed or destroyed.
ParameterSet const& ParameterSet::getParameterSet(std::string_view name) const {
  return std::get<ParameterSet>(require(name, ParameterType::PSet, true).value);
}

ParameterSet const& ParameterSet::getUntrackedParameterSet(std::string_view name) const {
  return std::get<ParameterSet>(require(name, ParameterType::PSet, false).value);
}

std::vector<ParameterSet> const& ParameterSet::getParameterSetVector(std::string_view name) const {
  return std::get<std::vector<ParameterSet>>(require(name, ParameterType::VPSet, true).value);
}

std::vector<ParameterSet> const& ParameterSet::getUntrackedParameterSetVector(std::string_view name) const {
  return std::get<std::vector<ParameterSet>>(require(name, ParameterType::VPSet, false).value);
}

// Does not throw on a mismatch: a parameter of another type or trackedness simply gives false.
bool ParameterSet::existsAs(std::string_view name, ParameterType type, bool trackiness) const {
  ParameterReadLog::note(moduleLabel_, qualified(name));
  Entry const* e = find(name);
  return e != nullptr && e->type() == type && e->tracked == trackiness;
}

bool ParameterSet::exists(std::string_view name) const {
  ParameterReadLog::note(moduleLabel_, qualified(name));
  return find(name) != nullptr;
}

// The names come out in sorted order, as the entries are stored.
std::vector<std::string> ParameterSet::getParameterNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (auto const& e : entries_) {
    names.push_back(e.name);
  }
  return names;
}

std::vector<std::string> ParameterSet::getParameterNamesForType(ParameterType type, bool trackiness) const {
  std::vector<std::string> names;
  for (auto const& e : entries_) {
    if (e.type() == type && e.tracked == trackiness) {
      names.push_back(e.name);
    }
  }
  return names;
}

// Unlike exists and existsAs, this leaves no trace in the read log.
std::optional<ParameterSet::EntryKind> ParameterSet::kindOf(std::string_view name) const {
  Entry const* e = find(name);
  if (e == nullptr) {
    return std::nullopt;
  }
  return EntryKind{e->type(), e->tracked};
}

// Finds or creates the entry for a name and leaves the value for the caller to set. Adding an
// existing name therefore replaces it. The reference is good until the next insertion or removal.
ParameterSet::Entry& ParameterSet::insertSlot(std::string&& name, bool tracked) {
  if (name.empty()) {
    throw Exception(errors::Configuration)
        << "A parameter needs a name" << (moduleLabel_.empty() ? "" : " (module '" + moduleLabel_ + "')");
  }
  // Dropped before the change, as the caller is about to alter what the id is computed from.
  id_.reset();
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](Entry const& e, std::string const& n) { return e.name < n; });
  if (it == entries_.end() || it->name != name) {
    // Inserting at the lower bound keeps the order that find depends on. The result is assigned
    // back because insertion may move the vector. A new value is a false bool until the caller
    // assigns it.
    it = entries_.insert(it, Entry{std::move(name), tracked, {}});
  }
  // For an existing entry this also switches trackedness, so adding a name as untracked takes it
  // out of the canonical text.
  it->tracked = tracked;
  return *it;
}

namespace {
// Nested sets learn the module label and their path when stored.
void adoptContext(ParameterValueVariant& value, std::string const& label, std::string const& path,
                  auto const& setContext) {
  if (auto* nested = std::get_if<ParameterSet>(&value)) {
    setContext(*nested, label, path);
  } else if (auto* list = std::get_if<std::vector<ParameterSet>>(&value)) {
    // List elements get an index in their path: the second set of "cuts" becomes "cuts[1]",
    // matching the form JobParser uses in its errors.
    for (std::size_t i = 0; i < list->size(); ++i) {
      setContext((*list)[i], label, path + "[" + std::to_string(i) + "]");
    }
  }
}
}  // namespace

// path_ has to be set before the loop, since qualified builds the children's paths from it. The
// cached id can stay: neither label nor path is part of the canonical text.
void ParameterSet::setContext(std::string const& label, std::string const& path) {
  moduleLabel_ = label;
  path_ = path;
  for (auto& e : entries_) {
    adoptContext(e.value, label, qualified(e.name),
                 [](ParameterSet& p, std::string const& l, std::string const& q) { p.setContext(l, q); });
  }
}

void ParameterSet::setModuleLabel(std::string const& label) { setContext(label, path_); }

template <ParameterValue T>
void ParameterSet::addParameter(std::string name, T value) {
  Entry& e = insertSlot(std::move(name), true);
  e.value = std::move(value);
  // Comes after the assignment, as it changes the stored copy and not the caller's value. It uses
  // e.name because `name` may have been moved from.
  adoptContext(e.value, moduleLabel_, qualified(e.name),
               [](ParameterSet& p, std::string const& l, std::string const& q) { p.setContext(l, q); });
}

template <ParameterValue T>
void ParameterSet::addUntrackedParameter(std::string name, T value) {
  // An untracked entry stays out of toString and so out of id(). A nested set stored this way
  // takes its tracked members out with it.
  Entry& e = insertSlot(std::move(name), false);
  e.value = std::move(value);
  adoptContext(e.value, moduleLabel_, qualified(e.name),
               [](ParameterSet& p, std::string const& l, std::string const& q) { p.setContext(l, q); });
}

void ParameterSet::copyFrom(ParameterSet const& other, std::string_view name) {
  Entry const* source = other.find(name);
  if (source == nullptr) {
    throw Exception(errors::LogicError) << "copyFrom: no parameter '" << name << "' to copy";
  }
  // The copy keeps the type and trackedness of the source. Nested sets in it then exchange the
  // label and path of `other` for those of this set.
  Entry& e = insertSlot(std::string(name), source->tracked);
  e.value = source->value;
  adoptContext(e.value, moduleLabel_, qualified(e.name),
               [](ParameterSet& p, std::string const& l, std::string const& q) { p.setContext(l, q); });
}

bool ParameterSet::eraseParameter(std::string_view name) {
  Entry const* e = find(name);
  if (e == nullptr) {
    return false;
  }
  id_.reset();
  // find returns a pointer into the vector, so the distance from its start is the position to
  // erase.
  entries_.erase(entries_.begin() + (e - entries_.data()));
  return true;
}

// The canonical form: entries in name order, untracked ones left out at every level. An int32 nMin
// of 3 and a double ptMin of 0.5 give {nMin:int32=3;ptMin:double=0.5}, in whatever order they were
// added. A change to this format changes the ids.
std::string ParameterSet::toString() const {
  std::string out = "{";
  bool first = true;
  for (auto const& e : entries_) {
    if (!e.tracked) {
      continue;
    }
    if (!first) {
      out += ';';
    }
    first = false;
    out += e.name;
    out += ':';
    out += parameterTypeName(e.type());
    out += '=';
    appendValue(out, e.value, [&out](ParameterSet const& p) { out += p.toString(); });
  }
  out += '}';
  return out;
}

// Computed on the first call and kept until insertSlot or eraseParameter resets it. Sets that
// differ just in untracked parameters, module label or path share an id.
ParameterSetID ParameterSet::id() const {
  if (!id_) {
    id_ = ParameterSetID(vorn::Digest(toString()).digest());
  }
  return *id_;
}

// A form for reading, with untracked entries included and marked. Nested sets are indented by 4
// more, and their closing brace lines up with the parent. The indent must not be negative, as the
// cast would make it a huge length.
std::string ParameterSet::dump(int indent) const {
  std::string out;
  std::string pad(static_cast<std::size_t>(indent), ' ');
  for (auto const& e : entries_) {
    out += pad;
    out += e.name;
    out += ": ";
    if (!e.tracked) {
      out += "untracked ";
    }
    out += parameterTypeName(e.type());
    out += " = ";
    appendValue(out, e.value, [&](ParameterSet const& p) {
      out += "{\n";
      out += p.dump(indent + 4);
      out += pad;
      out += '}';
    });
    out += '\n';
  }
  return out;
}

// A missing parameter gives an empty text, whereas a parameter holding an empty string gives two
// quotes. Nested sets appear in canonical form, without their untracked members.
std::string ParameterSet::valueText(std::string_view name) const {
  Entry const* e = find(name);
  std::string out;
  if (e != nullptr) {
    appendValue(out, e->value, [&out](ParameterSet const& p) { out += p.toString(); });
  }
  return out;
}

// Stricter than comparing ids, since untracked entries count too; label and path do not. Sets of
// different size are unequal. A NaN differs from itself, so a set that holds one is not equal even
// to its own copy.
bool operator==(ParameterSet const& a, ParameterSet const& b) {
  return std::equal(a.entries_.begin(), a.entries_.end(), b.entries_.begin(), b.entries_.end(),
                    [](ParameterSet::Entry const& x, ParameterSet::Entry const& y) {
                      return x.name == y.name && x.tracked == y.tracked && x.value == y.value;
                    });
}

// The template bodies are in this file, so other files can link just against the types
// instantiated below. A new parameter type needs a line here besides its place in the variant, the
// enumeration and kTypeNames.
#define PELLIX_INSTANTIATE_PARAMETER(T)                                                \
  static_assert(variantMatches<T>);                                                    \
  template T ParameterSet::getParameter<T>(std::string_view) const;                    \
  template T ParameterSet::getUntrackedParameter<T>(std::string_view) const;           \
  template T ParameterSet::getUntrackedParameter<T>(std::string_view, T const&) const; \
  template void ParameterSet::addParameter<T>(std::string, T);                         \
  template void ParameterSet::addUntrackedParameter<T>(std::string, T);

PELLIX_INSTANTIATE_PARAMETER(bool)
PELLIX_INSTANTIATE_PARAMETER(std::int32_t)
PELLIX_INSTANTIATE_PARAMETER(std::uint32_t)
PELLIX_INSTANTIATE_PARAMETER(std::int64_t)
PELLIX_INSTANTIATE_PARAMETER(std::uint64_t)
PELLIX_INSTANTIATE_PARAMETER(double)
PELLIX_INSTANTIATE_PARAMETER(std::string)
PELLIX_INSTANTIATE_PARAMETER(InputTag)
PELLIX_INSTANTIATE_PARAMETER(std::vector<std::int32_t>)
PELLIX_INSTANTIATE_PARAMETER(std::vector<std::uint32_t>)
PELLIX_INSTANTIATE_PARAMETER(std::vector<std::int64_t>)
PELLIX_INSTANTIATE_PARAMETER(std::vector<std::uint64_t>)
PELLIX_INSTANTIATE_PARAMETER(std::vector<double>)
PELLIX_INSTANTIATE_PARAMETER(std::vector<std::string>)
PELLIX_INSTANTIATE_PARAMETER(std::vector<InputTag>)
PELLIX_INSTANTIATE_PARAMETER(ParameterSet)
PELLIX_INSTANTIATE_PARAMETER(std::vector<ParameterSet>)
#undef PELLIX_INSTANTIATE_PARAMETER

}  // namespace edm

// Packs the leading bytes of the digest into a size_t, first byte highest: 01 then 02 give 0x0102
// after two rounds. The digest is already well mixed, so no further hashing is needed, and equal
// ids give equal hashes.
std::size_t std::hash<edm::ParameterSetID>::operator()(edm::ParameterSetID const& id) const noexcept {
  std::size_t h = 0;
  for (std::size_t i = 0; i < sizeof h; ++i) {
    h = (h << 8) | id.digest().bytes[i];
  }
  return h;
}
