#pragma once
// TBuffer: the big-endian serialisation buffer every object is streamed
// through, with ROOT's byte counts, class versions, and class/object maps
// for pointers (class tags kNewClassTag / kClassMask, positions + kMapOffset).
//
// Writing appends to an owned, growing byte vector. Reading walks a byte
// range (owned or borrowed); every read is bounds-checked and throws
// rootio::RootIOError instead of reading past the end, and counts read from
// the data are checked against the bytes left before anything is allocated.

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/Rtypes.h"

#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

class TObject;

class TBuffer {
public:
  enum EMode { kRead = 0, kWrite = 1 };

  static constexpr UInt_t kNewClassTag = 0xFFFFFFFF;
  static constexpr UInt_t kClassMask = 0x80000000;
  static constexpr UInt_t kByteCountMask = 0x40000000;
  static constexpr UInt_t kMaxMapCount = 0x3FFFFFFE;
  static constexpr UShort_t kByteCountVMask = 0x4000;
  static constexpr UInt_t kMapOffset = 2;
  static constexpr Int_t kInitialSize = 1024;
  static constexpr Version_t kStreamedMemberWise = 0x4000;

  // A buffer for writing, with `initialSize` bytes reserved.
  explicit TBuffer(EMode mode, Int_t initialSize = kInitialSize);
  // A buffer reading `size` bytes at `data` (not copied: they must outlive the buffer).
  TBuffer(EMode mode, char const* data, std::size_t size);
  // A buffer reading (and owning) `data`.
  TBuffer(EMode mode, std::vector<char> data);

  TBuffer(TBuffer const&) = delete;
  TBuffer& operator=(TBuffer const&) = delete;

  bool IsReading() const { return mode_ == kRead; }
  bool IsWriting() const { return mode_ == kWrite; }

  // Current position (bytes written, or read so far).
  Int_t Length() const { return static_cast<Int_t>(pos_); }
  // Total size of the data (reading) or bytes written (writing).
  Int_t BufferSize() const { return static_cast<Int_t>(size()); }
  // Bytes left to read.
  std::size_t Remaining() const { return size() - pos_; }
  char const* Buffer() const { return data(); }
  char* Buffer() { return mode_ == kWrite ? out_.data() : nullptr; }
  // Moves the position; throws when it lies outside the data.
  void SetBufferOffset(Int_t offset);
  // Number added to positions stored in the class/object maps: the size of
  // the key header that precedes the data in the file (ROOT counts from the
  // start of the key).
  void SetBufferDisplacement(Int_t displacement) { displacement_ = displacement; }
  Int_t GetBufferDisplacement() const { return displacement_; }
  // The written bytes, moved out (writing).
  std::vector<char> TakeBuffer();
  // Appends n zero bytes (e.g. room for a header filled in later).
  void Reserve(std::size_t n);
  // Name shown in error messages (usually "file: key 'name'").
  void SetContext(std::string context) { context_ = std::move(context); }
  std::string const& GetContext() const { return context_; }

  // --- basic values -------------------------------------------------------
  void WriteBool(Bool_t v) { WriteUChar(v ? 1 : 0); }
  void WriteChar(Char_t v) { put(v); }
  void WriteUChar(UChar_t v) { put(v); }
  void WriteShort(Short_t v) { put(v); }
  void WriteUShort(UShort_t v) { put(v); }
  void WriteInt(Int_t v) { put(v); }
  void WriteUInt(UInt_t v) { put(v); }
  void WriteLong64(Long64_t v) { put(v); }
  void WriteULong64(ULong64_t v) { put(v); }
  void WriteFloat(Float_t v) { put(v); }
  void WriteDouble(Double_t v) { put(v); }

  void ReadBool(Bool_t& v) { v = get<UChar_t>() != 0; }
  void ReadChar(Char_t& v) { v = get<Char_t>(); }
  void ReadUChar(UChar_t& v) { v = get<UChar_t>(); }
  void ReadShort(Short_t& v) { v = get<Short_t>(); }
  void ReadUShort(UShort_t& v) { v = get<UShort_t>(); }
  void ReadInt(Int_t& v) { v = get<Int_t>(); }
  void ReadUInt(UInt_t& v) { v = get<UInt_t>(); }
  void ReadLong64(Long64_t& v) { v = get<Long64_t>(); }
  void ReadULong64(ULong64_t& v) { v = get<ULong64_t>(); }
  void ReadFloat(Float_t& v) { v = get<Float_t>(); }
  void ReadDouble(Double_t& v) { v = get<Double_t>(); }

  template <class T>
  requires std::is_arithmetic_v<T> TBuffer& operator<<(T v) {
    if constexpr (std::is_same_v<T, bool>)
      WriteBool(v);
    else
      put(v);
    return *this;
  }
  template <class T>
  requires std::is_arithmetic_v<T> TBuffer& operator>>(T& v) {
    if constexpr (std::is_same_v<T, bool>)
      ReadBool(v);
    else
      v = get<T>();
    return *this;
  }

