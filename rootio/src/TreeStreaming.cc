/*
 * Describes the tree, branch and leaf classes to the class registry and reads parts of the tree
 * records. treeClasses() registers these classes once, on first use, and the Class() methods go
 * through it, so a description is there even when it is asked for during static initialisation.
 * Embedded baskets are decoded into the form that withBasket in TreeReader.cc takes its views
 * from. Branch and leaf kinds that cannot be read are registered too, with a streamer that throws
 * an error naming the object.
 */
#include "rootio/src/TreeStreaming.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TCollection.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TKey.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace {

using namespace rootio::elements;
using rootio::ElementSpec;

// Builds the description from typeid and Class_Version() and does not call T::Class(): that would
// enter treeClasses() again while its static is still being initialised, which C++ does not allow.
// The void pointers given to the callbacks must point to a T, as the one from SetNew does, because
// they are cast straight back to it.
template <class T>
TClass* registerTreeClass(char const* name, UInt_t checksum, std::vector<ElementSpec> elements, char const* title) {
  auto cl = std::make_unique<TClass>(name, T::Class_Version());
  cl->SetTitle(title);
  cl->SetTypeInfo(&typeid(T));
  cl->SetNew([]() -> void* { return new T; });
  cl->SetDelete([](void* p) { delete static_cast<T*>(p); });
  cl->SetToTObject([](void* p) -> TObject* { return static_cast<T*>(p); });
  cl->SetStreamerFunc([](TBuffer& b, void* p) { static_cast<T*>(p)->Streamer(b); });
  cl->SetCheckSum(checksum);
  cl->SetElements(std::move(elements));
  return rootio::registerClass(std::move(cl));
}

// The leaf classes differ only in the type of their minimum and maximum; everything else comes
// from the TLeaf base. The type passed in is that of these two members, which for TLeafC is an
// integer although its values are strings.
template <class T>
TClass* registerLeafClass(char const* name, rootio::EStreamerType type, UInt_t checksum, char const* title) {
  return registerTreeClass<T>(name, checksum,
                              {base("TLeaf"), basic("fMinimum", type, "Minimum value if leaf range is specified"),
                               basic("fMaximum", type, "Maximum value if leaf range is specified")},
                              title);
}

// The list follows the order of the members in the record, so entries must not be rearranged.
// fMaxBaskets is declared as a counter and stands before the three basket tables, which name it as
// their length.
std::vector<ElementSpec> branchElements() {
  return {base("TNamed"),
          base("TAttFill"),
          basic("fCompress", rootio::kInt, "Compression level and algorithm"),
          basic("fBasketSize", rootio::kInt, "Initial Size of  Basket Buffer"),
          basic("fEntryOffsetLen", rootio::kInt, "Initial Length of fEntryOffset table in the basket buffers"),
          basic("fWriteBasket", rootio::kInt, "Last basket number written"),
          basic("fEntryNumber", rootio::kLong64, "Current entry number (last one filled in this branch)"),
          objectAny("fIOFeatures", "ROOT::TIOFeatures", 1, "IO features for newly-created baskets."),
          basic("fOffset", rootio::kInt, "Offset of this branch"),
          basic("fMaxBaskets", rootio::kCounter, "Maximum number of Baskets so far"),
          basic("fSplitLevel", rootio::kInt, "Branch split level"),
          basic("fEntries", rootio::kLong64, "Number of entries"),
          basic("fFirstEntry", rootio::kLong64, "Number of the first entry in this branch"),
          basic("fTotBytes", rootio::kLong64, "Total number of bytes in all leaves before compression"),
          basic("fZipBytes", rootio::kLong64, "Total number of bytes in all leaves after compression"),
          object("fBranches", "TObjArray", 64, "-> List of Branches of this branch"),
          object("fLeaves", "TObjArray", 64, "-> List of leaves of this branch"),
          object("fBaskets", "TObjArray", 64, "-> List of baskets of this branch"),
          basicPointer("fBasketBytes", rootio::kInt, "fMaxBaskets", "TBranch", 13,
                       "[fMaxBaskets] Length of baskets on file"),
          basicPointer("fBasketEntry", rootio::kLong64, "fMaxBaskets", "TBranch", 13,
                       "[fMaxBaskets] Table of first entry in each basket"),
          basicPointer("fBasketSeek", rootio::kLong64, "fMaxBaskets", "TBranch", 13,
                       "[fMaxBaskets] Addresses of baskets on file"),
          tstring("fFileName", "Name of file where buffers are stored (\"\" if in same file as Tree header)")};
}

