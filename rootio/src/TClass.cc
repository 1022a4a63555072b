/*
 * Holds the run-time descriptions of classes that streaming relies on: elements, version, checksum
 * and the functions that create, destroy and stream an object. A registry behind one mutex finds
 * them by name or C++ type. Members are added as callbacks that resolve runs once, on first
 * demand, so a class can be registered before the classes its members mention. The checksum built
 * from these descriptions is what TBuffer compares to tell whether data fits the registered
 * layout.
 */
#include "rootio/interface/TClass.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TStreamerInfo.h"

#include <algorithm>
#include <map>
#include <typeindex>
#include <unordered_map>

using rootio::ElementKind;
using rootio::ElementSpec;

namespace {

// Pointers handed out stay valid for the registry's lifetime, because owned_ only grows.
class ClassRegistry {
public:
  static ClassRegistry& instance() {
    // Created on first use, so classes can register from static initializers in whatever order
    // those run.
    static ClassRegistry registry;
    return registry;
  }

  TClass* add(std::unique_ptr<TClass> cl) {
    std::lock_guard lock(mutex_);
    std::string name = cl->GetName();
    if (auto it = byName_.find(name); it != byName_.end()) {
      // Only a description that came from a file may be replaced; registering another class under
      // a taken name is an error.
      if (!it->second->IsFromFile()) throw rootio::RootIOError("class " + name + " is registered twice");
      // The replaced entry leaves the list, so all() reports one class per name.
      order_.erase(std::find(order_.begin(), order_.end(), it->second));
    }
    TClass* raw = cl.get();
    owned_.push_back(std::move(cl));
    byName_[name] = raw;
    // Classes without type information can be found by name only.
    if (raw->GetTypeInfo()) byType_[std::type_index(*raw->GetTypeInfo())] = raw;
    order_.push_back(raw);
    return raw;
  }

  TClass* find(std::string const& name) {
    std::lock_guard lock(mutex_);
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
  }

  TClass* find(std::type_info const& type) {
    std::lock_guard lock(mutex_);
    auto it = byType_.find(std::type_index(type));
    return it == byType_.end() ? nullptr : it->second;
  }

  std::vector<TClass*> all() {
    std::lock_guard lock(mutex_);
    // A copy, so callers can walk the list without the lock and call back into the registry.
    return order_;
  }

private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<TClass>> owned_;  // replaced file-only entries stay alive
  std::unordered_map<std::string, TClass*> byName_;
  std::unordered_map<std::type_index, TClass*> byType_;
  std::vector<TClass*> order_;
};

void hashString(UInt_t& id, std::string const& s) {
  // Starting from 0, "ab" gives 97, then 97 * 3 + 98 = 389. The id wraps as unsigned, and going
  // through int keeps the sign of the character.
  for (char c : s) id = id * 3 + static_cast<UInt_t>(static_cast<int>(c));
}

// The part of a title inside a leading "[...]" (the count of a pointer member).
std::string leadingBracket(std::string const& title) {
  std::size_t i = 0;
  while (i < title.size() && (title[i] == ' ' || title[i] == '\t' || title[i] == '*')) ++i;
  // A title like "[fN] values" yields "fN"; one with no bracket at its start, or no closing one,
  // yields an empty string.
  if (i >= title.size() || title[i] != '[') return {};
  std::size_t end = title.find(']', i);
  return end == std::string::npos ? std::string() : title.substr(i + 1, end - i - 1);
}

std::string classNameOfType(std::string typeName) {
  while (!typeName.empty() && (typeName.back() == '*' || typeName.back() == ' ')) typeName.pop_back();
  return typeName;
}

}  // namespace

// --- TClass ------------------------------------------------------------------------

TClass::TClass(std::string name, Version_t version) : name_(std::move(name)), version_(version) {}
TClass::~TClass() = default;

TClass* TClass::GetClass(char const* name) {
  return name ? ClassRegistry::instance().find(std::string(name)) : nullptr;
}
TClass* TClass::GetClass(std::type_info const& type) { return ClassRegistry::instance().find(type); }

