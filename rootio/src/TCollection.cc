/*
 * Implements pointer collections, their iterator and their streaming on top of one vector,
 * fObjects. Elements are deleted by the destructor or by Clear only if fOwner is set, while Delete
 * frees them regardless. TList keeps a string per element in fOptions, which must stay in step
 * with fObjects, and TObjArray allows null slots between elements. While reading, fFreshlyRead
 * notes the objects this collection created, as opposed to references, so a failed read can free
 * just those and callers can judge whether owning is possible.
 */
#include "rootio/interface/TCollection.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/THashList.h"
#include "rootio/interface/TList.h"
#include "rootio/interface/TObjArray.h"

#include <algorithm>
#include <cstring>

namespace {
using namespace rootio::elements;

// TSeqCollection and THashList stream by hand: their checksums come from
// members that are not in their StreamerInfo, so they are given.
bool const registerSeqCollection = [] {
  // The lambda exists for its side effect: initialising the constant registers the class at
  // program start.
  rootio::registerClassInfo("TSeqCollection", 0, {base("TCollection")}, 0xFC6C3BC6u, "Sequenceable collection ABC");
  return true;
}();

const rootio::ClassRegistrar<TCollection> registerTCollection =
    rootio::ClassRegistrar<TCollection>("TCollection", "Collection abstract base class", rootio::versions::kTCollection)
        .elements({base("TObject"), tstring("fName", "name of the collection"),
                   basic("fSize", rootio::kInt, "number of elements in collection")});

const rootio::ClassRegistrar<TList> registerTList =
    rootio::ClassRegistrar<TList>("TList", "Doubly linked list", rootio::versions::kTList)
        .elements({base("TSeqCollection")});

const rootio::ClassRegistrar<THashList> registerTHashList =
    rootio::ClassRegistrar<THashList>("THashList", "Doubly linked list with hashtable for lookup",
                                      rootio::versions::kTHashList)
        .elements({base("TList")})
        .checksum(0xCC7E49C1u);

const rootio::ClassRegistrar<TObjArray> registerTObjArray =
    rootio::ClassRegistrar<TObjArray>("TObjArray", "An array of objects", rootio::versions::kTObjArray)
        .elements({base("TSeqCollection"), basic("fLowerBound", rootio::kInt, "Lower bound of the array"),
                   basic("fLast", rootio::kInt, "Last element in array containing an object")});
}  // namespace

// --- TIter ---------------------------------------------------------------------

TIter::TIter(TCollection const* collection, Bool_t) : collection_(collection) {}

// Stops at the end of the vector if only nulls remain, and needs a collection that is not null.
void TIter::skipNulls() {
  auto const& v = collection_->fObjects;
  while (index_ < v.size() && !v[index_]) ++index_;
}

TObject* TIter::Next() {
  if (!collection_) return nullptr;
  // The first call must not advance, or it would lose the first element. Over null, A, B the calls
  // return A, B and then null.
  if (started_) ++index_;
  started_ = true;
  skipNulls();
  return index_ < collection_->fObjects.size() ? collection_->fObjects[index_] : nullptr;
}

void TIter::Reset() {
  index_ = 0;
  started_ = false;
}

TObject* TIter::operator*() const {
  return collection_ && index_ < collection_->fObjects.size() ? collection_->fObjects[index_] : nullptr;
}

TIter& TIter::operator++() {
  ++index_;
  skipNulls();
  return *this;
}

TIter TIter::operator++(int) {
  TIter old = *this;
  ++*this;
  return old;
}

bool TIter::operator==(TIter const& other) const {
  auto pos = [](TIter const& it) {
    // Positions past the end count as the end, so an iterator still compares equal to End after
    // the collection has shrunk. Without a collection the position is 0.
    return it.collection_ ? std::min(it.index_, it.collection_->fObjects.size()) : std::size_t{0};
  };
  return collection_ == other.collection_ && pos(*this) == pos(other);
}

TIter TIter::End(TCollection const* collection) {
  TIter it(collection);
  it.index_ = collection->fObjects.size();
  return it;
}

// --- TCollection -----------------------------------------------------------------

TIter TCollection::begin() const {
  TIter it(this);
  // Leading nulls are passed here, so a collection holding nothing but nulls begins at its end.
  it.skipNulls();
  return it;
}

TCollection::~TCollection() {
  if (fOwner) {
    std::vector<TObject*> objects;
    // The vector is emptied before the deletes, so an element's destructor that looks back at the
    // collection finds no dying neighbours.
    objects.swap(fObjects);
    for (TObject* o : objects) delete o;
  }
}

TClass* TCollection::Class() {
  static TClass* const cl = rootio::classForType(typeid(TCollection));
  return cl;
}
TClass* TCollection::IsA() const { return Class(); }