// As for branches, the order is that of the record. fNClusterRange is the counter that gives the
// length of both fClusterRangeEnd and fClusterSize, so it precedes them. The names, types and
// comments describe the layout to readers of the file and are not tied by the compiler to the
// members of TTree: a change on one side must be made on the other by hand.
std::vector<ElementSpec> treeElements() {
  using rootio::kLong64;
  return {
      base("TNamed"),
      base("TAttLine"),
      base("TAttFill"),
      base("TAttMarker"),
      basic("fEntries", kLong64, "Number of entries"),
      basic("fTotBytes", kLong64, "Total number of bytes in all branches before compression"),
      basic("fZipBytes", kLong64, "Total number of bytes in all branches after compression"),
      basic("fSavedBytes", kLong64, "Number of autosaved bytes"),
      basic("fFlushedBytes", kLong64, "Number of auto-flushed bytes"),
      basic("fWeight", rootio::kDouble, "Tree weight (see TTree::SetWeight)"),
      basic("fTimerInterval", rootio::kInt, "Timer interval in milliseconds"),
      basic("fScanField", rootio::kInt, "Number of runs before prompting in Scan"),
      basic("fUpdate", rootio::kInt, "Update frequency for EntryLoop"),
      basic("fDefaultEntryOffsetLen", rootio::kInt, "Initial Length of fEntryOffset table in the basket buffers"),
      basic("fNClusterRange", rootio::kCounter,
            "Number of Cluster range in addition to the one defined by 'AutoFlush'"),
      basic("fMaxEntries", kLong64, "Maximum number of entries in case of circular buffers"),
      basic("fMaxEntryLoop", kLong64, "Maximum number of entries to process"),
      basic("fMaxVirtualSize", kLong64, "Maximum total size of buffers kept in memory"),
      basic("fAutoSave", kLong64, "Autosave tree when fAutoSave entries have been filled or fAutoSave bytes produced"),
      basic("fAutoFlush", kLong64,
            "Auto-flush tree when fAutoFlush entries have been filled or fAutoFlush bytes produced"),
      basic("fEstimate", kLong64, "Number of entries to estimate histogram limits"),
      basicPointer("fClusterRangeEnd", kLong64, "fNClusterRange", "TTree", 20,
                   "[fNClusterRange] Last entry of a cluster range."),
      basicPointer("fClusterSize", kLong64, "fNClusterRange", "TTree", 20,
                   "[fNClusterRange] Number of entries in each cluster for a given range."),
      objectAny("fIOFeatures", "ROOT::TIOFeatures", 1, "IO features to define for newly-written baskets and branches."),
      object("fBranches", "TObjArray", 64, "List of Branches"),
      object("fLeaves", "TObjArray", 64, "Direct pointers to individual branch leaves"),
      objectPointer("fAliases", "TList*", false, "List of aliases for expressions based on the tree branches."),
      objectAny("fIndexValues", "TArrayD", 24, "Sorted index values"),
      objectAny("fIndex", "TArrayI", 24, "Index of sorted values"),
      objectPointer("fTreeIndex", "TVirtualIndex*", false, "Pointer to the tree Index (if any)"),
      objectPointer("fFriends", "TList*", false, "pointer to list of friend elements"),
      objectPointer("fUserInfo", "TList*", false, "pointer to a list of user objects associated to this Tree"),
      objectPointer("fBranchRef", "TBranchRef*", false, "Branch supporting the TRefTable (if any)")};
}