  // --- arrays ---------------------------------------------------------------
  // n values, no count (bulk byte swap).
  template <class T>
  requires std::is_arithmetic_v<T>
  void WriteFastArray(const T* values, Long64_t n);
  template <class T>
  requires std::is_arithmetic_v<T>
  void ReadFastArray(T* values, Long64_t n);
  // i32 count, then the values.
  template <class T>
  requires std::is_arithmetic_v<T>
  void WriteArray(const T* values, Int_t n) {
    WriteInt(n);
    WriteFastArray(values, n);
  }
  // Reads an i32 count and that many values; returns the count.
  template <class T>
  requires std::is_arithmetic_v<T> Int_t ReadArray(std::vector<T>& values);
  // Raw bytes, as they are.
  void WriteBytes(char const* bytes, std::size_t n);
  void ReadBytes(char* bytes, std::size_t n);

  // Throws unless `count` elements of `elementSize` bytes can still be read:
  // call before allocating anything sized by a count read from the data.
  void CheckCount(Long64_t count, std::size_t elementSize, std::string_view what) const;

  // --- strings --------------------------------------------------------------
  // ROOT's length-prefixed string: u8 n, or 255 + i32 n for n >= 255.
  // Bytes WriteTString takes for `s`: a length byte, or 255 and a 4-byte length.
  static Int_t TStringSize(std::string const& s) {
    return static_cast<Int_t>(s.size() < 255 ? 1 + s.size() : 5 + s.size());
  }
  void WriteTString(std::string_view s);
  void ReadTString(std::string& s);
  std::string ReadTString() {
    std::string s;
    ReadTString(s);
    return s;
  }
  // Zero-terminated string (class names after kNewClassTag).
  void WriteCString(std::string_view s);
  std::string ReadCString(std::size_t maxLength);

  // --- versions and byte counts ----------------------------------------------
  // Writes the class version of `cl` (0 + checksum for foreign classes),
  // preceded by room for a byte count when useBcnt. Returns the position of
  // the byte count, to give to SetByteCount.
  UInt_t WriteVersion(TClass const* cl, Bool_t useBcnt = kFALSE);
  // Writes a bare version with room for a byte count; returns its position.
  UInt_t WriteVersion(Version_t version, Bool_t useBcnt = kTRUE);
  // Fills the byte count reserved at `cntpos` with the bytes written since.
  // packInVersion: ROOT's flag for a count whose word also holds the
  // version (rare); kept for signature compatibility.
  void SetByteCount(UInt_t cntpos, Bool_t packInVersion = kFALSE);
  // Reads a byte count (when present) and version. *start receives the
  // position after the byte count word, *bcnt the count (0 if absent). A
  // version 0 of class `cl` is followed by its checksum, which is read too
  // (the version returned is then the registered one for that checksum).
  Version_t ReadVersion(UInt_t* start = nullptr, UInt_t* bcnt = nullptr, TClass const* cl = nullptr);
  // Checks that exactly `bcnt` bytes were read since `startpos`; throws a
  // RootIOError naming the class otherwise.
  void CheckByteCount(UInt_t startpos, UInt_t bcnt, TClass const* cl);
  void CheckByteCount(UInt_t startpos, UInt_t bcnt, char const* className);
  // Reserves a byte count word; returns its position (for SetByteCount).
  UInt_t ReserveByteCount();
  // Positions the buffer after the object whose byte count started at
  // `startpos` (skipping what was not read).
  void SkipTo(UInt_t startpos, UInt_t bcnt);

  // --- objects through pointers ---------------------------------------------
  // Writes a pointer: null, a reference to an object already in this buffer,
  // or the object itself behind its class tag.
  void WriteObjectAny(void const* obj, TClass const* cl);
  void WriteObject(TObject const* obj);
  // Reads a pointer written by WriteObjectAny. The object is created with its
  // class's factory; the caller owns it (except for back references, which
  // return the object read earlier). *clOut receives its class. Throws for
  // unknown classes or classes that cannot be created, naming the class.
  // *isNew tells whether the object was created by this call (false for a
  // back reference).
  void* ReadObjectAny(TClass const* expected, TClass const** clOut = nullptr, bool* isNew = nullptr);
  // ReadObjectAny for TObject-derived classes.
  TObject* ReadObject(TClass const* expected = nullptr, bool* isNew = nullptr);

  // Classes whose versions were written to this buffer (for the file's
  // StreamerInfo record).
  std::vector<TClass const*> const& UsedClasses() const { return usedClasses_; }
  void NoteClassUsed(TClass const* cl);

  [[noreturn]] void Fail(std::string_view what) const;

private:
  template <class T>
  void put(T v);
  template <class T>
  T get();
  std::size_t size() const { return mode_ == kWrite ? out_.size() : inSize_; }
  char const* data() const { return mode_ == kWrite ? out_.data() : in_; }
  void need(std::size_t n) const;
  char* grow(std::size_t n);
  UInt_t mapPosition(std::size_t pos) const { return static_cast<UInt_t>(pos + displacement_ + kMapOffset); }