void TCollection::AddLast(TObject* obj) { fObjects.push_back(obj); }

TObject* TCollection::Remove(TObject* obj) {
  auto it = std::find(fObjects.begin(), fObjects.end(), obj);
  // A null argument could match an empty slot, so it is refused. Just the first occurrence is
  // taken out, and the object is not deleted.
  if (it == fObjects.end() || !obj) return nullptr;
  fObjects.erase(it);
  return obj;
}

void TCollection::Clear(Option_t*) {
  std::vector<TObject*> objects;
  objects.swap(fObjects);
  if (fOwner)
    for (TObject* o : objects) delete o;
}

void TCollection::DeleteFreshlyRead() {
  std::vector<TObject*> fresh;
  // Taking the list away first makes a second call harmless.
  fresh.swap(fFreshlyRead);
  // All fresh objects leave the collection before the first one is deleted. The inner loop is
  // needed because one object may be listed several times.
  for (TObject* o : fresh)
    while (Remove(o)) {}
  for (TObject* o : fresh) {
    // A collection read along with this one does not own its elements either.
    if (auto* nested = dynamic_cast<TCollection*>(o)) nested->DeleteFreshlyRead();
    delete o;
  }
}

void TCollection::Delete(Option_t*) {
  std::vector<TObject*> objects;
  objects.swap(fObjects);
  // Ownership is not consulted here, unlike in Clear.
  for (TObject* o : objects) delete o;
}

Int_t TCollection::GetEntries() const {
  return static_cast<Int_t>(std::count_if(fObjects.begin(), fObjects.end(), [](TObject* o) { return o != nullptr; }));
}

TObject* TCollection::At(Int_t index) const {
  // Null stands for both an index out of range and an empty slot.
  return index >= 0 && static_cast<std::size_t>(index) < fObjects.size() ? fObjects[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

TObject* TCollection::First() const {
  for (TObject* o : fObjects)
    if (o) return o;
  return nullptr;
}

TObject* TCollection::Last() const {
  for (auto it = fObjects.rbegin(); it != fObjects.rend(); ++it)
    if (*it) return *it;
  return nullptr;
}

Int_t TCollection::IndexOf(TObject const* obj) const {
  // A null argument finds the first empty slot, which is why TList::Remove tests obj as well as
  // the index.
  auto it = std::find(fObjects.begin(), fObjects.end(), obj);
  return it == fObjects.end() ? -1 : static_cast<Int_t>(it - fObjects.begin());
}

TObject* TCollection::FindObject(char const* name) const {
  if (!name) return nullptr;
  for (TObject* o : fObjects)
    if (o && std::strcmp(o->GetName(), name) == 0) return o;
  return nullptr;
}

TObject* TCollection::FindObject(TObject const* obj) const {
  for (TObject* o : fObjects)
    if (o && o->IsEqual(obj)) return o;
  return nullptr;
}

// Writes the header shared by the collections. The elements come from a callback because the byte
// count can be filled in only after them.
void TCollection::WriteCollection(TBuffer& b, TClass* cl, Int_t size, std::function<void()> const& writeElements) {
  const UInt_t pos = b.WriteVersion(cl, kTRUE);
  TObject::Streamer(b);
  b.WriteTString(fName);
  b.WriteInt(size);
  writeElements();
  b.SetByteCount(pos);
}

// --- TList -------------------------------------------------------------------------

TClass* TList::Class() {
  static TClass* const cl = rootio::classForType(typeid(TList));
  return cl;
}
TClass* TList::IsA() const { return Class(); }

void TList::AddLast(TObject* obj, char const* option) {
  fObjects.push_back(obj);
  // A missing option still adds an empty string, to keep both vectors the same length.
  fOptions.emplace_back(option ? option : "");
}

void TList::AddFirst(TObject* obj) {
  fObjects.push_back(obj);
  fOptions.emplace_back();
  // Rotating in reverse moves the new last element to the front: A, B with C added becomes C, A,
  // B. The options turn the same way, so each stays with its object.
  std::rotate(fObjects.rbegin(), fObjects.rbegin() + 1, fObjects.rend());
  std::rotate(fOptions.rbegin(), fOptions.rbegin() + 1, fOptions.rend());
}

TObject* TList::Remove(TObject* obj) {
  Int_t i = IndexOf(obj);
  if (i < 0 || !obj) return nullptr;
  fObjects.erase(fObjects.begin() + i);
  fOptions.erase(fOptions.begin() + i);
  return obj;
}

void TList::Clear(Option_t* option) {
  fOptions.clear();
  TCollection::Clear(option);
}

void TList::Delete(Option_t* option) {
  fOptions.clear();
  TCollection::Delete(option);
}

// An index out of range throws std::out_of_range.
std::string const& TList::GetOption(Int_t index) const { return fOptions.at(static_cast<std::size_t>(index)); }

void TList::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    UInt_t start = 0, count = 0;
    Version_t v = b.ReadVersion(&start, &count, Class());
    if (v <= 3) b.Fail("TList version " + std::to_string(v) + " is not supported");
    TObject::Streamer(b);
    b.ReadTString(fName);
    Int_t n = 0;
    b.ReadInt(n);
    // An element takes at least 5 bytes, a four-byte tag and the length byte of an empty option,
    // so 20 bytes left allow no more than 4.
    b.CheckCount(n, 5, "TList");
    fFreshlyRead.clear();
    try {
      for (Int_t i = 0; i < n; ++i) {
        bool isNew = false;
        TObject* obj = b.ReadObject(nullptr, &isNew);
        // Noted before the option is read, so that a failure there still frees the object.
        if (isNew) fFreshlyRead.push_back(obj);
        std::string option;
        b.ReadTString(option);
        AddLast(obj, option.c_str());
      }
      b.CheckByteCount(start, count, Class());
    } catch (...) {
      // Objects that were only referenced are left alone, since their first reader answers for
      // them.
      DeleteFreshlyRead();
      throw;
    }
  } else {
    WriteCollection(b, Class(), GetSize(), [&] {
      for (std::size_t i = 0; i < fObjects.size(); ++i) {
        b.WriteObject(fObjects[i]);
        b.WriteTString(fOptions[i]);
      }
    });
  }
}

