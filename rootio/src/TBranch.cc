/*
 * Gathers the values of a tree variable entry by entry into a basket in memory, hands full baskets
 * to the tree for writing, and streams the branch record. Fill prepares fShape and the basket on
 * first use, and calls WriteBasket once the projected size reaches fBasketSize. RecordBasket
 * extends the tables of basket sizes, first entries and file positions, which share one index.
 * Entries still in memory must go out through FlushBaskets before a full record is streamed, or
 * Streamer fails. Reading checks the tables against the entry count before the branch takes
 * ownership of its leaves and sub-branches.
 */
#include "rootio/interface/TBranch.h"

#include "rootio/interface/TBasket.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/src/BasketRecord.h"
#include "rootio/src/TreeStreaming.h"

#include <algorithm>
#include <cstring>

namespace {
// Entry-offset table length recorded for variable-size branches.
constexpr Int_t kDefaultEntryOffsetLen = 1000;
// The basket arrays always have a few spare slots, as ROOT writes them.
constexpr Int_t kMinMaxBaskets = 10;

template <class T>
Long64_t loadAs(void const* address) {
  T v;
  // Copying bytes works for an address of any alignment.
  std::memcpy(&v, address, sizeof v);
  return static_cast<Long64_t>(v);
}

// An integer variable of `kind` at `address`, widened.
Long64_t loadInteger(rootio::LeafKind kind, void const* address) {
  using K = rootio::LeafKind;
  switch (kind) {
    case K::Bool: return loadAs<bool>(address);
    case K::Int8: return loadAs<std::int8_t>(address);
    case K::UInt8: return loadAs<std::uint8_t>(address);
    case K::Int16: return loadAs<std::int16_t>(address);
    case K::UInt16: return loadAs<std::uint16_t>(address);
    case K::Int32: return loadAs<std::int32_t>(address);
    case K::UInt32: return loadAs<std::uint32_t>(address);
    case K::Int64: return loadAs<std::int64_t>(address);
    case K::UInt64: return loadAs<std::uint64_t>(address);
    // Kinds that are not integers count as 0.
    default: return 0;
  }
}
}  // namespace

TBranch::TBranch() { fLeaves.SetOwner(kTRUE); }

TBranch::TBranch(TTree* tree, char const* name, void* address, rootio::LeafListSpec const& desc, TLeaf* leafCount,
                 Int_t basketSize, Int_t compress)
    : TNamed(name, ""),
      TAttFill(0, 1001),
      fAddress(static_cast<char*>(address)),
      fBasketSize(basketSize),
      fCompress(compress),
      fTree(tree) {
  fTitle = desc.title + "/" + desc.type->code;
  fLeaves.SetOwner(kTRUE);
  // The leaf must exist before HasVariableEntries, which asks it for its counter and type.
  fLeaf = rootio::makeLeaf(this, desc, leafCount);
  fLeaves.Add(fLeaf);
  if (HasVariableEntries()) fEntryOffsetLen = kDefaultEntryOffsetLen;
  fKeyLength = BasketKeyLength();
}

TBranch::~TBranch() = default;

bool TBranch::HasVariableEntries() const {
  return fLeaf->GetLeafCount() || fLeaf->GetLeafType().kind == rootio::LeafKind::CString;
}

// The length depends on the names of the branch and its tree, so fTree must be set.
Int_t TBranch::BasketKeyLength() const { return rootio::basketKeyLength(fName, fTree->GetName(), true); }

// Without the floor, a size of 0 would make Fill write a basket after each entry, and a negative
// one, cast to an unsigned size there, would be too large to reach.
void TBranch::SetBasketSize(Int_t size) { fBasketSize = std::max(size, 100); }

// Runs when Fill finds no basket. The leaf must be fully described by then, since later changes to
// it do not reach fShape.
void TBranch::PrepareFill() {
  rootio::LeafType const& type = fLeaf->GetLeafType();
  fShape = {};
  fShape.valueSize = type.size;
  fShape.count = fLeaf->GetLen();
  fShape.isString = type.kind == rootio::LeafKind::CString;
  if (TLeaf const* counter = fLeaf->GetLeafCount()) {
    // Without its branch the count could not be read: never fill as fixed.
    if (!counter->GetBranch()) FailFill(*this, "counter '" + std::string(counter->GetName()) + "' has no branch");
    fShape.counter = counter->GetBranch();
    fShape.counterKind = counter->GetLeafType().kind;
  }
  // The maximum is tracked only for a single integer per entry, because loadInteger reads just one
  // value.
  fShape.recordsLargest = type.isInteger && fShape.count == 1 && !fShape.counter;
  fBasket = std::make_unique<TBasket>(fBasketSize, fEntryOffsetLen > 0);
}

