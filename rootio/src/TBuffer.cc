/*
 * Turns values and whole object graphs into ROOT's streamed byte format and back, with pos_ as the
 * one cursor for both directions. A writer reserves a byte count before an object and patches it
 * with SetByteCount afterwards; the reader uses it to check that exactly those bytes were
 * consumed. Objects and classes met before are replaced by tags derived from their position, and
 * both sides keep maps of them, so a shared object is stored once and its pointers meet again on
 * reading. Errors go through Fail, which adds the context and position.
 */
#include "rootio/interface/TBuffer.h"

#include "rootio/interface/TClass.h"
#include "rootio/interface/TCollection.h"
#include "rootio/interface/TObject.h"

#include <algorithm>

TBuffer::TBuffer(EMode mode, Int_t initialSize) : mode_(mode) {
  if (mode_ == kWrite) out_.reserve(static_cast<std::size_t>(std::max(initialSize, 0)));
}

// The bytes are not copied, so the caller must keep them alive as long as the buffer reads.
TBuffer::TBuffer(EMode mode, char const* data, std::size_t size) : mode_(mode), in_(data), inSize_(size) {
  if (mode_ == kWrite) Fail("a borrowed buffer can only be read");
}

TBuffer::TBuffer(EMode mode, std::vector<char> data) : mode_(mode), out_(std::move(data)) {
  if (mode_ == kRead) {
    in_ = out_.data();
    inSize_ = out_.size();
  } else {
    // A writer continues after the bytes it was given.
    pos_ = out_.size();
  }
}

void TBuffer::Fail(std::string_view what) const {
  std::string msg;
  if (!context_.empty()) msg = context_ + ": ";
  msg += what;
  // A positive displacement_ shifts the reported place: pos_ 20 with a displacement of 100 is
  // reported as byte 120.
  msg += " (at byte " + std::to_string(pos_ + static_cast<std::size_t>(std::max(displacement_, 0))) + ")";
  throw rootio::RootIOError(msg);
}

void TBuffer::SetBufferOffset(Int_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) > size())
    Fail("offset " + std::to_string(offset) + " outside the data");
  pos_ = static_cast<std::size_t>(offset);
}