// Registered from a member list alone, without a C++ type, constructor or streamer callback. The
// local static makes this happen once, whether treeClasses() or streamIOFeatures() gets here
// first.
TClass* ioFeaturesClass() {
  static TClass* cl = [] {
    TClass* c = rootio::registerClassInfo("ROOT::TIOFeatures", 1, {basic("fIOBits", rootio::kUChar)}, 0x1AA12F10u);
    c->SetForeign(kTRUE);
    return c;
  }();
  return cl;
}

// Holds just the classes whose Class() methods need a quick answer; the typed leaf classes are
// looked up by name instead.
struct TreeClasses {
  TClass* tree;
  TClass* ntuple;
  TClass* branch;
  TClass* leaf;
};

// The static is initialised once, also when several threads arrive together. Base and member
// classes are registered before the classes that name them: TIOFeatures before TBranch and TTree,
// TLeaf before the typed leaves, and TTree before TNtuple.
TreeClasses const& treeClasses() {
  static const TreeClasses classes = [] {
    ioFeaturesClass();
    TreeClasses c{};
    c.leaf = registerTreeClass<TLeaf>(
        "TLeaf", 0x6D1E8152u,
        {base("TNamed"), basic("fLen", rootio::kInt, "Number of fixed length elements in the leaf's data."),
         basic("fLenType", rootio::kInt, "Number of bytes for this data type"),
         basic("fOffset", rootio::kInt, "Offset in ClonesArray object (if one)"),
         basic("fIsRange", rootio::kBool,
               "(=kTRUE if leaf has a range, kFALSE otherwise).  This is equivalent to being a 'leafcount'.  For a "
               "TLeafElement the range information is actually store in the TBranchElement."),
         basic("fIsUnsigned", rootio::kBool, "(=kTRUE if unsigned, kFALSE otherwise)"),
         objectPointer("fLeafCount", "TLeaf*", false,
                       "Pointer to Leaf count if variable length (we do not own the counter)")},
        "Leaf: description of a Branch data type");
    registerLeafClass<TLeafO>("TLeafO", rootio::kBool, 0x02AE48D3u, "A TLeaf for a bool data type.");
    registerLeafClass<TLeafB>("TLeafB", rootio::kChar, 0x0F1E4B5Eu, "A TLeaf for an 8 bit Integer data type.");
    registerLeafClass<TLeafS>("TLeafS", rootio::kShort, 0x150CEECFu, "A TLeaf for a 16 bit Integer data type.");
    registerLeafClass<TLeafI>("TLeafI", rootio::kInt, 0x7E6AAE19u, "A TLeaf for an Integer data type.");
    registerLeafClass<TLeafL>("TLeafL", rootio::kLong64, 0xDE320862u, "A TLeaf for a 64 bit Integer data type.");
    registerLeafClass<TLeafF>("TLeafF", rootio::kFloat, 0x3ADD9D72u, "A TLeaf for a float data type.");
    registerLeafClass<TLeafD>("TLeafD", rootio::kDouble, 0x118E8776u, "A TLeaf for a 64 bit floating point data type.");
    registerLeafClass<TLeafC>("TLeafC", rootio::kInt, 0xFBE3B2F3u, "A TLeaf for a variable length string.");
    c.branch = registerTreeClass<TBranch>("TBranch", 0x10978AACu, branchElements(), "Branch descriptor");
    c.tree =
        registerTreeClass<TTree>("TTree", 0x7264E07Fu, treeElements(), "Tree descriptor (the main ROOT I/O class)");
    // A tree read from a file stays attached to it: its baskets are read from there.
    c.tree->SetDirectoryAutoAdd([](void* obj, TDirectory* dir) { static_cast<TTree*>(obj)->SetDirectory(dir); });
    c.ntuple =
        registerTreeClass<TNtuple>("TNtuple", 0, {base("TTree"), basic("fNvar", rootio::kInt, "Number of columns")},
                                   "A simple TTree restricted to a list of float variables only");
    // Set here as well because the callback is stored in a class description, and TNtuple has its
    // own.
    c.ntuple->SetDirectoryAutoAdd([](void* obj, TDirectory* dir) { static_cast<TTree*>(obj)->SetDirectory(dir); });
    return c;
  }();
  return classes;
}