// Every branch of every event passes here: what the leaf says of its values
// is settled in fShape, so a fill reads no description.
Int_t TBranch::Fill() {
  if (!fBasket) [[unlikely]]
    PrepareFill();
  TBasket& basket = *fBasket;
  const std::size_t before = basket.GetDataSize();
  basket.BeginEntry();
  if (fShape.isString) [[unlikely]]
    fLeaf->FillString(basket, fAddress);
  else
    AppendEntryValues(basket);
  ++fEntries;
  ++fEntryNumber;
  auto const added = static_cast<Int_t>(basket.GetDataSize() - before);
  // The test follows the append, so an entry is never split and one larger than fBasketSize still
  // goes out whole.
  if (basket.GetProjectedSize(fKeyLength) >= static_cast<std::size_t>(fBasketSize)) WriteBasket();
  return added;
}

void TBranch::AppendEntryValues(TBasket& basket) {
  auto count = static_cast<std::size_t>(fShape.count);
  if (fShape.counter) {
    // The count comes from the counter's variable in memory, not from its basket. That variable
    // must hold the current event's count, but the two branches may be filled in either order.
    char const* counterAddress = fShape.counter->fAddress;
    if (!counterAddress) [[unlikely]]
      FailFill(*fShape.counter, "counter leaf has no address");
    const Long64_t n = loadInteger(fShape.counterKind, counterAddress);
    if (n < 0) [[unlikely]]
      FailFill(*this, "counter '" + std::string(fShape.counter->GetName()) + "' holds " + std::to_string(n));
    // The leaf's fixed length multiplies the counter: a length of 3 with a counter of 4 stores 12
    // values.
    count *= static_cast<std::size_t>(n);
  }
  // An empty entry leaves before the address check, so an array without elements needs no address.
  if (count == 0) return;
  if (!fAddress) [[unlikely]]
    FailFill(*this, "no address set");
  basket.AppendValues(fAddress, count, fShape.valueSize);
  if (fShape.recordsLargest) {
    const Long64_t value = loadInteger(fLeaf->GetLeafType().kind, fAddress);
    if (value > fLeaf->GetMaximum()) fLeaf->IncludeMaximum(value);
  }
}

// The branch named in the message is passed in, because the fault may lie with the counter's
// branch and not with the one being filled.
void TBranch::FailFill(TBranch const& branch, std::string const& what) const {
  throw rootio::RootIOError(fTree->GetFileName() + ": branch '" + branch.fName + "': " + what);
}

void TBranch::FlushBaskets() {
  if (fBasket && fBasket->GetNevBuf() > 0) WriteBasket();
}

void TBranch::WriteBasket() {
  TBasket& basket = *fBasket;
  basket.CloseEntryOffsets(fKeyLength);
  // The basket's place in the tables is taken now; where it lands is known
  // once it is written.
  auto const index = static_cast<std::size_t>(fWriteBasket);
  // Size and position are recorded as 0 for now. The uncompressed total counts the key as well as
  // the payload.
  RecordBasket(0, 0, basket.GetNevBuf(), fKeyLength + static_cast<Long64_t>(basket.PayloadSize()));
  // The callback fills the slot by its saved index, which stays right even if more baskets are
  // recorded before it runs. It holds this, so the branch must stay in place until then.
  fTree->WriteBasketRecord(*this, basket, fKeyLength, static_cast<Int_t>(index),
                           [this, index](TTree::BasketLocation const& at) {
                             fBasketBytes[index] = at.nbytes;
                             fBasketSeek[index] = at.seek;
                             // RecordBasket added 0 for this basket, so its size on file is
                             // counted here once.
                             fZipBytes += at.nbytes;
                           });
  // The basket is reused, and a size changed by SetBasketSize reaches it here.
  basket.Reset(fBasketSize);
}

void TBranch::AddWrittenBasket(Long64_t seek, Int_t nbytes, Int_t entries, Long64_t totBytes) {
  // Waiting entries come before those of the written basket and are already in fEntries, so
  // recording it now would put the entry table out of order.
  if (fBasket && fBasket->GetNevBuf() > 0)
    throw rootio::RootIOError(fTree->GetFileName() + ": branch '" + fName +
                              "' cannot take a written basket while entries wait in its own");
  RecordBasket(seek, nbytes, entries, totBytes);
  // Fill never saw these entries, so they are counted here, unlike those that pass through
  // WriteBasket.
  fEntries += entries;
  fEntryNumber += entries;
}