TClass* THashList::Class() {
  static TClass* const cl = rootio::classForType(typeid(THashList));
  return cl;
}
TClass* THashList::IsA() const { return Class(); }

// The bytes carry the version of TList; the class name THashList comes from the tag that
// WriteObject puts in front.
void THashList::Streamer(TBuffer& b) { TList::Streamer(b); }

// --- TObjArray -----------------------------------------------------------------

TObjArray::TObjArray(Int_t capacity, Int_t lowerBound) : fLowerBound(lowerBound) {
  // This reserves memory only; the array still has no slots until AddAt or reading makes them.
  fObjects.reserve(static_cast<std::size_t>(std::max(capacity, 0)));
}

TClass* TObjArray::Class() {
  static TClass* const cl = rootio::classForType(typeid(TObjArray));
  return cl;
}
TClass* TObjArray::IsA() const { return Class(); }

void TObjArray::AddAt(TObject* obj, Int_t index) {
  if (index < 0) return;
  // Gaps are filled with nulls: index 5 in an array of 2 slots gives 6, with slots 2 to 4 empty.
  // The index counts from 0 whatever fLowerBound is, and an object replaced here is not deleted.
  if (static_cast<std::size_t>(index) >= fObjects.size()) fObjects.resize(static_cast<std::size_t>(index) + 1, nullptr);
  fObjects[static_cast<std::size_t>(index)] = obj;
}

Int_t TObjArray::GetLast() const {
  // Trailing empty slots are passed over, and an array with no objects gives -1.
  for (std::size_t i = fObjects.size(); i > 0; --i)
    if (fObjects[i - 1]) return static_cast<Int_t>(i - 1);
  return -1;
}

void TObjArray::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    UInt_t start = 0, count = 0;
    Version_t v = b.ReadVersion(&start, &count, Class());
    // The TObject part is present from version 3 on, the name from version 2 on.
    if (v > 2) TObject::Streamer(b);
    if (v > 1) b.ReadTString(fName);
    Int_t n = 0;
    b.ReadInt(n);
    b.ReadInt(fLowerBound);
    // Even a null element takes a four-byte tag. The check comes before the slots are allocated,
    // so a corrupt count cannot demand huge memory.
    b.CheckCount(n, 4, "TObjArray");
    fObjects.assign(static_cast<std::size_t>(n), nullptr);
    fFreshlyRead.clear();
    try {
      for (Int_t i = 0; i < n; ++i) {
        bool isNew = false;
        fObjects[static_cast<std::size_t>(i)] = b.ReadObject(nullptr, &isNew);
        if (isNew) fFreshlyRead.push_back(fObjects[static_cast<std::size_t>(i)]);
      }
      b.CheckByteCount(start, count, Class());
    } catch (...) {
      // The slots are dropped first, without deleting; the fresh objects are still known through
      // fFreshlyRead and are freed next.
      fObjects.clear();
      DeleteFreshlyRead();
      throw;
    }
  } else {
    const Int_t n = GetEntriesFast();
    WriteCollection(b, Class(), n, [&] {
      b.WriteInt(fLowerBound);
      // Null slots are written as zero tags, so objects keep their index when read back.
      for (Int_t i = 0; i < n; ++i) b.WriteObject(fObjects[static_cast<std::size_t>(i)]);
    });
  }
}
