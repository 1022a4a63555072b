/*
 * Converts a FileHeader to and from its bytes by handing FileHeader::fields either a HeaderWriter
 * or a HeaderReader, whose matching methods keep the two directions in step. The version has to be
 * handled before the seeks, since reading it sets the `large` flag that selects their width.
 */
#include "FileHeader.h"

#include "RootIOError.h"
#include "TBuffer.h"

#include <cstring>

namespace rootio {

namespace {

class HeaderWriter {
public:
  explicit HeaderWriter(TBuffer& b) : b_(b) {}
  void magic(const char* text) { b_.WriteBytes(text, std::strlen(text)); }
  void version(Int_t value, bool large) { b_.WriteInt(large ? value + FileHeader::kLargeVersionOffset : value); }
  void int32(Int_t value) { b_.WriteInt(value); }
  // For fields held in 64 bits but stored in four bytes, such as `begin`.
  void int32(Long64_t value) { b_.WriteInt(static_cast<Int_t>(value)); }
  void int16(Short_t value) { b_.WriteShort(value); }
  void uchar(UChar_t value) { b_.WriteUChar(value); }
  // Values past 2147483647 fit only the eight-byte form, so `large` must be set for them.
  void seek(Long64_t value, bool large) {
    if (large) {
      b_.WriteLong64(value);
    } else {
      b_.WriteInt(static_cast<Int_t>(value));
    }
  }
  void bytes(const std::array<unsigned char, 16>& value) { b_.WriteFastArray(value.data(), 16); }

private:
  TBuffer& b_;
};

class HeaderReader {
public:
  HeaderReader(TBuffer& b, const std::string& context) : b_(b), context_(context) {}
  void magic(const char* text) {
    std::array<char, 4> found{};
    b_.ReadBytes(found.data(), found.size());
    if (std::memcmp(found.data(), text, found.size()) != 0)
      throw RootIOError(context_ + ": not a ROOT file (wrong magic)");
  }
  void version(Int_t& value, bool& large) {
    b_.ReadInt(value);
    // A stored 1062000 yields large = true and version 62000.
    large = value >= FileHeader::kLargeVersionOffset;
    if (large) value -= FileHeader::kLargeVersionOffset;
  }
  void int32(Int_t& value) { b_.ReadInt(value); }
  void int32(Long64_t& value) {
    Int_t v = 0;
    b_.ReadInt(v);
    value = v;
  }
  // The UUID closes the header; a reader does not need it.
  void int16(Short_t& value) {
    if (b_.Remaining() >= sizeof value) b_.ReadShort(value);
  }
  void uchar(UChar_t& value) { b_.ReadUChar(value); }
  void seek(Long64_t& value, bool large) {
    if (large) {
      b_.ReadLong64(value);
    } else {
      int32(value);
    }
  }
  void bytes(std::array<unsigned char, 16>& value) {
    // With 64 input bytes, a large header has only 5 left here, so the UUID keeps its zeros
    // instead of failing the read.
    if (b_.Remaining() >= value.size()) b_.ReadFastArray(value.data(), 16);
  }

private:
  TBuffer& b_;
  const std::string& context_;
};

}  // namespace

std::vector<char> FileHeader::encode() const {
  TBuffer b(TBuffer::kWrite, static_cast<Int_t>(begin));
  HeaderWriter writer(b);
  fields(writer, *this);
  // `begin` must be at least the length of the fields, 63 bytes or 75 for a large file, since the
  // difference becomes an unsigned count.
  b.Reserve(static_cast<std::size_t>(begin - b.Length()));
  return b.TakeBuffer();
}

FileHeader FileHeader::decode(std::span<const char> bytes, const std::string& context) {
  TBuffer b(TBuffer::kRead, bytes.data(), bytes.size());
  b.SetContext(context + ": file header");
  HeaderReader reader(b, context);
  FileHeader h;
  fields(reader, h);
  return h;
}

}  // namespace rootio