void TBranch::RecordBasket(Long64_t seek, Int_t nbytes, Int_t entries, Long64_t totBytes) {
  fBasketBytes.push_back(nbytes);
  fBasketSeek.push_back(seek);
  // fBasketEntry holds one element more than the other tables: each basket's first entry, then the
  // end of the last. With 0 and 100 stored, a basket of 50 entries appends 150. It must never be
  // empty, as back() is read.
  fBasketEntry.push_back(fBasketEntry.back() + entries);
  fTotBytes += totBytes;
  fZipBytes += nbytes;
  ++fWriteBasket;
}

// Describes the entries still in memory without recording a basket or resetting the one being
// filled.
std::optional<rootio::PendingBasket> TBranch::GetPendingBasket() const {
  if (!fBasket || fBasket->GetNevBuf() == 0) return std::nullopt;
  rootio::PendingBasket pending;
  pending.branch = fName;
  pending.entries = fBasket->GetNevBuf();
  pending.payload = fBasket->ClosedPayload(fKeyLength);
  pending.keyExtra = fTree->BasketHeader(*this, *fBasket, fKeyLength, pending.payload.size());
  return pending;
}

void TBranch::WritePendingBasket(rootio::PendingBasket const& basket) {
  // A branch read from a snapshot has no key length yet.
  fKeyLength = BasketKeyLength();
  // The location is returned directly here, so the tables get their final values at once and need
  // no callback.
  auto const written = fTree->WriteBasketRecord(*this, basket.keyExtra, basket.payload);
  AddWrittenBasket(written.seek, written.nbytes, basket.entries,
                   fKeyLength + static_cast<Long64_t>(basket.payload.size()));
}

