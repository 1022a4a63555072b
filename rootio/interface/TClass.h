#pragma once
// TClass: what rootio knows of a persistent class, and the registry of all
// classes. A class is registered once, at library load, with its name,
// version, persistent layout (ElementSpec list, from which its checksum and
// StreamerInfo follow), base classes, factory hooks, and a streamer. Classes
// read from a file's StreamerInfo record only are registered too (no
// factory), so they can be listed but not read.
//
// ROOT's own classes are registered by their implementation files; user
// classes through rootio::ClassRegistrar (ClassDictionary.h).

#include "rootio/interface/ClassDescription.h"
#include "rootio/interface/Rtypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

class TBuffer;
class TCollection;
class TDirectory;
class TObject;
class TStreamerInfo;

class TClass {
public:
  using ElementSpec = rootio::ElementSpec;
  using NewFunc = std::function<void*()>;
  using NewArrayFunc = std::function<void*(Long64_t)>;
  using DeleteFunc = std::function<void(void*)>;
  using StreamerFunc = std::function<void(TBuffer&, void*)>;
  using ToTObjectFunc = TObject* (*)(void*);
  // Merges the objects of `list` into `obj`; returns the resulting entries.
  using MergeFunc = std::function<Long64_t(void* obj, TCollection* list)>;
  // Attaches `obj` to `dir` (null: detaches it).
  using DirectoryAutoAddFunc = std::function<void(void* obj, TDirectory* dir)>;

  // One step of member-wise streaming: a base part or a data member.
  struct MemberStreamer {
    std::function<void(TBuffer&, void const*)> write;
    std::function<void(TBuffer&, void*)> read;
  };

  TClass(std::string name, Version_t version);
  ~TClass();
  TClass(TClass const&) = delete;
  TClass& operator=(TClass const&) = delete;

  // --- lookup ---------------------------------------------------------------
  // The registered class of that name (also "pair<int,int>"-style names),
  // or null.
  static TClass* GetClass(char const* name);
  static TClass* GetClass(std::string const& name) { return GetClass(name.c_str()); }
  static TClass* GetClass(std::type_info const& type);

  // --- identity -------------------------------------------------------------
  char const* GetName() const { return name_.c_str(); }
  char const* GetTitle() const { return title_.c_str(); }
  Version_t GetClassVersion() const { return version_; }
  // Checksum of the layout (ROOT's algorithm), unless one was set.
  UInt_t GetCheckSum() const;
  // Foreign classes (no ClassDef) are written as version 0 + checksum.
  Bool_t IsForeign() const { return foreign_; }
  Bool_t IsTObject() const { return toTObject_ != nullptr; }
  // True when objects can be created (registered from code, not a file).
  Bool_t HasFactory() const { return static_cast<bool>(new_); }
  // Known only from a file's StreamerInfo.
  Bool_t IsFromFile() const { return fromFile_; }
  std::type_info const* GetTypeInfo() const { return type_; }

  Bool_t InheritsFrom(char const* name) const;
  Bool_t InheritsFrom(TClass const* cl) const;
  // Registered classes of the base elements, in order (unregistered ones skipped).
  std::vector<TClass*> GetBaseClasses() const;

  // --- factory hooks --------------------------------------------------------
  void* New() const;
  void* NewArray(Long64_t n) const;
  void Destructor(void* obj) const;   // delete
  void DeleteArray(void* obj) const;  // delete[]
  void Destruct(void* obj) const;     // destructor only (placement-made objects)
  TObject* ToTObject(void* obj) const { return toTObject_ ? toTObject_(obj) : nullptr; }

  // --- streaming ------------------------------------------------------------
  // Streams the object with its class's streamer (its own Streamer method, or
  // member by member).
  void Streamer(void* obj, TBuffer& b) const;
  // Member-wise streaming from the description: version header with byte
  // count, each base part, each member. What ClassImp's Streamer calls.
  void StreamMembers(TBuffer& b, void* obj) const;

  // --- optional hooks -------------------------------------------------------
  MergeFunc const& GetMerge() const { return merge_; }
  DirectoryAutoAddFunc const& GetDirectoryAutoAdd() const { return directoryAutoAdd_; }

