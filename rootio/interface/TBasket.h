#pragma once
// One basket of a branch being written: the entries' values in big-endian
// order, and for variable-size entries the table of where each entry starts.
// The branch writes it as its own key when it is full or flushed.

#include "rootio/interface/Rtypes.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TKey.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

// Aligned so that its state is one cache line (a fill touches it for every
// branch of every event).
class alignas(64) TBasket {
public:
  // `bufferSize`: the size at which the basket counts as full (key header
  // included); `withEntryOffsets`: entries differ in size.
  TBasket(Int_t bufferSize, bool withEntryOffsets);

  // Starts a new entry. Inline with the append below: every branch of every
  // event passes here.
  void BeginEntry() {
    if (fWithOffsets) {
      if (static_cast<std::size_t>(fNevBuf) == fOffsetCapacity) GrowOffsets();
      fOffsets[fNevBuf] = static_cast<Int_t>(fDataSize);
    }
    ++fNevBuf;
  }
  // Appends `count` values of `valueSize` bytes read from native memory.
  void AppendValues(void const* values, std::size_t count, int valueSize) {
    if (count == 0) return;
    rootio::copyByteSwapped(Grow(count * static_cast<std::size_t>(valueSize)), values, count, valueSize);
  }
  // Appends a string as ROOT stores /C values (length byte, or 255 and a
  // 4-byte length, then the characters).
  void AppendString(char const* text, std::size_t length);

  // Appends the entry-offset table (entries counted from the start of a key
  // of `keyLength` bytes) after the data; call once, just before writing.
  void CloseEntryOffsets(Int_t keyLength);
  // What Payload() would hold after CloseEntryOffsets, leaving the basket
  // open (a snapshot of the entries not yet written).
  std::vector<char> ClosedPayload(Int_t keyLength) const;

  Int_t GetNevBuf() const { return fNevBuf; }
  Int_t GetBufferSize() const { return fBufferSize; }
  // Bytes of entry data (without any offset table).
  std::size_t GetDataSize() const { return fDataSize; }
  // What the basket will occupy once written, given its key length.
  std::size_t GetProjectedSize(Int_t keyLength) const {
    return static_cast<std::size_t>(keyLength) + fDataSize + OffsetTableSize();
  }
  bool HasEntryOffsets() const { return fWithOffsets; }
  // Bytes per entry for fixed-size entries; offset-table capacity otherwise.
  Int_t GetNevBufSize(Int_t fixedEntrySize) const;

  // The record's data: entry data followed by the offset table, if closed.
  char const* Payload() const { return fBuffer.get(); }
  std::size_t PayloadSize() const { return fSize; }

  // Empties the basket for the next entries, with a possibly new size.
  void Reset(Int_t bufferSize);
  // Hands the data over (Payload() keeps pointing into it) and goes on in
  // `replacement`; Reset then makes room as needed.
  rootio::RecordBuffer ExchangeBuffer(rootio::RecordBuffer replacement);

private:
  void Reserve(std::size_t capacity);
  char* Grow(std::size_t extra) {
    if (fSize + extra > fCapacity) Reserve(std::max(fSize + extra, fCapacity * 2));
    char* end = fBuffer.get() + fSize;
    fSize += extra;
    fDataSize = fSize;
    return end;
  }
  void GrowOffsets();
  std::size_t OffsetTableSize() const { return fWithOffsets ? 4 * (static_cast<std::size_t>(fNevBuf) + 2) : 0; }
  void WriteOffsetTable(char* out, Int_t keyLength) const;

  Int_t fBufferSize;
  bool fWithOffsets;
  Int_t fNevBuf = 0;
  std::unique_ptr<char[]> fBuffer;
  std::size_t fCapacity = 0;
  std::size_t fSize = 0;      // bytes used in fBuffer
  std::size_t fDataSize = 0;  // entry data only
  std::unique_ptr<Int_t[]> fOffsets;
  std::size_t fOffsetCapacity = 0;
};
