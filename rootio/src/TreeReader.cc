/*
 * Reads a tree's columns into memory, as whole branches or one basket at a time.
 * appendBasketEntries decodes and checks a single basket; readColumn runs it over the written
 * baskets to build a BranchColumn, which column() caches, while BranchCursor::locate holds just
 * the basket around the entry asked for. A BranchColumn is one byte buffer plus a list of entry
 * boundaries, and its accessors check the entry and value index before touching either. Failures
 * are thrown as RootIOError, with the file, tree, branch and basket put around errors met while
 * decoding.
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

namespace rootio {

namespace {

std::string branchContext(TFile const& file, TBranch const& b) {
  return file.GetPath() + ": tree '" + b.GetTree()->GetName() + "' branch '" + b.GetName() + "'";
}

// Appends the data of basket i of a branch to `data` and the end of each of
// its entries (an offset into `data`) to `starts`.
void appendBasketEntries(TFile& file, TBranch const& b, Int_t i, std::vector<char>& data,
                         std::vector<std::size_t>& starts) {
  TLeaf const& lf = *b.GetLeaf();
  LeafType const& type = lf.GetLeafType();
  // A positive entry-offset length marks a branch whose baskets carry a table of entry offsets
  // after their data.
  bool const variable = b.GetEntryOffsetLen() > 0;
  auto const valueSize = static_cast<std::size_t>(type.size);
  auto const fixedEntrySize = static_cast<std::size_t>(lf.GetLen()) * valueSize;
  // A counted array or a string has no size of its own to multiply by, so without the table its
  // entries could not be told apart.
  if (!variable && (lf.GetLeafCount() || type.kind == LeafKind::CString))
    throw RootIOError("variable-size leaf without entry offsets");
  const Long64_t first = b.GetBasketEntry(i);
  const Long64_t next = b.GetBasketEntry(i + 1);
  if (next < first)
    throw RootIOError("basket table says entries " + std::to_string(first) + " to " + std::to_string(next));
  const RawRecord record = file.ReadRecord(b.GetBasketSeek(i), b.GetBasketBytes(i));
  const BasketHeader h = BasketHeader::read(record.key, record.bytes);
  const Int_t keylen = record.key.keylen;
  // Entry numbering relies on this match. As next is not below first, it also rules out a negative
  // count before the cast to size_t.
  if (h.nevBuf != next - first)
    throw RootIOError("holds " + std::to_string(h.nevBuf) + " entries, the branch expects " +
                      std::to_string(next - first));
  // The header counts the data end from the start of the record, key included. With a 70-byte key
  // and a 400-byte object it may lie from 70 to 470, giving 0 to 400 data bytes.
  if (h.last < keylen || h.last - keylen > record.key.objlen)
    throw RootIOError("data end " + std::to_string(h.last) + " lies outside the record (" + std::to_string(keylen) +
                      " + " + std::to_string(record.key.objlen) + " bytes)");
  auto const payload = record.data();
  auto const dataSize = static_cast<std::size_t>(h.last - keylen);
  auto const nevBuf = static_cast<std::size_t>(h.nevBuf);
  // One slot more than there are entries, preset to the data size: the last slot is not
  // overwritten and serves as the end of the last entry.
  std::vector<std::size_t> offsets(nevBuf + 1, dataSize);
  if (variable) {
    TBuffer table(TBuffer::kRead, payload.data() + dataSize, payload.size() - dataSize);
    Int_t count = 0;
    table >> count;
    // A longer table is accepted and its surplus left unread; a shorter one would leave entries
    // without a start.
    if (count < h.nevBuf) throw RootIOError("entry-offset table has " + std::to_string(count) + " entries");
    for (std::size_t e = 0; e < nevBuf; ++e) {
      Int_t offset = 0;
      table >> offset;
      // Offsets count from the record start like the data end. They may repeat, which is an empty
      // entry, but not fall, or the size subtraction below would wrap around.
      if (offset < keylen || static_cast<std::size_t>(offset - keylen) > dataSize ||
          (e > 0 && static_cast<std::size_t>(offset - keylen) < offsets[e - 1]))
        throw RootIOError("entry " + std::to_string(first + static_cast<Long64_t>(e)) + " starts at " +
                          std::to_string(offset) + ", outside the data");
      offsets[e] = static_cast<std::size_t>(offset - keylen);
    }
  } else {
    // Three entries of two 4-byte values must fill exactly 24 bytes; their boundaries then become
    // 0, 8, 16 and 24.
    if (dataSize != nevBuf * fixedEntrySize)
      throw RootIOError("holds " + std::to_string(dataSize) + " data bytes for " + std::to_string(nevBuf) +
                        " entries of " + std::to_string(fixedEntrySize) + " bytes");
    for (std::size_t e = 0; e < nevBuf; ++e) offsets[e] = e * fixedEntrySize;
  }
  // The buffer may already hold earlier baskets, so this basket's offsets are shifted by what is
  // there.
  const std::size_t base = data.size();
  data.insert(data.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(dataSize));
  for (std::size_t e = 0; e < nevBuf; ++e) {
    // String entries are serialized strings rather than arrays of values, so the value size does
    // not apply to them.
    if (type.kind != LeafKind::CString && (offsets[e + 1] - offsets[e]) % valueSize != 0)
      throw RootIOError("entry " + std::to_string(first + static_cast<Long64_t>(e)) + " has " +
                        std::to_string(offsets[e + 1] - offsets[e]) + " bytes, not whole values");
    // Only the end is stored: an entry starts where the one before it ends, so callers must seed
    // the list with 0. With base 24 and offsets 0, 8, 20 the ends added are 32 and 44.
    starts.push_back(base + offsets[e + 1]);
  }
}

}  // namespace

// The leaf type is kept by pointer and must outlive the column. The boundary list has one element
// more than there are entries.
BranchColumn::BranchColumn(LeafType const& type, std::vector<char> data, std::vector<std::size_t> entryStarts)
    : type_(&type), data_(std::move(data)), starts_(std::move(entryStarts)) {}

std::size_t BranchColumn::size(Long64_t entryIndex) const {
  if (entryIndex < 0 || entryIndex >= entries())
    throw RootIOError("entry " + std::to_string(entryIndex) + " out of range (" + std::to_string(entries()) +
                      " entries)");
  auto const e = static_cast<std::size_t>(entryIndex);
  if (type_->kind == LeafKind::CString) return 1;
  return (starts_[e + 1] - starts_[e]) / static_cast<std::size_t>(type_->size);
}

char const* BranchColumn::at(Long64_t entryIndex, std::size_t i) const {
  if (type_->kind == LeafKind::CString) throw RootIOError("a string leaf has no numeric values");
  // size() also rejects a bad entry index, before it is used on the boundary list below.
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
    // An attached object of another class leaves tree_ null and ends in the "no tree" error; the
    // file's keys are not tried.
    tree_ = dynamic_cast<TTree*>(attached);
  } else if (TObject* obj = file.Get(name.c_str())) {
    tree_ = dynamic_cast<TTree*>(obj);
    if (!tree_) {
      // The class name is copied first, because the object may be deleted on the next line.
      const std::string className = obj->ClassName();
      if (!file.GetList() || !file.GetList()->Contains(obj)) delete obj;
      throw RootIOError(file.GetPath() + ": '" + name + "' is a " + className + ", not a TTree");
    }
    // Detached from the file, so that the reader's destructor is the one place that deletes it.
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
  // The slot is created empty before the read. If the read throws it stays null, and the next call
  // tries again. Columns live on the heap, so a returned reference survives adding others.
  auto& slot = columns_[branchName];
  if (!slot) {
    TBranch& b = branch(branchName);
    slot = std::make_unique<BranchColumn>(withErrorContext(context(b), [&] { return readColumn(b); }));
  }
  return *slot;
}

std::vector<std::string> TreeReader::strings(std::string const& branchName) {
  BranchColumn const& c = column(branchName);
  std::vector<std::string> out;
  for (Long64_t e = 0; e < c.entries(); ++e) out.push_back(c.string(e));
  return out;
}

BranchColumn TreeReader::readColumn(TBranch& b) const {
  std::vector<char> data;
  std::vector<std::size_t> starts{0};
  for (Int_t i = 0; i < b.GetWriteBasket(); ++i) {
    withErrorContext("basket " + std::to_string(i), [&] {
      // The boundary count less one is the number of entries read so far. After two baskets of 40
      // the third must start at 80, so gaps and overlaps are both refused.
      if (b.GetBasketEntry(i) != static_cast<Long64_t>(starts.size()) - 1)
        throw RootIOError("basket table says its entries start at " + std::to_string(b.GetBasketEntry(i)) +
                          ", expected " + std::to_string(starts.size() - 1));
      appendBasketEntries(file_, b, i, data, starts);
    });
  }
  if (static_cast<Long64_t>(starts.size()) - 1 != b.GetEntries())
    throw RootIOError("baskets hold " + std::to_string(starts.size() - 1) + " entries, the branch has " +
                      std::to_string(b.GetEntries()));
  return BranchColumn(b.GetLeaf()->GetLeafType(), std::move(data), std::move(starts));
}

BranchCursor::BranchCursor(TFile& file, TBranch const& branch) : file_(file), branch_(branch) {}

// The returned column reference holds until a later call loads another basket into the same place.
std::pair<BranchColumn const&, Long64_t> BranchCursor::locate(Long64_t entry) {
  if (!basket_ || entry < first_ || entry >= first_ + basket_->entries()) {
    withErrorContext(branchContext(file_, branch_), [&] {
      if (entry < 0 || entry >= branch_.GetEntries())
        throw RootIOError("entry " + std::to_string(entry) + " out of range (" + std::to_string(branch_.GetEntries()) +
                          " entries)");
      // Forward from the basket in hand: walks in entry order read each basket once.
      Int_t i = basket_ && entry >= first_ ? index_ : 0;
      while (i + 1 < branch_.GetWriteBasket() && branch_.GetBasketEntry(i + 1) <= entry) ++i;
      withErrorContext("basket " + std::to_string(i), [&] {
        std::vector<char> data;
        std::vector<std::size_t> starts{0};
        appendBasketEntries(file_, branch_, i, data, starts);
        // Set only after the basket was decoded, so a failed read leaves the previous basket and
        // its position matching.
        first_ = branch_.GetBasketEntry(i);
        index_ = i;
        basket_.emplace(branch_.GetLeaf()->GetLeafType(), std::move(data), std::move(starts));
        // Fails when the table and the entry count disagree: with two baskets of 40 and a branch
        // claiming 100 entries, entry 85 selects basket 1, which ends at 79.
        if (entry < first_ || entry >= first_ + basket_->entries())
          throw RootIOError("does not hold entry " + std::to_string(entry));
      });
    });
  }
  return {*basket_, entry - first_};
}

std::vector<Long64_t> TreeReader::clusterStarts() const { return tree_->GetClusterStarts(); }

}  // namespace rootio
