/*
 * Collects the serialized entries of one branch in a growable byte buffer and, when entries vary
 * in size, the offset at which each one starts. CloseEntryOffsets appends the offset table in
 * place for writing, while ClosedPayload builds the same bytes in a copy and leaves the basket
 * open for more entries. Reset empties the basket for its next round but keeps its memory.
 */
#include "rootio/interface/TBasket.h"
#include "rootio/interface/TBuffer.h"

#include <algorithm>
#include <cstring>

namespace {
// Readers expect an offset table with room for at least this many entries.
constexpr Int_t kMinOffsetCapacity = 10;
}  // namespace

TBasket::TBasket(Int_t bufferSize, bool withEntryOffsets) : fBufferSize(bufferSize), fWithOffsets(withEntryOffsets) {
  Reserve(static_cast<std::size_t>(std::max(bufferSize, 64)));
}

void TBasket::Reserve(std::size_t capacity) {
  if (capacity <= fCapacity) return;
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (fSize) std::memcpy(bigger.get(), fBuffer.get(), fSize);
  fBuffer = std::move(bigger);
  fCapacity = capacity;
}

void TBasket::GrowOffsets() {
  // Doubling from nothing gives room for 10, 20, then 40 entries.
  const std::size_t capacity = std::max<std::size_t>(2 * fOffsetCapacity, kMinOffsetCapacity);
  auto bigger = std::make_unique_for_overwrite<Int_t[]>(capacity);
  if (fNevBuf) std::copy_n(fOffsets.get(), fNevBuf, bigger.get());
  fOffsets = std::move(bigger);
  fOffsetCapacity = capacity;
}

void TBasket::AppendString(char const* text, std::size_t length) {
  // 255 itself needs the long form, since that byte value announces a four-byte length: 254
  // characters take 1 byte of prefix, 300 take 5.
  bool const longForm = length >= 255;
  char* out = Grow(length + (longForm ? 5 : 1));
  if (longForm) {
    *out++ = static_cast<char>(255);
    auto const n = static_cast<std::uint32_t>(length);
    rootio::copyByteSwapped(out, &n, 1, 4);
    out += 4;
  } else {
    *out++ = static_cast<char>(length);
  }
  if (length) std::memcpy(out, text, length);
}

void TBasket::CloseEntryOffsets(Int_t keyLength) {
  if (!fWithOffsets) return;
  const std::size_t dataSize = fDataSize;
  WriteOffsetTable(Grow(OffsetTableSize()), keyLength);
  // Put back so that fDataSize still counts the values alone, without the table.
  fDataSize = dataSize;
}

// The count (entries + 1), each entry's offset from the start of the key,
// and a zero.
void TBasket::WriteOffsetTable(char* out, Int_t keyLength) const {
  const Int_t count = fNevBuf + 1;
  rootio::copyByteSwapped(out, &count, 1, 4);
  out += 4;
  for (Int_t i = 0; i < fNevBuf; ++i, out += 4) {
    // Stored offsets count from the first value byte. With a key of 80 bytes, an entry at 12 is
    // written as 92.
    const Int_t offset = fOffsets[i] + keyLength;
    rootio::copyByteSwapped(out, &offset, 1, 4);
  }
  const Int_t trailer = 0;
  rootio::copyByteSwapped(out, &trailer, 1, 4);
}

std::vector<char> TBasket::ClosedPayload(Int_t keyLength) const {
  std::vector<char> payload(fDataSize + OffsetTableSize());
  if (fDataSize) std::memcpy(payload.data(), fBuffer.get(), fDataSize);
  if (fWithOffsets) WriteOffsetTable(payload.data() + fDataSize, keyLength);
  return payload;
}

Int_t TBasket::GetNevBufSize(Int_t fixedEntrySize) const {
  if (!fWithOffsets) return fixedEntrySize;
  return std::max({static_cast<Int_t>(fOffsetCapacity), fNevBuf + 1, kMinOffsetCapacity});
}

void TBasket::Reset(Int_t bufferSize) {
  fBufferSize = bufferSize;
  fNevBuf = 0;
  fSize = 0;
  fDataSize = 0;
  Reserve(static_cast<std::size_t>(std::max(bufferSize, 64)));
}

rootio::RecordBuffer TBasket::ExchangeBuffer(rootio::RecordBuffer replacement) {
  rootio::RecordBuffer filled{std::move(fBuffer), fCapacity};
  fBuffer = std::move(replacement.bytes);
  // Without replacement bytes the capacity must be zero, or Reserve would take the missing buffer
  // for a large enough one.
  fCapacity = fBuffer ? replacement.capacity : 0;
  fSize = 0;
  fDataSize = 0;
  return filled;
}

static_assert(sizeof(TBasket) == 64, "a basket's state is one cache line");