void TBranch::Streamer(TBuffer& b) {
  if (b.IsWriting()) {
    // A snapshot leaves out the baskets and what they add up to; the
    // recovery finds the baskets in the file.
    bool const snapshot = fTree && fTree->IsStreamingSnapshot();
    if (!snapshot && fBasket && fBasket->GetNevBuf() > 0)
      b.Fail("branch '" + fName + "' has entries not yet in a basket");
    const Int_t writeBasket = snapshot ? 0 : fWriteBasket;
    const Long64_t entries = snapshot ? 0 : fEntries;
    const UInt_t start = b.WriteVersion(Class(), kTRUE);
    TNamed::Streamer(b);
    TAttFill::Streamer(b);
    b << fCompress << fBasketSize << fEntryOffsetLen << writeBasket << (snapshot ? 0 : fEntryNumber);
    rootio::streamIOFeatures(b);
    // One slot beyond the written baskets leaves room for the end element of fBasketEntry: 3
    // baskets give 10 slots, 12 give 13.
    const Int_t maxBaskets = std::max(writeBasket + 1, kMinMaxBaskets);
    b << fOffset << maxBaskets << fSplitLevel << entries << fFirstEntry << (snapshot ? 0 : fTotBytes)
      << (snapshot ? 0 : fZipBytes);
    fBranches.Streamer(b);
    fLeaves.Streamer(b);
    // Written baskets are found through the position table, so the record carries an empty array.
    TObjArray noBaskets;
    noBaskets.Streamer(b);
    auto writeTable = [&](auto const& values) {
      using T = typename std::decay_t<decltype(values)>::value_type;
      const auto n = std::min<std::size_t>(snapshot ? 0 : values.size(), static_cast<std::size_t>(maxBaskets));
      // The flag tells the reader that a table follows; zeros then pad it to maxBaskets slots.
      b << UChar_t{1};
      b.WriteFastArray(values.data(), static_cast<Long64_t>(n));
      for (auto i = static_cast<Int_t>(n); i < maxBaskets; ++i) b << T{};
    };
    writeTable(fBasketBytes);
    writeTable(fBasketEntry);
    writeTable(fBasketSeek);
    b.WriteTString(fFileName);
    b.SetByteCount(start);
    return;
  }

  UInt_t start = 0, count = 0;
  const Version_t version = b.ReadVersion(&start, &count, Class());
  if (version < rootio::versions::kOldestTBranch || version > Class_Version())
    b.Fail("TBranch version " + std::to_string(version) + " is not supported (readable: " +
           std::to_string(rootio::versions::kOldestTBranch) + " to " + std::to_string(Class_Version()) + ")");
  TNamed::Streamer(b);
  TAttFill::Streamer(b);
  b >> fCompress >> fBasketSize >> fEntryOffsetLen >> fWriteBasket >> fEntryNumber;
  if (version >= 13) rootio::streamIOFeatures(b);  // 12 (ROOT 5) had no I/O features
  Int_t maxBaskets = 0;
  b >> fOffset >> maxBaskets >> fSplitLevel >> fEntries >> fFirstEntry >> fTotBytes >> fZipBytes;
  // maxBaskets later sizes the tables, and this test also rules out a negative one.
  if (fWriteBasket < 0 || maxBaskets < fWriteBasket || fEntries < 0)
    b.Fail("branch '" + fName + "' has " + std::to_string(fWriteBasket) + " baskets in tables of " +
           std::to_string(maxBaskets));
  // Until the whole record is read, what it read is the guard's to free.
  fBranches.SetOwner(kFALSE);
  fLeaves.SetOwner(kFALSE);
  rootio::FreshElementsGuard fresh{&fBranches, &fLeaves};
  rootio::withErrorContext("branch '" + fName + "'", [&] {
    fBranches.Streamer(b);
    fLeaves.Streamer(b);
  });
  // This array owns the baskets it reads and deletes them on return, so content worth keeping is
  // moved out below.
  TObjArray baskets;
  baskets.SetOwner(kTRUE);
  baskets.Streamer(b);
  auto readTable = [&](auto& values) {
    UChar_t present = 0;
    b >> present;
    values.assign(static_cast<std::size_t>(present ? maxBaskets : 0), {});
    b.ReadFastArray(values.data(), static_cast<Long64_t>(values.size()));
  };
  readTable(fBasketBytes);
  readTable(fBasketEntry);
  readTable(fBasketSeek);
  b.ReadTString(fFileName);
  b.CheckByteCount(start, count, Class());
  auto const written = static_cast<std::size_t>(fWriteBasket);
  // An absent table reads as empty, which is accepted only when no basket was written.
  if (fBasketBytes.size() < written || fBasketEntry.size() < written || fBasketSeek.size() < written)
    b.Fail("branch '" + fName + "' lacks its basket tables");
  fBasketBytes.resize(written);
  fBasketSeek.resize(written);
  // Baskets kept in the record follow the written ones, in their slots'
  // order; in the slot of a written basket ROOT leaves that basket's header.
  fEmbeddedBaskets.clear();
  for (Int_t slot = fWriteBasket; slot < baskets.GetSize(); ++slot)
    if (auto* embedded = dynamic_cast<rootio::EmbeddedBasketRecord*>(baskets.At(slot)))
      fEmbeddedBaskets.push_back(std::move(embedded->content));
  fBasketEntry.resize(written + 1 + fEmbeddedBaskets.size());
  // Without embedded baskets the end comes from fEntries. With them the value read is kept and
  // extended: a start of 100 and baskets of 20 and 30 entries give 120 and 150, and fEntries must
  // then be 150.
  if (fEmbeddedBaskets.empty()) fBasketEntry[written] = fEntries;
  for (std::size_t k = 0; k < fEmbeddedBaskets.size(); ++k)
    fBasketEntry[written + k + 1] = fBasketEntry[written + k] + fEmbeddedBaskets[k].nevBuf;
  if (fBasketEntry.back() != fEntries)
    b.Fail("branch '" + fName + "' has " + std::to_string(fEntries) + " entries, its baskets " +
           std::to_string(fBasketEntry.back()));
  fLeaf = dynamic_cast<TLeaf*>(fLeaves.At(0));
  if (!fLeaf) b.Fail("branch '" + fName + "' has no leaf");
  for (TObject* obj : fLeaves) {
    auto const* leaf = dynamic_cast<TLeaf const*>(obj);
    if (!leaf) b.Fail("branch '" + fName + "' has a leaf of class " + obj->ClassName());
    // Several leaves share each entry: only fixed-size ones can.
    if (fLeaves.GetEntries() > 1 && (leaf->GetLeafCount() || leaf->GetLeafType().kind == rootio::LeafKind::CString))
      b.Fail("branch '" + fName + "' has " + std::to_string(fLeaves.GetEntries()) + " leaves, and leaf '" +
             leaf->GetName() + "' has a variable size: such branches are not read");
  }
  // Both arrays are about to own their elements, and an object shared with another branch would be
  // deleted twice.
  if (!rootio::allFreshlyRead(fBranches) || !rootio::allFreshlyRead(fLeaves))
    b.Fail("branch '" + fName + "' shares a leaf or sub-branch with another branch");
  // The checks that can fail are done, so the guard lets go and the arrays take over ownership.
  fresh.keep();
  fBranches.SetOwner(kTRUE);
  fLeaves.SetOwner(kTRUE);
  // PrepareFill reaches a counter's branch through its leaf, so the link back has to be restored
  // after reading.
  for (TObject* obj : fLeaves)
    if (auto* leaf = dynamic_cast<TLeaf*>(obj)) leaf->SetBranch(this);
}