// Registered when the library is loaded, so files can be read at once.
[[maybe_unused]] TreeClasses const& gTreeClasses = treeClasses();

}  // namespace

namespace rootio {

// Writes a versioned record with one zero byte as its content. When reading, the content is
// skipped by its byte count, so feature bits in a file have no effect here and a longer record is
// passed over as well.
void streamIOFeatures(TBuffer& b) {
  TClass* cl = ioFeaturesClass();
  if (b.IsWriting()) {
    // The byte count is known only after the content is written, so the position is kept and the
    // count is filled in at the end.
    const UInt_t start = b.WriteVersion(cl, kTRUE);
    b << UChar_t{0};
    b.SetByteCount(start);
  } else {
    UInt_t start = 0, count = 0;
    b.ReadVersion(&start, &count, cl);
    b.SkipTo(start, count);
  }
}

// ROOT's TBasket object: its key (no byte count of its own), the basket
// header, then the entry offsets (flag not ending in 2) and the buffer of
// fLast bytes whose first keylen bytes stand for the key (flag 1 or above 10);
// flag 0 ends at the header.
void EmbeddedBasketRecord::Streamer(TBuffer& b) {
  if (b.IsWriting()) b.Fail("an embedded basket is not written");
  KeyHeader key;
  b >> key.nbytes >> key.version >> key.objlen >> key.datime >> key.keylen >> key.cycle;
  // Big keys store both positions in 64 bits, others in 32. The version that decides this has been
  // read just above.
  if (key.isBig()) {
    b >> key.seekKey >> key.seekPdir;
  } else {
    // Read through 32-bit variables because the width of the variable sets how many bytes are
    // taken from the buffer; the key's own fields are wider.
    Int_t seekKey = 0, seekPdir = 0;
    b >> seekKey >> seekPdir;
    key.seekKey = seekKey;
    key.seekPdir = seekPdir;
  }
  b.ReadTString(key.className);
  b.ReadTString(key.name);
  b.ReadTString(key.title);
  Version_t version = 0;
  Int_t bufferSize = 0, nevBufSize = 0, last = 0;
  UChar_t flag = 0;
  b >> version >> bufferSize >> nevBufSize >> content.nevBuf >> last >> flag;
  // Kept although the key's bytes are dropped from the data below, since the entry offsets still
  // count from the start of the key.
  content.keylen = key.keylen;
  std::string const what = "embedded basket of '" + key.name + "'";
  // The data end includes the key, so it may not lie before the key's end; the copy at the bottom
  // starts keylen bytes into a buffer of `last` bytes and depends on this.
  if (version < 2 || content.nevBuf < 0 || key.keylen < 0 || last < key.keylen)
    b.Fail(what + ": version " + std::to_string(version) + ", " + std::to_string(content.nevBuf) +
           " entries, data end " + std::to_string(last) + " for a key of " + std::to_string(key.keylen) + " bytes");
  // 0: the header alone; the entries, if any, are in the basket record it names.
  if (flag == 0) {
    // An empty basket needs no record. One with entries must say where they are, because
    // withBasket takes a position of 0 to mean that the data is held here.
    if (content.nevBuf > 0 && key.seekKey <= 0) b.Fail(what + ": holds no data and names no basket record");
    content.seekKey = key.seekKey;
    content.nbytes = key.nbytes;
    return;
  }
  // Lets through 1, 2, 11 to 19, 21 to 29 and 31 to 39. Of these, 2 has neither offsets nor a
  // buffer and fails at the end of the method.
  if (flag >= 80 || flag % 10 == 0 || (flag > 2 && flag < 11) || flag > 40)
    b.Fail(what + ": layout flag " + std::to_string(flag) + " is not supported");
  // Flags 1 and 11 bring offsets and a buffer, 12 only a buffer. An offset of 0x01000050 under
  // flag 21 is cut to 0x50, which is 80; under flag 11 it would stay as it is.
  if (flag % 10 != 2 && content.nevBuf > 0) {
    b.ReadArray(content.offsets);
    if (content.offsets.size() < static_cast<std::size_t>(content.nevBuf))
      b.Fail(what + ": " + std::to_string(content.offsets.size()) + " entry offsets for " +
             std::to_string(content.nevBuf) + " entries");
    // The stored array may be longer than the number of entries; the surplus is dropped so that
    // there is one offset for each entry.
    content.offsets.resize(static_cast<std::size_t>(content.nevBuf));
    // Between 20 and 40 the offsets carry displacement bits above the offset.
    if (flag > 20)
      for (Int_t& offset : content.offsets) offset &= 0x00FFFFFF;
  }
  if (flag == 1 || flag > 10) {
    // Checked before the vector is sized, since `last` comes straight from the file.
    b.CheckCount(last, 1, "embedded basket buffer");
    std::vector<char> buffer(static_cast<std::size_t>(last));
    b.ReadFastArray(buffer.data(), last);
    // Leaves out the bytes that stand for the key: with a last of 110 and a keylen of 70, 40 bytes
    // are kept. An embedded basket then has the same shape as one read from its own record.
    content.data.assign(buffer.begin() + key.keylen, buffer.end());
  } else {
    b.Fail(what + ": holds no data");
  }
}

// Runs on each way out of the scope, exceptions included. Unless the guard was told to keep them,
// the objects that reading added to the collections are deleted, so a record that fails halfway
// does not leak them. The guard stores pointers, so the collections must outlive it.
FreshElementsGuard::~FreshElementsGuard() {
  if (kept_) return;
  for (TCollection* collection : collections_) collection->DeleteFreshlyRead();
}

// Each threshold includes the ones below it. Version 18 has the flushed bytes, auto-flush and
// default offset length, but neither cluster ranges nor IO features; version 16 has none of the
// five. Reading a member that the version lacks would shift everything after it.
TreeRecordLayout TreeRecordLayout::of(Version_t version) {
  TreeRecordLayout layout;
  layout.flushedBytes = layout.autoFlush = version >= 17;
  layout.defaultEntryOffsetLen = version >= 18;
  layout.clusterRanges = version >= 19;
  layout.ioFeatures = version >= 20;
  return layout;
}

// True for an empty collection. An element that is missing from the fresh list was not created by
// reading this collection, so one such element is enough for false. The search is linear for each
// element, which makes the cost quadratic in their number.
bool allFreshlyRead(TCollection const& collection) {
  auto const& fresh = collection.FreshlyRead();
  for (TObject* obj : collection)
    if (std::find(fresh.begin(), fresh.end(), obj) == fresh.end()) return false;
  return true;
}

}  // namespace rootio

