#pragma once
// TBranch: one leaf-list column of a tree (branches read from other writers'
// files may have several leaves, each entry their values one after another). While writing, Fill copies the
// values at the branch address into the current basket (byte-swapped, the
// only copy) and writes the basket as its own key when it is full. The basket
// tables (first entry, file position and size of every basket) are what
// readers use to find an entry.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/LeafType.h"
#include "rootio/interface/TAttFill.h"
#include "rootio/interface/TNamed.h"
#include "rootio/interface/TObjArray.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TBasket;
class TLeaf;
class TTree;

namespace rootio {
// Entries of a branch not yet in a written basket, as their basket record
// would hold them: the basket's own header bytes and the uncompressed data.
// Kept in crash-recovery snapshots (RecoveryJournal.h).
struct PendingBasket {
  std::string branch;
  Int_t entries = 0;
  std::vector<char> keyExtra;
  std::vector<char> payload;
};

// A basket kept inside the branch record (ROOT's AutoSave stores the one
// being filled there): its entry data, and for variable-size entries where
// each entry starts, counted from the start of the basket's key as in a
// basket record. One kept as its header alone names the basket record
// holding its entries (seekKey, nbytes) instead.
struct EmbeddedBasket {
  Int_t keylen = 0;
  Int_t nevBuf = 0;
  std::vector<char> data;
  std::vector<Int_t> offsets;
  Long64_t seekKey = 0;
  Int_t nbytes = 0;
};
}  // namespace rootio

class TBranch : public TNamed, public TAttFill {
public:
  TBranch();
  // A branch of `tree` with one leaf described by `desc`; `leafCount` is the
  // counter leaf of a variable-length leaf.
  TBranch(TTree* tree, char const* name, void* address, rootio::LeafListSpec const& desc, TLeaf* leafCount,
          Int_t basketSize, Int_t compress);
  ~TBranch() override;

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTBranch; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;

  // Where Fill reads the values of the next entry (caller's memory).
  virtual void SetAddress(void* address) { fAddress = static_cast<char*>(address); }
  char* GetAddress() const { return fAddress; }

  // Adds one entry to this branch alone; returns the bytes added.
  Int_t Fill();
  // Writes the current basket, if it holds entries.
  void FlushBaskets();
  // Adds a basket record written by other means (a copy from another file)
  // at `seek`, `nbytes` long, holding `entries` entries and `totBytes` bytes
  // of key and data. Throws when entries filled here wait in a basket.
  void AddWrittenBasket(Long64_t seek, Int_t nbytes, Int_t entries, Long64_t totBytes);

  TTree* GetTree() const { return fTree; }
  void SetTree(TTree* tree) { fTree = tree; }
  TLeaf* GetLeaf() const { return fLeaf; }
  TObjArray* GetListOfLeaves() { return &fLeaves; }
  TObjArray const* GetListOfLeaves() const { return &fLeaves; }
  Long64_t GetEntries() const { return fEntries; }
  Long64_t GetTotBytes() const { return fTotBytes; }
  Long64_t GetZipBytes() const { return fZipBytes; }
  Int_t GetBasketSize() const { return fBasketSize; }
  virtual void SetBasketSize(Int_t size);
  Int_t GetCompressionSettings() const { return fCompress; }
  void SetCompressionSettings(Int_t settings) { fCompress = settings; }
  Int_t GetEntryOffsetLen() const { return fEntryOffsetLen; }
  // Key length of the baskets this branch writes.
  Int_t GetBasketKeyLength() const { return fKeyLength; }

  // The entries not yet in a written basket, as WriteBasket would write
  // them now; nullopt when there are none. The branch is not changed.
  std::optional<rootio::PendingBasket> GetPendingBasket() const;
  // Writes a basket taken from a snapshot of this branch (recovery).
  void WritePendingBasket(rootio::PendingBasket const& basket);

  // Written baskets: index, first entry, position in the file and size.
  Int_t GetWriteBasket() const { return fWriteBasket; }
  // Baskets a read branch holds in its own record, after the written ones
  // (basket GetWriteBasket() + i); GetBasketEntry covers them too.
  std::vector<rootio::EmbeddedBasket> const& GetEmbeddedBaskets() const { return fEmbeddedBaskets; }
  Long64_t GetBasketEntry(Int_t basket) const { return fBasketEntry.at(static_cast<std::size_t>(basket)); }
  Long64_t GetBasketSeek(Int_t basket) const { return fBasketSeek.at(static_cast<std::size_t>(basket)); }
  Int_t GetBasketBytes(Int_t basket) const { return fBasketBytes.at(static_cast<std::size_t>(basket)); }

private:
  // What a fill copies, read off the leaf at the first fill: `count` values
  // of `valueSize` bytes, times the value of the counter branch's variable
  // when there is one.
  struct FillShape {
    TBranch const* counter = nullptr;
    Int_t count = 0;
    Int_t valueSize = 0;
    rootio::LeafKind counterKind = rootio::LeafKind::Int32;
    bool isString = false;
    // Integer scalars: the leaf records the largest value (counters).
    bool recordsLargest = false;
  };

  void PrepareFill();
  void AppendEntryValues(TBasket& basket);
  // Throws `what` as a fill error of `branch` (this one or its counter).
  [[noreturn]] void FailFill(TBranch const& branch, std::string const& what) const;
  void WriteBasket();
  void RecordBasket(Long64_t seek, Int_t nbytes, Int_t entries, Long64_t totBytes);
  Int_t BasketKeyLength() const;
  bool HasVariableEntries() const;

  // What every fill reads and writes, in one cache line: an event fills a
  // thousand branches, and this is all a fill touches of its branch.
  alignas(64) char* fAddress = nullptr;
  std::unique_ptr<TBasket> fBasket;  // made, with fShape, at the first fill
  FillShape fShape;
  Int_t fKeyLength = 0;
  Int_t fBasketSize = 32000;
  Long64_t fEntries = 0;
  Long64_t fEntryNumber = 0;

  // The rest of the persistent state. Streamer writes all of it in ROOT's
  // order, whatever the order of the fields here.
  Int_t fCompress = 0;
  Int_t fEntryOffsetLen = 0;
  Int_t fWriteBasket = 0;
  Int_t fOffset = 0;
  Int_t fSplitLevel = 0;
  Long64_t fFirstEntry = 0;
  Long64_t fTotBytes = 0;
  Long64_t fZipBytes = 0;
  TObjArray fBranches;
  TObjArray fLeaves;  // owns the leaf
  std::vector<Int_t> fBasketBytes;
  std::vector<Long64_t> fBasketEntry{0};  // one more than fBasketBytes
  std::vector<Long64_t> fBasketSeek;
  std::string fFileName;
  std::vector<rootio::EmbeddedBasket> fEmbeddedBaskets;

  // Transient.
  TTree* fTree = nullptr;
  TLeaf* fLeaf = nullptr;  // the (first) leaf
};