  EMode mode_;
  std::vector<char> out_;     // writing; also owned data when reading
  char const* in_ = nullptr;  // reading
  std::size_t inSize_ = 0;
  std::size_t pos_ = 0;
  Int_t displacement_ = 0;
  std::string context_;

  // Writing: object address / class -> map position.
  std::unordered_map<void const*, UInt_t> writtenObjects_;
  std::unordered_map<TClass const*, UInt_t> writtenClasses_;
  // Reading: map position -> class or object.
  std::unordered_map<UInt_t, TClass const*> readClasses_;
  struct ReadObjectEntry {
    void* obj;
    TClass const* cl;
  };
  std::unordered_map<UInt_t, ReadObjectEntry> readObjects_;
  std::vector<TClass const*> usedClasses_;
};

// --- inline implementation of the hot paths ----------------------------------
namespace rootio::detail {
template <class T>
inline T byteSwap(T v) {
  if constexpr (sizeof(T) == 1) {
    return v;
  } else {
    using U = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                 std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
    U u;
    std::memcpy(&u, &v, sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof(T) == 2)
        u = __builtin_bswap16(u);
      else if constexpr (sizeof(T) == 4)
        u = __builtin_bswap32(u);
      else
        u = __builtin_bswap64(u);
    }
    std::memcpy(&v, &u, sizeof(T));
    return v;
  }
}
// Copies n values from `from` to `to`, swapping bytes of each (big <-> native).
template <class T>
inline void copySwapped(char* to, char const* from, std::size_t n) {
  if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::big) {
    std::memcpy(to, from, n * sizeof(T));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      T v;
      std::memcpy(&v, from + i * sizeof(T), sizeof(T));
      v = byteSwap(v);
      std::memcpy(to + i * sizeof(T), &v, sizeof(T));
    }
  }
}
}  // namespace rootio::detail

namespace rootio {
// `count` values of `size` bytes (1, 2, 4 or 8) from src to dst, reversing
// the byte order of each value on little-endian machines.
inline void copyByteSwapped(void* dst, void const* src, std::size_t count, int size) {
  if (count == 0) return;
  auto* d = static_cast<char*>(dst);
  auto const* s = static_cast<char const*>(src);
  switch (size) {
    case 1: detail::copySwapped<std::uint8_t>(d, s, count); break;
    case 2: detail::copySwapped<std::uint16_t>(d, s, count); break;
    case 4: detail::copySwapped<std::uint32_t>(d, s, count); break;
    default: detail::copySwapped<std::uint64_t>(d, s, count); break;
  }
}
}  // namespace rootio

inline char* TBuffer::grow(std::size_t n) {
  if (mode_ != kWrite) Fail("write to a buffer opened for reading");
  std::size_t old = out_.size();
  out_.resize(old + n);
  pos_ = out_.size();
  return out_.data() + old;
}

inline void TBuffer::need(std::size_t n) const {
  if (n > size() - pos_) Fail("read of " + std::to_string(n) + " bytes past the end of the data");
}

template <class T>
inline void TBuffer::put(T v) {
  v = rootio::detail::byteSwap(v);
  std::memcpy(grow(sizeof(T)), &v, sizeof(T));
}

template <class T>
inline T TBuffer::get() {
  need(sizeof(T));
  T v;
  std::memcpy(&v, data() + pos_, sizeof(T));
  pos_ += sizeof(T);
  return rootio::detail::byteSwap(v);
}

template <class T>
requires std::is_arithmetic_v<T>
void TBuffer::WriteFastArray(const T* values, Long64_t n) {
  if (n <= 0) return;
  if constexpr (std::is_same_v<T, bool>) {
    char* to = grow(static_cast<std::size_t>(n));
    for (Long64_t i = 0; i < n; ++i) to[i] = values[i] ? 1 : 0;
  } else {
    rootio::detail::copySwapped<T>(grow(static_cast<std::size_t>(n) * sizeof(T)), reinterpret_cast<char const*>(values),
                                   static_cast<std::size_t>(n));
  }
}

template <class T>
requires std::is_arithmetic_v<T>
void TBuffer::ReadFastArray(T* values, Long64_t n) {
  if (n <= 0) return;
  CheckCount(n, sizeof(T), "array");
  if constexpr (std::is_same_v<T, bool>) {
    for (Long64_t i = 0; i < n; ++i) values[i] = data()[pos_ + static_cast<std::size_t>(i)] != 0;
  } else {
    rootio::detail::copySwapped<T>(reinterpret_cast<char*>(values), data() + pos_, static_cast<std::size_t>(n));
  }
  pos_ += static_cast<std::size_t>(n) * sizeof(T);
}

template <class T>
requires std::is_arithmetic_v<T> Int_t TBuffer::ReadArray(std::vector<T>& values) {
  Int_t n = get<Int_t>();
  if (n < 0) Fail("negative array length " + std::to_string(n));
  CheckCount(n, sizeof(T), "array");
  values.resize(static_cast<std::size_t>(n));
  ReadFastArray(values.data(), n);
  return n;
}

// Alias under the name of ROOT's concrete buffer class.
using TBufferFile = TBuffer;