// Appends to the elements already there; those described by AddMember follow when resolve runs.
void TClass::SetElements(std::vector<ElementSpec> elements) {
  elements_.insert(elements_.end(), std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
}

void TClass::AddMember(std::function<ElementSpec()> describe, MemberStreamer streamer,
                       std::function<std::vector<TClass*>()> dependencies) {
  members_.push_back({std::move(describe), std::move(streamer), std::move(dependencies)});
}

void TClass::resolve() const {
  std::call_once(resolved_, [this] {
    for (const auto& m : members_) elements_.push_back(m.describe());
    // A checksum that was set explicitly wins, and none is computed.
    if (!checksum_) {
      bool special = name_.rfind("pair<", 0) == 0;
      computedChecksum_ = rootio::computeCheckSum(name_, elements_, special);
    }
  });
}

std::vector<rootio::ElementSpec> const& TClass::GetElements() const {
  resolve();
  return elements_;
}

UInt_t TClass::GetCheckSum() const {
  // A set checksum is returned without resolving, so the member callbacks need not run.
  if (checksum_) return *checksum_;
  resolve();
  return *computedChecksum_;
}

std::vector<TClass*> TClass::GetBaseClasses() const {
  std::vector<TClass*> bases;
  // A base that is not registered is skipped here without an error, so InheritsFrom cannot see
  // past it.
  for (auto const& e : GetElements())
    if (e.kind == ElementKind::Base)
      if (TClass* b = GetClass(e.name)) bases.push_back(b);
  return bases;
}

Bool_t TClass::InheritsFrom(TClass const* cl) const {
  if (!cl) return kFALSE;
  if (cl == this) return kTRUE;
  for (TClass* b : GetBaseClasses())
    if (b->InheritsFrom(cl)) return kTRUE;
  return kFALSE;
}

Bool_t TClass::InheritsFrom(char const* name) const {
  if (!name) return kFALSE;
  if (name_ == name) return kTRUE;
  for (TClass* b : GetBaseClasses())
    if (b->InheritsFrom(name)) return kTRUE;
  return kFALSE;
}

void* TClass::New() const {
  if (!new_) throw rootio::RootIOError("class " + name_ + " cannot be created (no factory)");
  return new_();
}

void* TClass::NewArray(Long64_t n) const {
  if (!newArray_) throw rootio::RootIOError("class " + name_ + " cannot be created (no array factory)");
  return newArray_(n);
}

void TClass::Destructor(void* obj) const {
  // A null object or a missing function makes this a no-op, whereas New throws when it has no
  // factory.
  if (obj && delete_) delete_(obj);
}

void TClass::DeleteArray(void* obj) const {
  if (obj && deleteArray_) deleteArray_(obj);
}

void TClass::Destruct(void* obj) const {
  if (obj && destruct_) destruct_(obj);
}

void TClass::Streamer(void* obj, TBuffer& b) const {
  if (!streamer_) b.Fail("class " + name_ + " has no streamer");
  streamer_(b, obj);
}

void TClass::StreamMembers(TBuffer& b, void* obj) const {
  resolve();
  // Elements given by SetElements only describe a layout. Without member streamers the body would
  // come out empty, so this fails instead.
  if (members_.empty() && !elements_.empty()) b.Fail("class " + name_ + " has no member-wise streamer");
  if (b.IsWriting()) {
    UInt_t pos = b.WriteVersion(this, kTRUE);
    // Members go out in the order of AddMember and are read back in the same order; nothing in the
    // stream names them.
    for (auto const& m : members_) m.streamer.write(b, obj);
    b.SetByteCount(pos);
  } else {
    UInt_t start = 0, count = 0;
    Version_t v = b.ReadVersion(&start, &count, this);
    // Only the registered version can be read; there is no conversion between layouts.
    if (v != version_)
      b.Fail("class " + name_ + " version " + std::to_string(v) + " cannot be read (this build knows version " +
             std::to_string(version_) + ")");
    for (auto const& m : members_) m.streamer.read(b, obj);
    b.CheckByteCount(start, count, this);
  }
}

std::unique_ptr<TStreamerInfo> TClass::MakeStreamerInfo() const {
  auto info = std::make_unique<TStreamerInfo>(name_.c_str(), version_, GetCheckSum());
  for (ElementSpec const& desc : GetElements()) {
    ElementSpec e = desc;
    // A version and checksum already in the description are kept; otherwise they come from the
    // registered base class.
    if (e.kind == ElementKind::Base && !(e.baseVersion && e.baseChecksum)) {
      TClass* b = GetClass(e.name);
      if (!b) throw rootio::RootIOError("base class " + e.name + " of " + name_ + " is not registered");
      e.baseVersion = b->GetClassVersion();
      e.baseChecksum = b->GetCheckSum();
    }
    info->AddElement(TStreamerElement::Create(e));
  }
  return info;
}

// Lists direct dependencies only, without duplicates or the class itself. Names that are not
// registered are left out, and a caller wanting the full closure has to follow each result.
std::vector<TClass*> TClass::GetDependencies() const {
  std::vector<TClass*> deps;
  auto add = [&](TClass* c) {
    if (c && c != this && std::find(deps.begin(), deps.end(), c) == deps.end()) deps.push_back(c);
  };
  for (auto const& e : GetElements()) {
    switch (e.kind) {
      case ElementKind::Base: add(GetClass(e.name)); break;
      case ElementKind::Object:
      case ElementKind::ObjectAny:
      case ElementKind::ObjectPointer:
      // The type name may end in "*", which registered names lack, so it is stripped before the
      // lookup.
      case ElementKind::Loop: add(GetClass(classNameOfType(e.typeName))); break;
      default: break;
    }
  }
  // Adds the classes that a member's callback reports and its element kind does not reveal.
  for (auto const& m : members_)
    if (m.dependencies)
      for (TClass* c : m.dependencies()) add(c);
  return deps;
}

// --- registry functions --------------------------------------------------------

namespace rootio {

TClass* registerClass(std::unique_ptr<TClass> cl) { return ClassRegistry::instance().add(std::move(cl)); }

TClass* registerClassInfo(std::string name, Version_t version, std::vector<ElementSpec> elements,
                          std::optional<UInt_t> checksum, std::string title) {
  auto cl = std::make_unique<TClass>(std::move(name), version);
  cl->SetElements(std::move(elements));
  cl->SetTitle(std::move(title));
  if (checksum) cl->SetCheckSum(*checksum);
  return registerClass(std::move(cl));
}

std::vector<TClass*> registeredClasses() { return ClassRegistry::instance().all(); }

// Hashes the name, then the bases, then the other elements. Each step multiplies by 3, so the
// result depends on the order of the declarations. Pairs and collections skip the bases.
UInt_t computeCheckSum(std::string const& className, std::vector<ElementSpec> const& elements,
                       bool isCollectionOrPair) {
  UInt_t id = 0;
  hashString(id, className);
  if (!isCollectionOrPair) {
    for (auto const& e : elements) {
      if (e.kind != ElementKind::Base) continue;
      hashString(id, e.name);
      UInt_t baseChecksum = 0;
      // A checksum recorded with the element takes precedence over the registered base class,
      // whose layout may differ.
      if (e.baseChecksum) {
        baseChecksum = *e.baseChecksum;
      } else if (TClass* b = TClass::GetClass(e.name)) {
        baseChecksum = b->GetCheckSum();
      } else {
        throw RootIOError("base class " + e.name + " of " + className + " is not registered");
      }
      // Folding in the base's checksum makes a change in a base alter the checksum of each class
      // derived from it.
      id = id * 3 + baseChecksum;
    }
  }
  for (auto const& e : elements) {
    if (e.kind == ElementKind::Base) continue;
    if (e.isEnum) id = id * 3 + 1;
    hashString(id, e.name);
    hashString(id, e.typeName);
    for (Int_t d : e.dims) id = id * 3 + static_cast<UInt_t>(d);
    // The name of a pointer member's count stands in its title and is part of the layout; the rest
    // of the title is not hashed.
    hashString(id, leadingBracket(e.title));
  }
  return id;
}

TClass* classForType(std::type_info const& type) {
  TClass* cl = TClass::GetClass(type);
  if (!cl) throw RootIOError(std::string("no class registered for C++ type ") + type.name());
  return cl;
}

namespace detail {

std::string templateName(std::string const& tmpl, std::vector<std::string> const& args) {
  std::string s = tmpl + "<";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ",";
    s += args[i];
  }
  // Keeps closing brackets apart: "vector" with the argument "vector<int>" becomes
  // "vector<vector<int> >".
  if (s.back() == '>') s += " ";
  return s + ">";
}

TClass* registerPairClass(std::string const& name, std::vector<std::function<ElementSpec()>> members,
                          std::vector<TClass::MemberStreamer> streamers,
                          std::vector<std::function<std::vector<TClass*>()>> dependencies) {
  // The registry locks lookup and insertion separately. This mutex joins them, so two threads
  // asking for the same pair get one class instead of an error about a double registration.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (TClass* existing = TClass::GetClass(name); existing && !existing->IsFromFile()) return existing;
  auto cl = std::make_unique<TClass>(name, 1);
  TClass* raw = cl.get();
  // The raw pointer stays good because the registry keeps the class once it is registered.
  cl->SetStreamerFunc([raw](TBuffer& b, void* p) { raw->StreamMembers(b, p); });
  // streamers must be as long as members, while dependencies may be shorter; a member without one
  // gets an empty function.
  for (std::size_t i = 0; i < members.size(); ++i)
    cl->AddMember(members[i], streamers[i], i < dependencies.size() ? dependencies[i] : nullptr);
  return registerClass(std::move(cl));
}

// The caller passes the returned position to SetByteCount after the last element.
UInt_t writeCollectionHeader(TBuffer& b) { return b.WriteVersion(kSTLCollectionVersion, kTRUE); }

void readCollectionHeader(TBuffer& b, UInt_t& start, UInt_t& bcnt, std::string const& typeName) {
  Version_t v = b.ReadVersion(&start, &bcnt, nullptr);
  // The layout is flagged by a bit in the version, so it is tested as a mask, not by comparing
  // numbers.
  if (v & TBuffer::kStreamedMemberWise) b.Fail("member-wise streamed " + typeName + " is not supported");
}

std::size_t readCount(TBuffer& b, std::size_t minimumElementSize, std::string const& typeName) {
  Int_t n = 0;
  b.ReadInt(n);
  // Refuses a negative or impossible count before the caller makes room for it: with 20 bytes left
  // and at least 4 per element, 5 is the most.
  b.CheckCount(n, minimumElementSize, typeName);
  return static_cast<std::size_t>(n);
}

}  // namespace detail
}  // namespace rootio