std::vector<char> TBuffer::TakeBuffer() {
  std::vector<char> result = std::move(out_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the cursor
  // returns to 0.
  out_.clear();
  pos_ = 0;
  return result;
}

void TBuffer::Reserve(std::size_t n) {
  char* p = grow(n);
  std::fill(p, p + n, '\0');
}

void TBuffer::WriteBytes(char const* bytes, std::size_t n) {
  // An empty block may come with a null pointer, which memcpy does not allow even for zero bytes.
  if (n > 0) std::memcpy(grow(n), bytes, n);
}

void TBuffer::ReadBytes(char* bytes, std::size_t n) {
  need(n);
  if (n > 0) std::memcpy(bytes, data() + pos_, n);
  pos_ += n;
}

void TBuffer::CheckCount(Long64_t count, std::size_t elementSize, std::string_view what) const {
  if (count < 0) Fail("negative " + std::string(what) + " length " + std::to_string(count));
  // Dividing the bytes left avoids the overflow that multiplying a huge count could cause. With
  // 100 bytes left and 5 per element, up to 20 pass.
  if (elementSize > 0 && static_cast<std::size_t>(count) > Remaining() / elementSize)
    Fail(std::string(what) + " of " + std::to_string(count) + " elements exceeds the " + std::to_string(Remaining()) +
         " bytes left");
}

void TBuffer::WriteTString(std::string_view s) {
  // Lengths up to 254 fit in one byte; 255 announces a four-byte length. So 254 characters take
  // 255 bytes, and 255 take 260.
  if (s.size() < 255) {
    WriteUChar(static_cast<UChar_t>(s.size()));
  } else {
    WriteUChar(255);
    WriteInt(static_cast<Int_t>(s.size()));
  }
  WriteBytes(s.data(), s.size());
}

void TBuffer::ReadTString(std::string& s) {
  std::size_t n = get<UChar_t>();
  if (n == 255) {
    Int_t len = get<Int_t>();
    if (len < 0) Fail("negative string length " + std::to_string(len));
    n = static_cast<std::size_t>(len);
  }
  need(n);
  s.assign(data() + pos_, n);
  pos_ += n;
}

void TBuffer::WriteCString(std::string_view s) {
  WriteBytes(s.data(), s.size());
  WriteChar('\0');
}

std::string TBuffer::ReadCString(std::size_t maxLength) {
  // The extra byte is for the terminator, so a name of exactly maxLength characters is accepted.
  std::size_t limit = std::min(Remaining(), maxLength + 1);
  char const* start = data() + pos_;
  void const* end = std::memchr(start, '\0', limit);
  if (!end) Fail("unterminated or overlong class name");
  std::size_t n = static_cast<std::size_t>(static_cast<char const*>(end) - start);
  pos_ += n + 1;
  return std::string(start, n);
}

UInt_t TBuffer::ReserveByteCount() {
  UInt_t pos = static_cast<UInt_t>(pos_);
  WriteUInt(0);
  // The caller keeps this position and passes it to SetByteCount once the object is complete.
  return pos;
}

UInt_t TBuffer::WriteVersion(TClass const* cl, Bool_t useBcnt) {
  UInt_t cntpos = useBcnt ? ReserveByteCount() : 0;
  NoteClassUsed(cl);
  if (cl->IsForeign()) {
    // Version 0 followed by a checksum identifies the layout of a foreign class; ReadVersion
    // compares that checksum with the registered one.
    WriteShort(0);
    WriteUInt(cl->GetCheckSum());
  } else {
    WriteShort(cl->GetClassVersion());
  }
  return cntpos;
}

UInt_t TBuffer::WriteVersion(Version_t version, Bool_t useBcnt) {
  UInt_t cntpos = useBcnt ? ReserveByteCount() : 0;
  WriteShort(version);
  return cntpos;
}

void TBuffer::SetByteCount(UInt_t cntpos, Bool_t /*packInVersion*/) {
  // The count leaves out its own four bytes: reserved at 100 and finished at 150, an object counts
  // 46.
  std::size_t count = pos_ - cntpos - sizeof(UInt_t);
  if (count > kMaxMapCount) Fail("object too large for a byte count");
  UInt_t word = rootio::detail::byteSwap(static_cast<UInt_t>(count) | kByteCountMask);
  // The word is patched in place, already in file byte order, and the cursor stays at the end.
  std::memcpy(out_.data() + cntpos, &word, sizeof(word));
}

Version_t TBuffer::ReadVersion(UInt_t* start, UInt_t* bcnt, TClass const* cl) {
  std::size_t begin = pos_;
  UInt_t count = 0;
  UInt_t word = get<UInt_t>();
  if (word & kByteCountMask) {
    count = word & ~kByteCountMask;
    if (count > Remaining() || count < sizeof(Version_t))
      Fail("byte count " + std::to_string(count) + " does not fit the " + std::to_string(Remaining()) + " bytes left" +
           (cl ? std::string(" (class ") + cl->GetName() + ")" : std::string()));
  } else {
    // The word just read was the version plus data after it, so the cursor goes back.
    pos_ = begin;  // no byte count: a bare version
  }
  // The start lies after the count word, so start plus count is the object's end: 104 + 46 = 150
  // for a word at 100.
  if (start) *start = static_cast<UInt_t>(begin + (count ? sizeof(UInt_t) : 0));
  if (bcnt) *bcnt = count;
  Version_t version = get<Version_t>();
  // The checksum is read only if the byte count leaves room for it after the version.
  if (version == 0 && cl && count >= sizeof(Version_t) + sizeof(UInt_t)) {
    UInt_t checksum = get<UInt_t>();
    if (checksum != cl->GetCheckSum())
      Fail(std::string("checksum of class ") + cl->GetName() + " does not match the registered layout");
    version = cl->GetClassVersion();
  }
  return version;
}

void TBuffer::CheckByteCount(UInt_t startpos, UInt_t bcnt, TClass const* cl) {
  CheckByteCount(startpos, bcnt, cl ? cl->GetName() : "?");
}

void TBuffer::CheckByteCount(UInt_t startpos, UInt_t bcnt, char const* className) {
  // A bare version came without a byte count, so there is nothing to compare.
  if (bcnt == 0) return;
  std::size_t expected = static_cast<std::size_t>(startpos) + bcnt;
  if (pos_ != expected)
    Fail(std::string("object of class ") + className + " read " +
         std::to_string(static_cast<long long>(pos_) - static_cast<long long>(startpos)) +
         " bytes instead of its byte count " + std::to_string(bcnt));
}

void TBuffer::SkipTo(UInt_t startpos, UInt_t bcnt) { SetBufferOffset(static_cast<Int_t>(startpos + bcnt)); }

void TBuffer::NoteClassUsed(TClass const* cl) {
  if (std::find(usedClasses_.begin(), usedClasses_.end(), cl) == usedClasses_.end()) usedClasses_.push_back(cl);
}

void TBuffer::WriteObject(TObject const* obj) { WriteObjectAny(obj, obj ? obj->IsA() : nullptr); }

void TBuffer::WriteObjectAny(void const* obj, TClass const* cl) {
  if (!obj) {
    WriteUInt(0);
    return;
  }
  if (auto it = writtenObjects_.find(obj); it != writtenObjects_.end()) {
    WriteUInt(it->second);
    return;
  }
  UInt_t cntpos = ReserveByteCount();
  // The object is registered before it is streamed, so a pointer back to it from its own members
  // becomes a reference instead of endless recursion.
  writtenObjects_.emplace(obj, mapPosition(cntpos));
  if (auto it = writtenClasses_.find(cl); it != writtenClasses_.end()) {
    WriteUInt(it->second | kClassMask);
  } else {
    // The key is the position of the tag itself, taken before the tag is written; ReadObjectAny
    // files the class under the same place.
    writtenClasses_.emplace(cl, mapPosition(pos_));
    WriteUInt(kNewClassTag);
    WriteCString(cl->GetName());
  }
  NoteClassUsed(cl);
  cl->Streamer(const_cast<void*>(obj), *this);
  SetByteCount(cntpos);
}

// isNew separates an object created by this call, which the caller has to take care of, from a
// reference to one read earlier.
void* TBuffer::ReadObjectAny(TClass const* expected, TClass const** clOut, bool* isNew) {
  if (isNew) *isNew = false;
  std::size_t begin = pos_;
  UInt_t word = get<UInt_t>();
  if (word == 0) {
    if (clOut) *clOut = nullptr;
    return nullptr;
  }
  if (!(word & kByteCountMask)) {
    // A reference to an object read earlier in this buffer.
    auto it = readObjects_.find(word);
    if (it == readObjects_.end()) Fail("reference to an unknown object (tag " + std::to_string(word) + ")");
    if (clOut) *clOut = it->second.cl;
    return it->second.obj;
  }
  UInt_t count = word & ~kByteCountMask;
  if (count > Remaining() || count < sizeof(UInt_t))
    Fail("object byte count " + std::to_string(count) + " exceeds the data");
  std::size_t end = pos_ + count;
  std::size_t tagPos = pos_;
  UInt_t tag = get<UInt_t>();
  TClass const* cl = nullptr;
  if (tag == kNewClassTag) {
    std::string name = ReadCString(std::min<std::size_t>(Remaining(), 1000));
    cl = TClass::GetClass(name.c_str());
    if (!cl) Fail("unknown class '" + name + "'");
    readClasses_[mapPosition(tagPos)] = cl;
  } else if (tag & kClassMask) {
    auto it = readClasses_.find(tag & ~kClassMask);
    if (it == readClasses_.end()) Fail("reference to an unknown class (tag " + std::to_string(tag) + ")");
    cl = it->second;
  } else {
    // ROOT may write a reference to an object read earlier with a byte count.
    auto it = readObjects_.find(tag);
    // Such a reference must fill its byte count exactly, with nothing after the tag.
    if (it == readObjects_.end() || pos_ != end) Fail("illegal class tag " + std::to_string(tag));
    if (clOut) *clOut = it->second.cl;
    return it->second.obj;
  }
  // The class is checked before anything is created, so these failures leave no object to free.
  if (expected && !cl->InheritsFrom(expected))
    Fail(std::string("object of class ") + cl->GetName() + " where " + expected->GetName() + " was expected");
  if (!cl->HasFactory())
    Fail(std::string("class ") + cl->GetName() + " is known only from the file's StreamerInfo and cannot be read");
  void* obj = cl->New();
  // Registered before its content is read, so that references inside the object can find it. The
  // key is the position of the count word, as in WriteObjectAny.
  readObjects_[mapPosition(begin)] = {obj, cl};
  try {
    cl->Streamer(obj, *this);
    if (pos_ != end)
      Fail(std::string("object of class ") + cl->GetName() + " read " + std::to_string(pos_ - tagPos) +
           " bytes instead of its byte count " + std::to_string(count));
  } catch (...) {
    // The entry goes first, so that no later reference can return the destroyed object.
    readObjects_.erase(mapPosition(begin));
    // A collection read whole but failing its byte count still holds what it read.
    if (auto* collection = dynamic_cast<TCollection*>(cl->ToTObject(obj))) collection->DeleteFreshlyRead();
    cl->Destructor(obj);
    throw;
  }
  if (clOut) *clOut = cl;
  if (isNew) *isNew = true;
  return obj;
}

TObject* TBuffer::ReadObject(TClass const* expected, bool* isNew) {
  TClass const* cl = nullptr;
  void* obj = ReadObjectAny(expected, &cl, isNew);
  if (!obj) return nullptr;
  TObject* tobj = cl->ToTObject(obj);
  if (!tobj) {
    // Only an object created by this call may be destroyed; a reference is still in use elsewhere.
    if (isNew && *isNew) cl->Destructor(obj);
    Fail(std::string("class ") + cl->GetName() + " does not derive from TObject");
  }
  return tobj;
}