TClass* TTree::Class() { return treeClasses().tree; }
TClass* TNtuple::Class() { return treeClasses().ntuple; }
TClass* TNtuple::IsA() const { return Class(); }

void TNtuple::Streamer(TBuffer& b) {
  // Refused before anything is written, so the buffer gets no partial record.
  if (b.IsWriting()) b.Fail("ntuple '" + fName + "': a TNtuple is read, not written");
  UInt_t start = 0, count = 0;
  b.ReadVersion(&start, &count, Class());
  // The qualified call reads the TTree part; a virtual call would come back to this method without
  // end.
  TTree::Streamer(b);
  Int_t columns = 0;
  // The column count is not kept, but it has to be read so that the position matches the byte
  // count checked next.
  b >> columns;
  b.CheckByteCount(start, count, Class());
}
TClass* TTree::IsA() const { return Class(); }
TClass* TBranch::Class() { return treeClasses().branch; }
TClass* TBranch::IsA() const { return Class(); }
TClass* TLeaf::Class() { return treeClasses().leaf; }
TClass* TLeaf::IsA() const { return Class(); }

// The comma expression runs treeClasses() first, so the class is registered before it is looked up
// by name. The result is kept in a static, and later calls skip the lookup. The name is turned
// into a string, so it must equal the one given to registerLeafClass.
#define PELLIX_DEFINE_LEAF_CLASS(Name)                            \
  TClass* Name::Class() {                                         \
    static TClass* cl = (treeClasses(), TClass::GetClass(#Name)); \
    return cl;                                                    \
  }                                                               \
  TClass* Name::IsA() const { return Class(); }

PELLIX_DEFINE_LEAF_CLASS(TLeafO)
PELLIX_DEFINE_LEAF_CLASS(TLeafB)
PELLIX_DEFINE_LEAF_CLASS(TLeafS)
PELLIX_DEFINE_LEAF_CLASS(TLeafI)
PELLIX_DEFINE_LEAF_CLASS(TLeafL)
PELLIX_DEFINE_LEAF_CLASS(TLeafF)
PELLIX_DEFINE_LEAF_CLASS(TLeafD)
PELLIX_DEFINE_LEAF_CLASS(TLeafC)

#undef PELLIX_DEFINE_LEAF_CLASS

namespace {

// Object branches, and leaves of packed floating-point types, are not read.
// Their classes are known by name only, so that a tree holding one is
// refused with one line naming the branch or leaf and its class.
enum class Refused { kBranchElement, kBranchObject, kLeafD32, kLeafF16 };

// One class is made for each value of Refused, because a registration needs a distinct C++ type.
// It derives from TObject so that the reading code can create it like other objects in a
// collection.
template <Refused R>
class RefusedTreeRecord : public TObject {
public:
  // Serves both as the name under which the class is registered and as the one in the error
  // message. The last case takes whatever is not listed before it, so a new value of Refused needs
  // its own case here.
  static constexpr char const* kClassName = R == Refused::kBranchElement  ? "TBranchElement"
                                            : R == Refused::kBranchObject ? "TBranchObject"
                                            : R == Refused::kLeafD32      ? "TLeafD32"
                                                                          : "TLeafF16";

  void Streamer(TBuffer& b) override {
    // The record, then its TBranch or TLeaf part, which starts with the name.
    UInt_t start = 0, count = 0;
    // Two version headers are passed, the object's own and that of its base part. The second call
    // overwrites the first result, which does no harm: this method ends in a throw on both
    // branches, so the byte counts are never needed.
    b.ReadVersion(&start, &count, nullptr);
    b.ReadVersion(&start, &count, nullptr);
    TNamed named;
    named.TNamed::Streamer(b);
    std::string const name = named.GetName();
    if constexpr (R == Refused::kBranchElement || R == Refused::kBranchObject)
      throw rootio::RootIOError("branch '" + name + "' is a " + kClassName +
                                ": object branches are not read (only branches of basic types)");
    else
      throw rootio::RootIOError("leaf '" + name + "' is a " + kClassName + " (" +
                                (R == Refused::kLeafD32 ? "Double32_t" : "Float16_t") +
                                " values): such leaves are not read");
  }
};

// Expands to one registrar for each value given, each built with the name of its class. A kind
// missing from the argument list of the object below is not registered.
template <Refused... Rs>
struct RefusedRegistrations {
  std::tuple<rootio::ClassRegistrar<RefusedTreeRecord<Rs>>...> registrars{
      rootio::ClassRegistrar<RefusedTreeRecord<Rs>>(RefusedTreeRecord<Rs>::kClassName)...};
};

// Read in branch records only; a basket record (its own key) is read as such.
rootio::ClassRegistrar<rootio::EmbeddedBasketRecord> const registerEmbeddedBasket("TBasket");

// Creating this object performs the registrations. It lives at namespace scope, so they are done
// during static initialisation, and nothing needs to refer to it afterwards.
[[maybe_unused]] RefusedRegistrations<Refused::kBranchElement, Refused::kBranchObject, Refused::kLeafD32,
                                      Refused::kLeafF16> const gRefusedTreeRecords;

}  // namespace
