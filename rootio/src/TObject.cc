/*
 * Provides the common base of streamable objects: status bits, type queries, streaming, cloning
 * and writing to the current directory. The class's operator new leaves a per-thread mark that the
 * constructor uses up to set kIsOnHeap; copying, assigning and reading then keep that bit tied to
 * the object's own storage. Type and name queries go through IsA, so a derived class that
 * overrides it answers for itself.
 */
#include "TObject.h"

#include "ClassDictionary.h"
#include "TBuffer.h"
#include "TClass.h"
#include "TDirectory.h"
#include "TNamed.h"

#include <functional>
#include <iostream>
#include <new>

namespace {

// The block most recently allocated by TObject::operator new on this thread:
// a TObject constructed inside it lives on the heap.
thread_local const char* heapBlockBegin = nullptr;
thread_local const char* heapBlockEnd = nullptr;

// The first TObject built in the block uses up the mark, so a TObject member built later in the
// same allocation is not flagged as a heap object. Without a mark both bounds are null and the
// test fails.
bool takeHeapMark(const void* self) {
  const char* p = static_cast<const char*>(self);
  if (p >= heapBlockBegin && p < heapBlockEnd) {
    heapBlockBegin = heapBlockEnd = nullptr;
    return true;
  }
  return false;
}

const rootio::ClassRegistrar<TObject> registerTObject =
    rootio::ClassRegistrar<TObject>("TObject", "Basic ROOT object", rootio::versions::kTObject)
        .elements({rootio::elements::basic("fUniqueID", rootio::kUInt, "object unique identifier"),
                   rootio::elements::basic("fBits", rootio::kBits, "bit field status word")});

}  // namespace

void* TObject::operator new(std::size_t size) {
  void* p = ::operator new(size);
  heapBlockBegin = static_cast<const char*>(p);
  heapBlockEnd = heapBlockBegin + size;
  return p;
}

void TObject::operator delete(void* p) noexcept { ::operator delete(p); }

TObject::TObject() {
  if (takeHeapMark(this)) fBits |= kIsOnHeap;
}

TObject::TObject(const TObject& other) : fUniqueID(other.fUniqueID), fBits(other.fBits & ~kIsOnHeap) {
  if (takeHeapMark(this)) fBits |= kIsOnHeap;
}

TObject& TObject::operator=(const TObject& other) {
  if (this != &other) {
    fUniqueID = other.fUniqueID;
    // kIsOnHeap says where this object lives, so it is kept while the other bits come from the
    // source.
    fBits = (other.fBits & ~kIsOnHeap) | (fBits & kIsOnHeap);
  }
  return *this;
}

TObject::~TObject() { fBits &= ~kNotDeleted; }

TClass* TObject::Class() {
  static TClass* const cl = rootio::classForType(typeid(TObject));
  return cl;
}

TClass* TObject::IsA() const { return Class(); }
const char* TObject::ClassName() const { return IsA()->GetName(); }
Bool_t TObject::InheritsFrom(const char* className) const { return IsA()->InheritsFrom(className); }
Bool_t TObject::InheritsFrom(const TClass* cl) const { return IsA()->InheritsFrom(cl); }
const char* TObject::GetName() const { return ClassName(); }
ULong_t TObject::Hash() const { return std::hash<std::string>{}(GetName()); }

void TObject::Print(Option_t*) const { std::cout << ClassName() << "\t" << GetName() << "\t" << GetTitle() << "\n"; }

void TObject::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    // The TObject part is written without a byte count, so there is no start or count to collect.
    b.ReadVersion(nullptr, nullptr, nullptr);
    UInt_t bits = 0;
    b.ReadUInt(fUniqueID);
    b.ReadUInt(bits);
    fBits = (bits & ~kIsOnHeap) | (fBits & kIsOnHeap) | kNotDeleted;
    // With this bit set two more bytes follow; left unread, they would be taken for the start of
    // the next member.
    if (bits & kIsReferenced) {
      UShort_t pidf = 0;  // process id of TRef'd objects; not used here
      b.ReadUShort(pidf);
    }
  } else {
    b.WriteVersion(Class(), kFALSE);
    b.WriteUInt(fUniqueID);
    // No process id is written after the bits, so kIsReferenced must be cleared or a reader would
    // expect one.
    b.WriteUInt((fBits & ~(kIsOnHeap | kIsReferenced)) | kNotDeleted);
  }
}

void TObject::Copy(TObject& object) const {
  object.fUniqueID = fUniqueID;
  object.fBits = (fBits & ~kIsOnHeap) | (object.fBits & kIsOnHeap);
}

// The copy is made by streaming this object into memory and reading it back into a new object of
// the same dynamic class, so it holds what the class's Streamer carries.
TObject* TObject::Clone(const char* newname) const {
  TClass* cl = IsA();
  TBuffer out(TBuffer::kWrite);
  cl->Streamer(const_cast<TObject*>(this), out);
  TBuffer in(TBuffer::kRead, out.TakeBuffer());
  void* copy = cl->New();
  // Streaming and destruction take the address New returned, while callers get its TObject part.
  TObject* obj = cl->ToTObject(copy);
  try {
    cl->Streamer(copy, in);
  } catch (...) {
    cl->Destructor(copy);
    throw;
  }
  if (newname && *newname) {
    // A new name reaches TNamed objects; other classes keep the streamed state.
    if (auto* named = dynamic_cast<TNamed*>(obj)) named->SetName(newname);
  }
  return obj;
}

Int_t TObject::Write(const char* name, Int_t option, Int_t bufsize) const {
  TDirectory* dir = TDirectory::CurrentDirectory();
  if (!dir || !dir->IsWritable()) return 0;
  return dir->WriteTObject(this, name, (option & kOverwrite) ? "overwrite" : "", bufsize);
}
