/*
 * Copies single baskets from a branch of one file to a branch of another without interpreting
 * their values. copyBasket() reads the record and checks it against what the source branch expects
 * before anything is written. It then passes the stored bytes on unchanged, or decompresses them,
 * moves the entry offsets and lets the tree write them anew. Both ways end by registering the
 * basket with the output branch. record_ and data_ are working buffers overwritten from call to
 * call, so two copies must not share a copier at the same time.
 */
#include "rootio/interface/BasketCopier.h"

#include "rootio/interface/Compression.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/src/BasketRecord.h"

#include <algorithm>
#include <cstdint>

namespace rootio {
namespace {

// Swapping is its own inverse, so loading and storing use the same call with the sides exchanged.
std::int32_t loadBigEndian(char const* p) {
  std::int32_t v = 0;
  copyByteSwapped(&v, p, 1, 4);
  return v;
}

void storeBigEndian(char* p, std::int32_t v) { copyByteSwapped(p, &v, 1, 4); }

// Moves the first `entries` values of the entry-offset table that follows
// `dataSize` bytes of entry data by `delta` (the change of key length).
void shiftEntryOffsets(std::vector<char>& data, std::size_t dataSize, Int_t entries, Int_t delta) {
  // A count followed by one offset per entry, 4 bytes each: 3 entries need 16 bytes.
  const std::size_t tableBytes = 4 * (static_cast<std::size_t>(entries) + 1);
  if (data.size() < dataSize || data.size() - dataSize < tableBytes)
    throw RootIOError("entry-offset table runs past the basket's data");
  char* table = data.data() + dataSize;
  // A larger count passes; the slots beyond `entries` are then left as they are.
  if (loadBigEndian(table) < entries)
    throw RootIOError("entry-offset table has " + std::to_string(loadBigEndian(table)) + " entries, the basket " +
                      std::to_string(entries));
  // Slot 0 holds the count, so entry e - 1 is in slot e. Offsets count from the start of the key:
  // with a key 6 bytes longer, 80 becomes 86.
  for (Int_t e = 1; e <= entries; ++e) {
    char* slot = table + 4 * e;
    storeBigEndian(slot, loadBigEndian(slot) + delta);
  }
}

// The entry-offset table must place each entry inside the data, in order:
// the one part of an uncompressed basket (which has no checksum) whose
// damage shows.
void checkEntryOffsets(std::vector<char> const& data, std::size_t dataSize, Int_t entries, Int_t keylen, Int_t last) {
  const std::size_t tableBytes = 4 * (static_cast<std::size_t>(entries) + 1);
  if (data.size() < dataSize || data.size() - dataSize < tableBytes)
    throw RootIOError("entry-offset table runs past the basket's data");
  char const* table = data.data() + dataSize;
  // No entry can start inside the key. Equal neighbours are allowed, as an entry may be empty:
  // with keylen 80 and last 100, the offsets 80, 90, 90 pass, while 80, 95, 90 fail at entry 2.
  Int_t previous = keylen;
  for (Int_t e = 1; e <= entries; ++e) {
    Int_t const offset = loadBigEndian(table + 4 * e);
    if (offset < previous || offset > last)
      throw RootIOError("entry " + std::to_string(e - 1) + " starts at " + std::to_string(offset) +
                        ", outside the data from " + std::to_string(previous) + " to " + std::to_string(last));
    previous = offset;
  }
}

}  // namespace

// Joins the title and type code of the branch's leaf: title "x[3]" with code F gives "x[3]/F".
std::string leafListOf(TBranch const& branch) {
  TLeaf const& leaf = *branch.GetLeaf();
  return std::string(leaf.GetTitle()) + "/" + leaf.GetLeafType().code;
}

// Adds file, tree, branch and entry range to an error from copyBasket(). The range is inclusive:
// baskets starting at entries 100 and 150 give 100..149.
void BasketCopier::copy(TFile& source, TBranch const& from, Int_t basket, TBranch& to) {
  try {
    copyBasket(source, from, basket, to);
  } catch (RootIOError const& e) {
    // Named only on failure: copies run once per basket.
    throw RootIOError(source.GetPath() + ": tree '" + from.GetTree()->GetName() + "' branch '" + from.GetName() +
                      "' basket " + std::to_string(basket) + " (entries " +
                      std::to_string(from.GetBasketEntry(basket)) + ".." +
                      std::to_string(from.GetBasketEntry(basket + 1) - 1) + "): " + e.what());
  }
}

void BasketCopier::copyBasket(TFile& source, TBranch const& from, Int_t basket, TBranch& to) {
  const KeyHeader key = source.ReadStoredRecord(from.GetBasketSeek(basket), from.GetBasketBytes(basket), record_);
  BasketHeader header = BasketHeader::read(key, record_);
  // A wrong seek position may still hit an intact basket, but of another branch; only the name in
  // the key shows it.
  if (key.name != from.GetName()) throw RootIOError("the record belongs to branch '" + key.name + "'");
  const Long64_t entries = from.GetBasketEntry(basket + 1) - from.GetBasketEntry(basket);
  if (header.nevBuf != entries)
    throw RootIOError("holds " + std::to_string(header.nevBuf) + " entries, the branch expects " +
                      std::to_string(entries));
  // `last` counts from the start of the key. Testing it against keylen first keeps the difference
  // from being negative when it is cast to an unsigned size below.
  if (header.last < key.keylen || header.last - key.keylen > key.objlen)
    throw RootIOError("data end " + std::to_string(header.last) + " lies outside the record");
  // Copying neither adds nor removes an offset table, so both branches must have one or both must
  // lack it.
  bool const withOffsets = from.GetEntryOffsetLen() > 0;
  if (withOffsets != (to.GetEntryOffsetLen() > 0))
    throw RootIOError("its entries are laid out differently from those of the output branch");
  auto const dataSize = static_cast<std::size_t>(header.last - key.keylen);
  if (!withOffsets) {
    TLeaf const& leaf = *from.GetLeaf();
    // Without a table the data size follows from the leaf: 100 entries of 3 values of 4 bytes must
    // give 1200 bytes.
    auto const entrySize = static_cast<std::size_t>(leaf.GetLen()) * static_cast<std::size_t>(leaf.GetLenType());
    if (dataSize != static_cast<std::size_t>(entries) * entrySize)
      throw RootIOError("holds " + std::to_string(dataSize) + " data bytes for " + std::to_string(entries) +
                        " entries of " + std::to_string(entrySize) + " bytes");
  }
  const std::span<char const> stored(record_.data() + key.keylen, static_cast<std::size_t>(key.nbytes - key.keylen));
  checkStoredForm(stored, static_cast<std::size_t>(key.objlen));

  // The key holds the branch and tree names, so its length can change. Positions counted from its
  // start move along: from 80 to 86 bytes, `last` goes from 1080 to 1086.
  const Int_t delta = to.GetBasketKeyLength() - key.keylen;
  header.last += delta;
  // The buffer size must not fall below the end of the data it describes.
  header.bufferSize = std::max(header.bufferSize + delta, header.last);
  TBuffer headerBytes(TBuffer::kWrite, kBasketHeaderBytes);
  header.write(headerBytes);
  const std::span<char const> headerSpan(headerBytes.Buffer(), static_cast<std::size_t>(headerBytes.Length()));
  TTree& tree = *to.GetTree();
  TFile const* output = tree.GetDirectory() ? tree.GetDirectory()->GetFile() : nullptr;
  // The offsets lie inside the compressed bytes, so these can stay only if the key length does. A
  // tree without an output file has no settings to compare and takes the other way.
  bool const keepStored =
      delta == 0 && output &&
      effectiveCompression(source.GetCompressionSettings()) == effectiveCompression(output->GetCompressionSettings());
  TTree::BasketLocation location;
  if (keepStored) {
    if (verifyStored_) {
      // Decompressed only to find damage; the stored bytes are what gets written. Cleared first
      // because decompressAppend() adds to the vector.
      data_.clear();
      decompressAppend(stored, static_cast<std::size_t>(key.objlen), data_);
      if (withOffsets) checkEntryOffsets(data_, dataSize, header.nevBuf, key.keylen, header.last);
    }
    location = tree.WriteStoredBasketRecord(to, headerSpan, stored, key.objlen);
    ++kept_;
  } else {
    data_.clear();
    decompressAppend(stored, static_cast<std::size_t>(key.objlen), data_);
    // The table still holds the source's positions, while header.last has already moved, so delta
    // is taken off again. Shifting must wait until after this check.
    if (withOffsets) checkEntryOffsets(data_, dataSize, header.nevBuf, key.keylen, header.last - delta);
    if (withOffsets && delta != 0) shiftEntryOffsets(data_, dataSize, header.nevBuf, delta);
    location = tree.WriteBasketRecord(to, headerSpan, data_);
    ++reencoded_;
  }
  // The last argument is the uncompressed size with the output's key, not the source's; the cast
  // makes the sum 64 bits wide.
  to.AddWrittenBasket(location.seek, location.nbytes, header.nevBuf,
                      static_cast<Long64_t>(to.GetBasketKeyLength()) + key.objlen);
}

}  // namespace rootio
