/*
 * Turns the baskets of a branch into a flat run of one leaf's raw bytes, with a table of where
 * each entry starts and ends. A request to TreeReader goes through readColumn, which walks the
 * baskets in order, to appendBasketEntries, which has withBasket load one basket and then copies
 * the leaf's share. TreeReader keeps whole columns in columns_ for later calls, while BranchCursor
 * holds one decoded basket and replaces it when the entry asked for lies elsewhere. Both start the
 * table with a single 0 before the first basket, since appending adds only the ends.
 */
#include "rootio/interface/TreeReader.h"

#include "rootio/interface/ClusterLayout.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/src/BasketRecord.h"

#include <algorithm>
#include <span>

namespace rootio {

namespace {

// Shared by TreeReader and BranchCursor, so that errors from either name the file, tree and branch
// in the same form.
std::string branchContext(TFile const& file, TBranch const& b) {
  return file.GetPath() + ": tree '" + b.GetTree()->GetName() + "' branch '" + b.GetName() + "'";
}

// Where one leaf's values lie in each entry of a branch of fixed-size
// entries: `offset` bytes in, `bytes` long, of `entrySize` per entry (a
// branch of several leaves holds their values one after another).
struct LeafSlice {
  std::size_t offset = 0;
  std::size_t bytes = 0;
  std::size_t entrySize = 0;
};

// Adds up the sizes of the leaves in list order; the sum before the wanted leaf is its offset.
// With leaves of 4 and 16 bytes, the second gets offset 4, bytes 16 and entrySize 20. The leaf is
// found by address, so it must be the branch's own object, not a copy.
LeafSlice sliceOf(TBranch const& b, TLeaf const& leaf) {
  LeafSlice slice;
  for (TObject* obj : *b.GetListOfLeaves()) {
    auto const& l = static_cast<TLeaf const&>(*obj);
    auto const bytes = static_cast<std::size_t>(l.GetLen()) * static_cast<std::size_t>(l.GetLenType());
    if (&l == &leaf) {
      slice.offset = slice.entrySize;
      slice.bytes = bytes;
    }
    slice.entrySize += bytes;
  }
  return slice;
}

// One basket's entries as stored: the entry data and, for variable-size
// entries, where each starts (counted from the start of the basket's key).
struct BasketView {
  // Stored offsets count the key's bytes too, so keylen is subtracted from them before they index
  // `data`.
  Int_t keylen = 0;
  Int_t nevBuf = 0;
  // Points into the record or the embedded basket and owns nothing: it must not be used after the
  // callback of withBasket returns.
  std::span<char const> data;
  std::vector<Int_t> offsets;
};

// Basket i of a branch: a basket record of the file, or one kept in the
// branch record; f is called with its view. Its entries are `variable` in
// size when the branch says so, or when a leaf needs it and the record holds
// an entry-offset table after the data (files whose branch says nothing).
template <class F>
void withBasket(TFile& file, TBranch const& b, Int_t i, bool variable, bool leafNeedsOffsets, F&& f) {
  Long64_t seek = 0;
  Int_t nbytes = 0;
  if (i >= b.GetWriteBasket()) {
    EmbeddedBasket const& e = b.GetEmbeddedBaskets().at(static_cast<std::size_t>(i - b.GetWriteBasket()));
    // Such a basket has its data in the branch record, or has no entries at all. Otherwise the
    // branch record holds only a header, and the entries are read below from the basket record it
    // names.
    if (e.nevBuf == 0 || e.seekKey == 0) {
      f(BasketView{e.keylen, e.nevBuf, e.data, e.offsets});
      return;
    }
    seek = e.seekKey;
    nbytes = e.nbytes;
  } else {
    seek = b.GetBasketSeek(i);
    nbytes = b.GetBasketBytes(i);
  }
  const RawRecord record = file.ReadRecord(seek, nbytes);
  const BasketHeader h = BasketHeader::read(record.key, record.bytes);
  const Int_t keylen = record.key.keylen;
  // `last` counts from the start of the key. With a keylen of 70 and a last of 110 there are 40
  // data bytes, and objlen must be at least 40. The check comes first because the subtraction
  // below would wrap for a smaller last.
  if (h.last < keylen || h.last - keylen > record.key.objlen)
    throw RootIOError("data end " + std::to_string(h.last) + " lies outside the record (" + std::to_string(keylen) +
                      " + " + std::to_string(record.key.objlen) + " bytes)");
  auto const payload = record.data();
  auto const dataSize = static_cast<std::size_t>(h.last - keylen);
  BasketView view{keylen, h.nevBuf, payload.first(dataSize), {}};
  // Whatever follows the data in the payload is the offset table: a count, then the offsets. The
  // count may be larger than the number of entries, and only the first nevBuf offsets are read.
  if (variable || (leafNeedsOffsets && payload.size() > dataSize)) {
    TBuffer table(TBuffer::kRead, payload.data() + dataSize, payload.size() - dataSize);
    Int_t count = 0;
    table >> count;
    if (count < h.nevBuf) throw RootIOError("entry-offset table has " + std::to_string(count) + " entries");
    // A negative entry count gives an empty table here; the caller then rejects it, because it
    // compares nevBuf with a difference that is not negative.
    view.offsets.resize(static_cast<std::size_t>(std::max(h.nevBuf, 0)));
    for (Int_t& offset : view.offsets) table >> offset;
  }
  f(view);
}

// Appends the values of `leaf` in basket i of a branch to `data` and the end
// of each of its entries (an offset into `data`) to `starts`.
void appendBasketEntries(TFile& file, TBranch const& b, TLeaf const& lf, Int_t i, std::vector<char>& data,
                         std::vector<std::size_t>& starts) {
  LeafType const& type = lf.GetLeafType();
  // Entries of these leaves differ in size, so their bounds cannot be worked out from the leaf's
  // length alone.
  bool const needsOffsets = lf.GetLeafCount() || type.kind == LeafKind::CString;
  auto const valueSize = static_cast<std::size_t>(type.size);
  LeafSlice const slice = sliceOf(b, lf);
  const Long64_t first = b.GetBasketEntry(i);
  const Long64_t next = b.GetBasketEntry(i + 1);
  if (next < first)
    throw RootIOError("basket table says entries " + std::to_string(first) + " to " + std::to_string(next));
  withBasket(file, b, i, b.GetEntryOffsetLen() > 0, needsOffsets, [&](BasketView const& basket) {
    // Decided by what the view holds, not by the branch's setting: a basket without entries has no
    // offsets to use and takes one of the other paths.
    bool const variable = basket.nevBuf > 0 && !basket.offsets.empty();
    // Strings carry their length: without a table they are read one after another.
    bool const strings = !variable && type.kind == LeafKind::CString && b.GetListOfLeaves()->GetEntries() == 1;
    if (needsOffsets && !variable && !strings && basket.nevBuf > 0)
      throw RootIOError("variable-size leaf without entry offsets");
    if (basket.nevBuf != next - first)
      throw RootIOError("holds " + std::to_string(basket.nevBuf) + " entries, the branch expects " +
                        std::to_string(next - first));
    auto const dataSize = basket.data.size();
    auto const nevBuf = static_cast<std::size_t>(basket.nevBuf);
    // One element more than there are entries, filled with the data size, so that the last entry
    // ends where the data does. With a keylen of 70, stored offsets 70, 78 and 82 and 20 data
    // bytes, this becomes 0, 8, 12, 20.
    std::vector<std::size_t> offsets(nevBuf + 1, dataSize);
    // Offsets are relative to this basket; adding base makes them positions in `data`, which may
    // already hold earlier baskets.
    const std::size_t base = data.size();
    if (variable) {
      for (std::size_t e = 0; e < nevBuf; ++e) {
        const Int_t offset = basket.offsets[e];
        if (offset < basket.keylen || static_cast<std::size_t>(offset - basket.keylen) > dataSize ||
            (e > 0 && static_cast<std::size_t>(offset - basket.keylen) < offsets[e - 1]))
          throw RootIOError("entry " + std::to_string(first + static_cast<Long64_t>(e)) + " starts at " +
                            std::to_string(offset) + ", outside the data");
        offsets[e] = static_cast<std::size_t>(offset - basket.keylen);
      }
      data.insert(data.end(), basket.data.begin(), basket.data.end());
    } else if (strings) {
      std::size_t at = 0;
      for (std::size_t e = 0; e < nevBuf; ++e) {
        offsets[e] = at;
        // A new buffer begins where the previous string ended, and its position after reading
        // tells how many bytes that string took, length prefix included.
        TBuffer string(TBuffer::kRead, basket.data.data() + at, dataSize - at);
        string.ReadTString();
        at += static_cast<std::size_t>(string.Length());
      }
      // Bytes left over mean that the strings were not split where the writer split them.
      if (at != dataSize)
        throw RootIOError("holds " + std::to_string(dataSize) + " data bytes, its " + std::to_string(nevBuf) +
                          " strings " + std::to_string(at));
      data.insert(data.end(), basket.data.begin(), basket.data.end());
    } else {
      // Divided, not multiplied: sizes come from the file and may be anything.
      if (nevBuf == 0 ? dataSize != 0 : dataSize % nevBuf != 0 || dataSize / nevBuf != slice.entrySize)
        throw RootIOError("holds " + std::to_string(dataSize) + " data bytes for " + std::to_string(nevBuf) +
                          " entries of " + std::to_string(slice.entrySize) + " bytes");
      // This leaf's bytes of each entry, one after another.
      for (std::size_t e = 0; e < nevBuf; ++e) {
        offsets[e] = e * slice.bytes;
        auto const from = basket.data.begin() + static_cast<std::ptrdiff_t>(e * slice.entrySize + slice.offset);
        data.insert(data.end(), from, from + static_cast<std::ptrdiff_t>(slice.bytes));
      }
      // Replaces the data size set above, which covers all leaves. For 3 entries with leaves of 4
      // and 8 bytes the basket has 36 bytes, but the 8-byte leaf contributes only 24.
      offsets[nevBuf] = nevBuf * slice.bytes;
    }
    for (std::size_t e = 0; e < nevBuf; ++e) {
      if (type.kind != LeafKind::CString && (offsets[e + 1] - offsets[e]) % valueSize != 0)
        throw RootIOError("entry " + std::to_string(first + static_cast<Long64_t>(e)) + " has " +
                          std::to_string(offsets[e + 1] - offsets[e]) + " bytes, not whole values");
      // Only ends are added: the start of an entry is the end of the one before it, or the leading
      // 0 that the caller put in.
      starts.push_back(base + offsets[e + 1]);
    }
  });
}

// Baskets of a branch to read: the written ones, then those kept in its record.
Int_t basketCount(TBranch const& b) { return b.GetWriteBasket() + static_cast<Int_t>(b.GetEmbeddedBaskets().size()); }

}  // namespace

// The column keeps the address of the leaf type, not a copy, so the type must outlive it.
// `entryStarts` needs one element more than there are entries.
BranchColumn::BranchColumn(LeafType const& type, std::vector<char> data, std::vector<std::size_t> entryStarts)
    : type_(&type), data_(std::move(data)), starts_(std::move(entryStarts)) {}

// Starts of 0, 12 and 20 with 4-byte values give 3 values for entry 0 and 2 for entry 1. A string
// entry counts as one value whatever its length.
std::size_t BranchColumn::size(Long64_t entryIndex) const {
  if (entryIndex < 0 || entryIndex >= entries())
    throw RootIOError("entry " + std::to_string(entryIndex) + " out of range (" + std::to_string(entries()) +
                      " entries)");
  auto const e = static_cast<std::size_t>(entryIndex);
  if (type_->kind == LeafKind::CString) return 1;
  return (starts_[e + 1] - starts_[e]) / static_cast<std::size_t>(type_->size);
}

// The bytes are those of the basket, not converted. The call to size() also checks the entry, so
// it has to come before starts_ is indexed.
char const* BranchColumn::at(Long64_t entryIndex, std::size_t i) const {
  if (type_->kind == LeafKind::CString) throw RootIOError("a string leaf has no numeric values");
  if (i >= size(entryIndex))
    throw RootIOError("value " + std::to_string(i) + " of entry " + std::to_string(entryIndex) + " out of range");
  return data_.data() + starts_[static_cast<std::size_t>(entryIndex)] + i * static_cast<std::size_t>(type_->size);
}

std::string BranchColumn::string(Long64_t entryIndex) const {
  if (type_->kind != LeafKind::CString) throw RootIOError("not a string leaf");
  size(entryIndex);  // range check
  auto const e = static_cast<std::size_t>(entryIndex);
  TBuffer b(TBuffer::kRead, data_.data() + starts_[e], starts_[e + 1] - starts_[e]);
  return b.ReadTString();
}

TreeReader::TreeReader(TFile& file, std::string const& name) : file_(file) {
  // A tree this file is still writing stays with its writer; one read from
  // its key belongs to this reader.
  if (TObject* attached = file.GetList() ? file.GetList()->FindObject(name.c_str()) : nullptr) {
    // ownsTree_ is not set on this path, so the destructor leaves the tree alone.
    tree_ = dynamic_cast<TTree*>(attached);
  } else if (TObject* obj = file.Get(name.c_str())) {
    tree_ = dynamic_cast<TTree*>(obj);
    if (!tree_) {
      // Taken before the delete, since the message needs the name afterwards. An object that the
      // file's list holds is not deleted here.
      const std::string className = obj->ClassName();
      if (!file.GetList() || !file.GetList()->Contains(obj)) delete obj;
      throw RootIOError(file.GetPath() + ": '" + name + "' is a " + className + ", not a TTree");
    }
    // Reading may have attached the tree to the file; it is detached because the destructor of
    // this reader deletes it.
    tree_->SetDirectory(nullptr);
    ownsTree_ = true;
  }
  if (!tree_) throw RootIOError(file.GetPath() + ": no tree '" + name + "'");
}

TreeReader::~TreeReader() {
  if (ownsTree_) delete tree_;
}

Long64_t TreeReader::entries() const { return tree_->GetEntries(); }

std::vector<std::string> TreeReader::branchNames() const {
  std::vector<std::string> names;
  for (TObject* obj : *tree_->GetListOfBranches()) names.emplace_back(obj->GetName());
  return names;
}

TBranch& TreeReader::branch(std::string const& name) const {
  TBranch* b = tree_->GetBranch(name.c_str());
  if (!b) throw RootIOError(file_.GetPath() + ": tree '" + tree_->GetName() + "' has no branch '" + name + "'");
  return *b;
}

TLeaf const& TreeReader::leaf(std::string const& branchName) const { return *branch(branchName).GetLeaf(); }

std::string TreeReader::context(TBranch const& b) const { return branchContext(file_, b); }

BranchColumn const& TreeReader::column(std::string const& branchName) {
  TBranch& b = branch(branchName);
  if (b.GetListOfLeaves()->GetEntries() > 1)
    throw RootIOError(context(b) + ": has " + std::to_string(b.GetListOfLeaves()->GetEntries()) +
                      " leaves: read them one by one");
  return column(branchName, b.GetLeaf()->GetName());
}

BranchColumn const& TreeReader::column(std::string const& branchName, std::string const& leafName) {
  // Creates an empty slot on the first request. If reading throws, the slot stays empty and the
  // next call tries again. The column sits behind a pointer, so a reference handed out earlier
  // keeps pointing to the same column.
  auto& slot = columns_[{branchName, leafName}];
  if (!slot) {
    TBranch& b = branch(branchName);
    auto const* leaf = dynamic_cast<TLeaf const*>(b.GetListOfLeaves()->FindObject(leafName.c_str()));
    if (!leaf) throw RootIOError(context(b) + ": has no leaf '" + leafName + "'");
    slot = std::make_unique<BranchColumn>(withErrorContext(context(b), [&] { return readColumn(b, *leaf); }));
  }
  return *slot;
}

std::vector<std::string> TreeReader::strings(std::string const& branchName) {
  BranchColumn const& c = column(branchName);
  std::vector<std::string> out;
  for (Long64_t e = 0; e < c.entries(); ++e) out.push_back(c.string(e));
  return out;
}

BranchColumn TreeReader::readColumn(TBranch& b, TLeaf const& leaf) const {
  std::vector<char> data;
  // With the leading 0, starts.size() - 1 is the number of entries read so far. After a first
  // basket of 100 entries it is 100, and the next basket must say it starts there; a gap or an
  // overlap is an error.
  std::vector<std::size_t> starts{0};
  for (Int_t i = 0; i < basketCount(b); ++i) {
    withErrorContext("basket " + std::to_string(i), [&] {
      if (b.GetBasketEntry(i) != static_cast<Long64_t>(starts.size()) - 1)
        throw RootIOError("basket table says its entries start at " + std::to_string(b.GetBasketEntry(i)) +
                          ", expected " + std::to_string(starts.size() - 1));
      appendBasketEntries(file_, b, leaf, i, data, starts);
    });
  }
  if (static_cast<Long64_t>(starts.size()) - 1 != b.GetEntries())
    throw RootIOError("baskets hold " + std::to_string(starts.size() - 1) + " entries, the branch has " +
                      std::to_string(b.GetEntries()));
  return BranchColumn(leaf.GetLeafType(), std::move(data), std::move(starts));
}

BranchCursor::BranchCursor(TFile& file, TBranch const& branch, TLeaf const* leaf)
    : file_(file), branch_(branch), leaf_(leaf ? *leaf : *branch.GetLeaf()) {}

// The reference in the result is to the basket in hand, and the next call that needs another
// basket replaces it. The second value is the entry's index within that basket.
std::pair<BranchColumn const&, Long64_t> BranchCursor::locate(Long64_t entry) {
  if (!basket_ || entry < first_ || entry >= first_ + basket_->entries()) {
    withErrorContext(branchContext(file_, branch_), [&] {
      if (entry < 0 || entry >= branch_.GetEntries())
        throw RootIOError("entry " + std::to_string(entry) + " out of range (" + std::to_string(branch_.GetEntries()) +
                          " entries)");
      // Forward from the basket in hand: walks in entry order read each basket once.
      Int_t i = basket_ && entry >= first_ ? index_ : 0;
      while (i + 1 < basketCount(branch_) && branch_.GetBasketEntry(i + 1) <= entry) ++i;
      withErrorContext("basket " + std::to_string(i), [&] {
        std::vector<char> data;
        std::vector<std::size_t> starts{0};
        appendBasketEntries(file_, branch_, leaf_, i, data, starts);
        // Set only after the basket has been decoded, so a failed read leaves the previous basket
        // and its range in place.
        first_ = branch_.GetBasketEntry(i);
        index_ = i;
        basket_.emplace(leaf_.GetLeafType(), std::move(data), std::move(starts));
        if (entry < first_ || entry >= first_ + basket_->entries())
          throw RootIOError("does not hold entry " + std::to_string(entry));
      });
    });
  }
  return {*basket_, entry - first_};
}

std::vector<Long64_t> TreeReader::clusterStarts() const { return tree_->GetClusterStarts(); }

}  // namespace rootio
