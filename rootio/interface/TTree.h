#pragma once
// TTree: a table of entries stored column by column in leaf-list branches.
// A tree lives in a directory of a file (the current directory when it is
// created), which owns it. Filling copies each branch's values into its
// basket; full baskets are written as their own keys at once, or, with
// implicit multi-threading (TROOT.h), handed to the file to compress while
// filling goes on. The tree header (branches, basket tables, cluster layout)
// is written when the file is written, after the last baskets.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/ClusterLayout.h"
#include "rootio/interface/TAttFill.h"
#include "rootio/interface/TAttLine.h"
#include "rootio/interface/TAttMarker.h"
#include "rootio/interface/TNamed.h"
#include "rootio/interface/TObjArray.h"

#include <functional>
#include <span>
#include <vector>

class TBasket;
class TBranch;
class TBuffer;
class TDirectory;
class TFile;
class TLeaf;

namespace rootio {
struct PendingBasket;
struct RecordLocation;
struct RecordSpec;

// What filling changes in a tree header besides the basket tables: kept at
// every recovery checkpoint, while the header itself (StreamSnapshot) stays
// the same from one checkpoint to the next.
struct TreeProgress {
  Long64_t entries = 0;  // filled, whether in a written basket or not
  Long64_t savedBytes = 0;
  Long64_t flushedBytes = 0;
  ClusterRanges clusters;  // as the header would record them now
  // (branch index, maximum) of the leaves whose header records their largest
  // value: counters and strings.
  std::vector<std::pair<Int_t, Long64_t>> leafMaxima;
};
}  // namespace rootio

class TTree : public TNamed, public TAttLine, public TAttFill, public TAttMarker {
public:
  static constexpr Long64_t kDefaultAutoFlush = -30000000;
  static constexpr Long64_t kDefaultAutoSave = -300000000;

  TTree();
  // A tree in `dir`; by default the current directory. Leaf-list branches
  // are never split, so the split level has no effect.
  TTree(char const* name, char const* title, Int_t splitlevel = 99);
  TTree(char const* name, char const* title, Int_t splitlevel, TDirectory* dir);
  ~TTree() override;

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTTree; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;

  // A branch with one leaf: "x/F", "x[3]/D", "x[nX]/F" (nX an integer leaf of
  // this tree), type letters F D I i S s B b L l O C. `address` may be null
  // and set later with TBranch::SetAddress. Throws rootio::RootIOError for a
  // bad leaf list, a duplicate name or an unknown counter.
  TBranch* Branch(char const* name, void* address, char const* leaflist, Int_t bufsize = 32000);

  // Adds one entry: fills every branch. Returns the bytes added.
  Int_t Fill();
  Long64_t GetEntries() const { return fEntries; }
  Long64_t GetEntriesFast() const { return fEntries; }
  // Sets the entry count; -1 takes it from the branches (the largest count).
  Long64_t SetEntries(Long64_t n = -1);

  TBranch* GetBranch(char const* name) const;
  TBranch* FindBranch(char const* name) const { return GetBranch(name); }
  TLeaf* GetLeaf(char const* name) const;
  TObjArray* GetListOfBranches() { return &fBranches; }
  TObjArray* GetListOfLeaves() { return &fLeaves; }
  Int_t GetNbranches() const { return fBranches.GetEntries(); }

  // Bytes written in baskets, uncompressed (keys included) and on disk;
  // the latter waits for baskets still being compressed.
  Long64_t GetTotBytes() const;
  Long64_t GetZipBytes() const;
  // The stored size at the last cluster's end whose baskets are all written.
  Long64_t GetFlushedBytes() const { return fFlushedBytes; }

  // > 0: write the header every n entries; < 0: every -n bytes; 0: never
  // (the header is written with the file in any case).
  void SetAutoSave(Long64_t autosave = kDefaultAutoSave) { fAutoSave = autosave; }
  Long64_t GetAutoSave() const { return fAutoSave; }
  // > 0: flush all baskets (end a cluster) every n entries; < 0: once -n
  // compressed bytes were written since the last flush, after which the
  // cluster size in entries is fixed; 0: only on FlushBaskets.
  void SetAutoFlush(Long64_t autoflush = kDefaultAutoFlush);
  Long64_t GetAutoFlush() const { return fAutoFlush; }

  // Writes every branch's current basket and ends a cluster. Returns the
  // baskets' bytes before compression (keys included).
  Int_t FlushBaskets();
  // Chooses new basket sizes so that the baskets of one cluster fit
  // `maxMemory` bytes; branches compressing worse than `minComp` are stored
  // uncompressed from now on. Option "d" prints the new sizes.
  void OptimizeBaskets(ULong64_t maxMemory = 10000000, Float_t minComp = 1.1, Option_t* option = "");
  // Largest basket OptimizeBaskets chooses (0: no limit of its own). A
  // branch then writes several baskets per cluster, each compressed while
  // the next fills, so that a cluster's end waits only for the last ones.
  void SetMaxBasketSize(Int_t bytes) { fMaxBasketSize = bytes; }

  // First entries of the clusters flushed so far (and of the open one).
  std::vector<Long64_t> GetClusterStarts() const;

  TDirectory* GetDirectory() const { return fDirectory; }
  void SetDirectory(TDirectory* dir);
  // Name of the file the tree lives in, for messages.
  std::string GetFileName() const;