  // --- StreamerInfo ---------------------------------------------------------
  // The persistent layout: bases then members.
  std::vector<ElementSpec> const& GetElements() const;
  // False for classes whose StreamerInfo is never written (the TStreamer* classes).
  Bool_t HasStreamerInfo() const { return hasStreamerInfo_; }
  // Builds this class's StreamerInfo as written to files (caller owns it).
  std::unique_ptr<TStreamerInfo> MakeStreamerInfo() const;
  // Classes whose StreamerInfo a file holding this class must also hold:
  // bases, classes of object members, container element classes, pairs.
  std::vector<TClass*> GetDependencies() const;

  // --- registration (used by registrars and ROOT class implementations) ----
  void SetTitle(std::string title) { title_ = std::move(title); }
  void SetCheckSum(UInt_t checksum) { checksum_ = checksum; }
  void SetForeign(Bool_t foreign) { foreign_ = foreign; }
  void SetTypeInfo(std::type_info const* type) { type_ = type; }
  void SetNew(NewFunc f) { new_ = std::move(f); }
  void SetNewArray(NewArrayFunc f) { newArray_ = std::move(f); }
  void SetDelete(DeleteFunc f) { delete_ = std::move(f); }
  void SetDeleteArray(DeleteFunc f) { deleteArray_ = std::move(f); }
  void SetDestructor(DeleteFunc f) { destruct_ = std::move(f); }
  void SetToTObject(ToTObjectFunc f) { toTObject_ = f; }
  void SetStreamerFunc(StreamerFunc f) { streamer_ = std::move(f); }
  void SetMerge(MergeFunc f) { merge_ = std::move(f); }
  void SetDirectoryAutoAdd(DirectoryAutoAddFunc f) { directoryAutoAdd_ = std::move(f); }
  void SetHasStreamerInfo(Bool_t has) { hasStreamerInfo_ = has; }
  void SetFromFile(Bool_t fromFile) { fromFile_ = fromFile; }
  // Elements given directly (ROOT's classes, classes read from files).
  void SetElements(std::vector<ElementSpec> elements);
  // Elements with their member-wise streamers, described lazily: `describe`
  // runs when the layout is first needed, after every class is registered.
  void AddMember(std::function<ElementSpec()> describe, MemberStreamer streamer,
                 std::function<std::vector<TClass*>()> dependencies = {});

private:
  void resolve() const;

  std::string name_;
  std::string title_;
  Version_t version_;
  std::optional<UInt_t> checksum_;
  bool foreign_ = false;
  bool hasStreamerInfo_ = true;
  bool fromFile_ = false;
  std::type_info const* type_ = nullptr;
  NewFunc new_;
  NewArrayFunc newArray_;
  DeleteFunc delete_;
  DeleteFunc deleteArray_;
  DeleteFunc destruct_;
  ToTObjectFunc toTObject_ = nullptr;
  StreamerFunc streamer_;
  MergeFunc merge_;
  DirectoryAutoAddFunc directoryAutoAdd_;

  struct LazyMember {
    std::function<ElementSpec()> describe;
    MemberStreamer streamer;
    std::function<std::vector<TClass*>()> dependencies;
  };
  std::vector<LazyMember> members_;
  mutable std::once_flag resolved_;
  mutable std::vector<ElementSpec> elements_;
  mutable std::optional<UInt_t> computedChecksum_;
};

namespace rootio {

// Registers a class (replacing a file-only entry of the same name); the
// registry owns it. Throws when a class of that name was registered from
// code already.
TClass* registerClass(std::unique_ptr<TClass> cl);
// Registers a class known by description only (e.g. TString, TSeqCollection):
// its StreamerInfo can be written, objects cannot be made.
TClass* registerClassInfo(std::string name, Version_t version, std::vector<ElementSpec> elements,
                          std::optional<UInt_t> checksum = std::nullopt, std::string title = "");
// All registered classes, in registration order.
std::vector<TClass*> registeredClasses();
// ROOT's class checksum of a layout (the algorithm of TClass::GetCheckSum).
UInt_t computeCheckSum(std::string const& className, std::vector<ElementSpec> const& elements, bool isCollectionOrPair);

// The class registered for a C++ type; throws RootIOError naming the type
// when there is none (what ClassDef's Class() calls).
TClass* classForType(std::type_info const& type);

}  // namespace rootio