  // Flushes the baskets and writes the tree header into its directory.
  Int_t Write(char const* name = nullptr, Int_t option = 0, Int_t bufsize = 0) const override;

  // Where a basket record landed in the file.
  struct BasketLocation {
    Long64_t seek = 0;
    Int_t nbytes = 0;
  };
  // Writes one basket of `branch` as its own key, now or once compressed
  // (used by TBranch): the basket goes on with another buffer, and
  // `written` learns where the record landed.
  void WriteBasketRecord(TBranch const& branch, TBasket& basket, Int_t keyLength, Int_t cycle,
                         std::function<void(BasketLocation const&)> written);
  // The basket's own header bytes in its key, for a payload of that size.
  std::vector<char> BasketHeader(TBranch const& branch, TBasket const& basket, Int_t keyLength,
                                 std::size_t payloadSize) const;
  // Writes the next basket of `branch` from its basket header bytes and its
  // data: plain (compressed here with the file's setting), or as stored
  // elsewhere (compressed or raw, expanding to `objlen` bytes). For baskets
  // copied from other files or taken from a recovery snapshot; the branch
  // then records it.
  BasketLocation WriteBasketRecord(TBranch const& branch, std::span<char const> basketHeader,
                                   std::span<char const> data);
  BasketLocation WriteStoredBasketRecord(TBranch const& branch, std::span<char const> basketHeader,
                                         std::span<char const> stored, Int_t objlen);
  // Ends a cluster after `n` more entries, which every branch received on
  // its own (copied baskets, or Fill on the branch); writes the baskets
  // still being filled. Throws when a branch holds another number of entries.
  void AddClusterOfEntries(Long64_t n);

  // --- crash-recovery snapshots (RecoveryJournal.h) -----------------------------
  // Streams the header without what filling changes: no baskets, no entries
  // or bytes, no cluster ranges, no leaf maxima. It stays the same while the
  // tree fills, so a journal keeps it once; GetProgress() has the rest.
  void StreamSnapshot(TBuffer& b);
  bool IsStreamingSnapshot() const { return fStreamingSnapshot; }
  rootio::TreeProgress GetProgress() const;
  // Every branch's entries not yet in a written basket; nothing is changed.
  std::vector<rootio::PendingBasket> GetPendingBaskets() const;
  // Completes a tree read from its snapshot whose branches were given their
  // written baskets (TBranch::AddWrittenBasket): writes the pending ones and
  // restores `progress`. Throws when a branch then holds another number of
  // entries than the tree had.
  void Resume(rootio::TreeProgress const& progress, std::vector<rootio::PendingBasket> const& pending);

private:
  BasketLocation writeBasket(TBranch const& branch, std::span<char const> basketHeader, std::span<char const> payload,
                             Int_t storedObjlen);
  rootio::RecordSpec basketSpec(TFile const& file, TBranch const& branch, Int_t cycle,
                                std::span<char const> basketHeader, std::span<char const> payload) const;
  // Where a basket of `branch` landed; throws when its key is not as long as expected.
  static BasketLocation basketLocation(TBranch const& branch, rootio::RecordLocation const& at);
  void AddBranch(TBranch* branch);
  void AutoFlushIfDue();
  // Whether more than `limit` bytes were stored since the tree had `since`;
  // waits for baskets being compressed only when their sizes could decide it.
  bool StoredMoreThan(Long64_t since, Long64_t limit);
  void WriteSubmittedBaskets() const;
  // Stored bytes of the baskets written so far, none waited for.
  Long64_t ZipBytesWritten() const;
  void EndCluster();
  TFile* RequireFile(char const* what) const;

  // Persistent state, in the order ROOT stores it.
  Long64_t fEntries = 0;
  Long64_t fSavedBytes = 0;
  Long64_t fFlushedBytes = 0;
  Double_t fWeight = 1;
  Int_t fTimerInterval = 0;
  Int_t fScanField = 25;
  Int_t fUpdate = 0;
  Int_t fDefaultEntryOffsetLen = 1000;
  Long64_t fMaxEntries = 1000000000000LL;
  Long64_t fMaxEntryLoop = 1000000000000LL;
  Long64_t fMaxVirtualSize = 0;
  Long64_t fAutoSave = kDefaultAutoSave;
  Long64_t fAutoFlush = kDefaultAutoFlush;
  Long64_t fEstimate = 1000000;
  rootio::ClusterRanges fClusterRanges;  // as read; written ones come from fClusters
  TObjArray fBranches;                   // owns the branches
  TObjArray fLeaves;                     // every branch's leaf, not owned

  // Transient.
  TDirectory* fDirectory = nullptr;
  rootio::ClusterLayout fClusters;
  std::vector<TBranch*> fFillOrder;  // fBranches, for the fill loop
  Long64_t fZipBytesAtFlush = 0;     // for size-driven auto-flush
  Long64_t fBytesInFlight = 0;       // baskets submitted, not yet written: they store at most this
  Int_t fMaxBasketSize = 0;          // for OptimizeBaskets; 0: none
  bool fStreamingSnapshot = false;
};

// A tree of float columns as other programs write it (ROOT's TNtuple): read
// as the tree it is, never written.
class TNtuple : public TTree {
public:
  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTNtuple; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
};
