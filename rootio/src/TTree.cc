/*
 * Runs a tree: it fills branches, sends their baskets to the file, groups entries into clusters
 * and stores or reads the tree's header. Fill passes through the branches, whose full baskets come
 * back through WriteBasketRecord and may reach the file later, reporting to the tree when they do.
 * Code that needs exact stored sizes therefore waits with WriteSubmittedBaskets first.
 * AutoFlushIfDue ends clusters and saves the header as the limits are reached. StreamSnapshot,
 * GetProgress and GetPendingBaskets split the state of an unfinished tree into a fixed and a
 * changing part, from which Resume continues.
 */
#include "rootio/interface/TTree.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBasket.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/src/BasketRecord.h"
#include "rootio/src/BasketSizing.h"
#include "rootio/src/TreeStreaming.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>

TTree::TTree() : TAttLine(602, 1, 1), TAttFill(0, 1001), TAttMarker(1, 1, 1) {
  fBranches.SetOwner(kTRUE);
  SetBit(kMustCleanup);
}

TTree::TTree(char const* name, char const* title, Int_t splitlevel) : TTree(name, title, splitlevel, gDirectory) {}

// A null name or title becomes an empty string. Both are set before SetDirectory, so the directory
// receives the tree with its name in place.
TTree::TTree(char const* name, char const* title, Int_t /*splitlevel*/, TDirectory* dir) : TTree() {
  fName = name ? name : "";
  fTitle = title ? title : "";
  SetDirectory(dir);
}

// Submitted records hold callbacks that point to this tree, so they have to finish before its
// members go. The error is caught because an exception leaving a destructor would end the program.
TTree::~TTree() {
  try {
    // Baskets still being compressed report to this tree's branches.
    WriteSubmittedBaskets();
  } catch (rootio::RootIOError const&) {
    // The file keeps the error and throws it again when next written or closed.
  }
  // Leaves no pointer to the dead tree in the directory.
  if (fDirectory) fDirectory->Remove(this);
}

// Waits for the file's submitted records; without a file there is nothing to wait for.
void TTree::WriteSubmittedBaskets() const {
  if (TFile* file = fDirectory ? fDirectory->GetFile() : nullptr) file->WriteSubmittedRecords();
}

// A null dir detaches the tree. The wait has to happen while fDirectory still names the old
// directory, because WriteSubmittedBaskets finds the file through it.
void TTree::SetDirectory(TDirectory* dir) {
  if (dir == fDirectory) return;
  // Baskets and checkpoints still waiting in the file report to this tree.
  WriteSubmittedBaskets();
  if (fDirectory) fDirectory->Remove(this);
  fDirectory = dir;
  if (fDirectory) fDirectory->Append(this);
}

// Gives the prefix for error messages rather than a bare file name: the file's path, if there is
// one, followed by the name of the tree.
std::string TTree::GetFileName() const {
  TFile const* file = fDirectory ? fDirectory->GetFile() : nullptr;
  return (file ? file->GetPath() + ": " : std::string()) + "tree '" + fName + "'";
}

// Throws when the tree is in no file; the argument completes the phrase "cannot ..." in the
// message.
TFile* TTree::RequireFile(char const* what) const {
  TFile* file = fDirectory ? fDirectory->GetFile() : nullptr;
  if (!file) throw rootio::RootIOError(GetFileName() + ": cannot " + what + ": the tree is in no file");
  return file;
}

// Exact, case-sensitive match in fill order; a null or unknown name gives null.
TBranch* TTree::GetBranch(char const* name) const {
  if (!name) return nullptr;
  for (TBranch* branch : fFillOrder)
    if (std::strcmp(branch->GetName(), name) == 0) return branch;
  return nullptr;
}

TLeaf* TTree::GetLeaf(char const* name) const {
  if (!name) return nullptr;
  for (TObject* obj : fLeaves)
    if (std::strcmp(obj->GetName(), name) == 0) return static_cast<TLeaf*>(obj);
  return nullptr;
}

// Creates a branch that the tree owns through fBranches, so the caller must not delete the result.
// An empty name, or one already taken, is refused, because GetBranch finds branches by name.
TBranch* TTree::Branch(char const* name, void* address, char const* leaflist, Int_t bufsize) {
  const std::string branchName = name ? name : "";
  return rootio::withErrorContext(GetFileName() + ": branch '" + branchName + "'", [&] {
    if (branchName.empty()) throw rootio::RootIOError("a branch needs a name");
    if (GetBranch(branchName.c_str())) throw rootio::RootIOError("the tree has a branch of that name already");
    const auto desc = rootio::parseLeafList(leaflist ? leaflist : "");
    TLeaf* counter = nullptr;
    // A leaf list such as "x[n]/F" takes its length from leaf n, which must therefore be in the
    // tree already.
    if (!desc.counterName.empty()) {
      counter = GetLeaf(desc.counterName.c_str());
      if (!counter) throw rootio::RootIOError("counter leaf '" + desc.counterName + "' is not in the tree");
      // The counter must hold one number per entry: an integer of length 1 that has no counter of
      // its own.
      if (!counter->GetLeafType().isInteger || counter->GetLen() != 1 || counter->GetLeafCount())
        throw rootio::RootIOError("counter leaf '" + desc.counterName + "' is not a scalar integer");
      counter->SetRange();
    }
    const TFile* file = fDirectory ? fDirectory->GetFile() : nullptr;
    const Int_t compress = file ? file->GetCompressionSettings() : 0;
    // A bufsize below 100 is raised to 100. A tree without a file passes compression setting 0.
    auto* branch = new TBranch(this, branchName.c_str(), address, desc, counter, std::max(bufsize, 100), compress);
    AddBranch(branch);
    return branch;
  });
}

// Keeps three lists in step. fBranches owns the branch, fFillOrder fixes its position, which leaf
// maxima and basket plans use as an index, and fLeaves refers to a leaf that belongs to the
// branch.
void TTree::AddBranch(TBranch* branch) {
  fBranches.Add(branch);
  fFillOrder.push_back(branch);
  fLeaves.Add(branch->GetLeaf());
}

// The entry is counted after the branches have taken it, so an exception from one of them leaves
// fEntries as it was. AutoFlushIfDue needs the new count.
Int_t TTree::Fill() {
  Int_t bytes = 0;
  for (TBranch* branch : fFillOrder) bytes += branch->Fill();
  ++fEntries;
  AutoFlushIfDue();
  return bytes;
}

// A positive value counts entries and a negative one stored bytes. The byte count starts from what
// is stored now, not from the beginning of the tree.
void TTree::SetAutoFlush(Long64_t autoflush) {
  fAutoFlush = autoflush;
  fZipBytesAtFlush = GetZipBytes();
}

// With fAutoFlush at 1000, baskets are flushed at entries 1000, 2000 and so on. With -30000000,
// the first flush comes once more than 30000000 bytes have been stored since the last mark. If
// that happens at entry 5000, fAutoFlush becomes 5000 and the first rule applies from then on.
// Zero turns both off.
void TTree::AutoFlushIfDue() {
  if (fAutoFlush > 0 && fEntries % fAutoFlush == 0) {
    FlushBaskets();
  } else if (fAutoFlush < 0 && StoredMoreThan(fZipBytesAtFlush, -fAutoFlush)) {
    // The first size-driven flush fixes the cluster size in entries.
    OptimizeBaskets(static_cast<ULong64_t>(GetTotBytes()), 1.1F, "");
    FlushBaskets();
    fAutoFlush = fEntries;
  }
  // The same signs apply to saving the header, and 0 means no automatic saving. Write records the
  // stored size in fSavedBytes, from which the next interval is measured.
  if (fAutoSave > 0 ? fEntries % fAutoSave == 0 : fAutoSave < 0 && StoredMoreThan(fSavedBytes, -fAutoSave)) Write();
}

bool TTree::StoredMoreThan(Long64_t since, Long64_t limit) {
  // Baskets in flight are counted at their raw size, so the costly wait is skipped while even that
  // stays within the limit. With 900 bytes written, 300 in flight and a limit of 1000, it has to
  // wait; if the 300 shrink to 80, the total of 980 gives false.
  if (ZipBytesWritten() + fBytesInFlight - since <= limit) return false;
  WriteSubmittedBaskets();
  return ZipBytesWritten() - since > limit;
}

// A negative n takes the count of the longest branch: branches with 10 and 12 entries give 12.
// Other values are used as they are.
Long64_t TTree::SetEntries(Long64_t n) {
  if (n < 0) {
    n = 0;
    for (TBranch* branch : fFillOrder) n = std::max(n, branch->GetEntries());
  }
  fEntries = n;
  return n;
}

Long64_t TTree::GetTotBytes() const {
  Long64_t total = 0;
  for (TBranch* branch : fFillOrder) total += branch->GetTotBytes();
  return total;
}

// Waits for baskets in flight and so gives the full stored size, whereas ZipBytesWritten counts
// what has landed so far.
Long64_t TTree::GetZipBytes() const {
  WriteSubmittedBaskets();
  return ZipBytesWritten();
}

Long64_t TTree::ZipBytesWritten() const {
  Long64_t total = 0;
  for (TBranch* branch : fFillOrder) total += branch->GetZipBytes();
  return total;
}

// Returns the growth in uncompressed bytes, capped at the largest Int_t. The baskets may still be
// on their way to the file when it returns.
Int_t TTree::FlushBaskets() {
  const Long64_t before = GetTotBytes();
  for (TBranch* branch : fFillOrder) branch->FlushBaskets();
  EndCluster();
  return static_cast<Int_t>(std::min<Long64_t>(GetTotBytes() - before, std::numeric_limits<Int_t>::max()));
}

// Must follow the flushing of the branches, so that the callback queued here runs after their
// baskets have landed. The callback holds this tree's pointer, one more reason for the waits in
// the destructor and in SetDirectory.
void TTree::EndCluster() {
  fClusters.markClusterEnd(fEntries);
  // The stored size at this flush is known once its baskets are written.
  auto flushed = [this] { fZipBytesAtFlush = fFlushedBytes = ZipBytesWritten(); };
  if (TFile* file = fDirectory ? fDirectory->GetFile() : nullptr) {
    file->AfterSubmittedRecords(flushed);
  } else {
    flushed();
  }
}

// Waits first, because a basket in flight would be missing from the stored bytes and falsify the
// compression ratio of its branch.
void TTree::OptimizeBaskets(ULong64_t maxMemory, Float_t minComp, Option_t* option) {
  WriteSubmittedBaskets();
  std::vector<rootio::BranchUsage> usage;
  usage.reserve(fFillOrder.size());
  for (TBranch* branch : fFillOrder)
    usage.push_back({branch->GetTotBytes(), branch->GetZipBytes(), branch->GetEntries(), branch->GetBasketSize()});
  auto const plans = rootio::planBasketSizes(
      usage, maxMemory, minComp,
      fMaxBasketSize > 0 ? static_cast<std::uint64_t>(fMaxBasketSize) : rootio::kLargestBasketSize);
  bool const verbose = option && std::string_view(option).find('d') != std::string_view::npos;
  // Plan i belongs to branch i, as the usage list was built in fill order.
  for (std::size_t i = 0; i < plans.size(); ++i) {
    TBranch* branch = fFillOrder[i];
    if (verbose)
      std::cout << "TTree::OptimizeBaskets: " << fName << "." << branch->GetName() << " basket size "
                << branch->GetBasketSize() << " -> " << plans[i].basketSize
                << (plans[i].disableCompression ? " (uncompressed)" : "") << '\n';
    branch->SetBasketSize(plans[i].basketSize);
    if (plans[i].disableCompression) branch->SetCompressionSettings(0);
  }
}

std::vector<Long64_t> TTree::GetClusterStarts() const {
  // Cluster ends marked since the tree was created take precedence; without them the ranges read
  // from a file or taken over by Resume apply. GetProgress and Streamer choose in the same way.
  auto const ranges = fClusters.clusterEnds().empty() ? fClusterRanges : fClusters.ranges(fEntries, fAutoFlush);
  return rootio::ClusterLayout::clusterStarts(fEntries, fAutoFlush, ranges);
}

std::vector<char> TTree::BasketHeader(TBranch const& branch, TBasket const& basket, Int_t keyLength,
                                      std::size_t payloadSize) const {
  auto const dataSize = static_cast<Int_t>(basket.GetDataSize());
  // An array of three floats takes 3 * 4 = 12 bytes per entry.
  auto const fixedEntrySize = branch.GetLeaf()->GetLen() * branch.GetLeaf()->GetLenType();
  rootio::BasketHeader h;
  // The stated size must cover the whole record: a buffer size of 32000 with a 70-byte key and a
  // payload of 40000 gives 40070.
  h.bufferSize = std::max<Int_t>(basket.GetBufferSize(), keyLength + static_cast<Int_t>(payloadSize));
  h.nevBufSize = basket.GetNevBufSize(fixedEntrySize);
  h.nevBuf = basket.GetNevBuf();
  // Marks the end of the entry data, counted from the start of the key, and therefore uses the
  // data size and not the payload size.
  h.last = keyLength + dataSize;
  TBuffer header(TBuffer::kWrite, rootio::kBasketHeaderBytes);
  h.write(header);
  return header.TakeBuffer();
}

void TTree::WriteBasketRecord(TBranch const& branch, TBasket& basket, Int_t keyLength, Int_t cycle,
                              std::function<void(BasketLocation const&)> written) {
  TFile* file = RequireFile("write a basket");
  // Built while the basket still has its contents, since its buffer is given away below.
  const std::vector<char> header = BasketHeader(branch, basket, keyLength, basket.PayloadSize());
  const rootio::RecordSpec desc = basketSpec(*file, branch, cycle, header, {basket.Payload(), basket.PayloadSize()});
  const Long64_t rawBytes = keyLength + static_cast<Long64_t>(basket.PayloadSize());
  // Raised before the record is submitted, because the callback takes the same amount off again
  // when the record lands.
  fBytesInFlight += rawBytes;
  // Holds the tree by pointer and the branch by reference, so both have to live until the record
  // has landed.
  auto landed = [this, &branch, rawBytes, written = std::move(written)](rootio::RecordLocation const& at) {
    fBytesInFlight -= rawBytes;
    written(basketLocation(branch, at));
  };
  // The record takes the basket's buffer along; the basket goes on in the one handed back.
  basket.ExchangeBuffer(file->SubmitRecord(desc, basket.ExchangeBuffer({}),
                                           GetFileName() + ": branch '" + branch.GetName() + "'", std::move(landed)));
}

TTree::BasketLocation TTree::WriteBasketRecord(TBranch const& branch, std::span<char const> basketHeader,
                                               std::span<char const> data) {
  return writeBasket(branch, basketHeader, data, -1);
}

// For a payload that is already in its stored form, with objlen as its uncompressed length. objlen
// must not be negative: writeBasket takes a negative value to mean that the data is still to be
// prepared by the file.
TTree::BasketLocation TTree::WriteStoredBasketRecord(TBranch const& branch, std::span<char const> basketHeader,
                                                     std::span<char const> stored, Int_t objlen) {
  return writeBasket(branch, basketHeader, stored, objlen);
}

TTree::BasketLocation TTree::writeBasket(TBranch const& branch, std::span<char const> basketHeader,
                                         std::span<char const> payload, Int_t storedObjlen) {
  TFile* file = RequireFile("write a basket");
  const rootio::RecordSpec desc = basketSpec(*file, branch, branch.GetWriteBasket(), basketHeader, payload);
  return rootio::withErrorContext(GetFileName() + ": branch '" + branch.GetName() + "'", [&] {
    return basketLocation(branch,
                          storedObjlen < 0 ? file->WriteRecord(desc) : file->WriteStoredRecord(desc, storedObjlen));
  });
}

// The result only borrows the header and payload, so both must outlive its use.
rootio::RecordSpec TTree::basketSpec(TFile const& file, TBranch const& branch, Int_t cycle,
                                     std::span<char const> basketHeader, std::span<char const> payload) const {
  rootio::RecordSpec desc;
  desc.className = "TBasket";
  desc.name = branch.GetName();
  desc.title = fName;
  desc.cycle = static_cast<Short_t>(cycle);
  desc.directory = fDirectory == &file ? nullptr : fDirectory;
  desc.keyExtra = basketHeader;
  desc.payload = payload;
  // The last two digits of the setting are the level: 404 means level 4, while 400 means none. No
  // payload reaches the largest size_t, so this limit keeps the data uncompressed.
  if (branch.GetCompressionSettings() % 100 == 0) desc.minimumCompressSize = std::numeric_limits<std::size_t>::max();
  return desc;
}

TTree::BasketLocation TTree::basketLocation(TBranch const& branch, rootio::RecordLocation const& at) {
  // The basket header was computed with an expected key length. If 78 bytes were written where 70
  // had been assumed, its end-of-data mark would be 8 bytes off.
  if (at.keylen != branch.GetBasketKeyLength())
    throw rootio::RootIOError("basket key has " + std::to_string(at.keylen) + " header bytes, expected " +
                              std::to_string(branch.GetBasketKeyLength()));
  return {at.seekKey, at.nbytes};
}

// For branches that have been given their data directly. They must already hold the n new entries:
// with 100 in the tree and n = 50, each needs 150. fEntries follows after the check, so that
// EndCluster marks the new end.
void TTree::AddClusterOfEntries(Long64_t n) {
  const Long64_t entries = fEntries + n;
  for (TBranch* branch : fFillOrder) {
    if (branch->GetEntries() != entries)
      throw rootio::RootIOError(GetFileName() + ": branch '" + branch->GetName() + "' holds " +
                                std::to_string(branch->GetEntries()) + " entries, the tree " + std::to_string(entries));
    branch->FlushBaskets();
  }
  fEntries = entries;
  EndCluster();
}

// Writing twice (TFile::Write, then Close) replaces the header: one cycle.
Int_t TTree::Write(char const* name, Int_t /*option*/, Int_t bufsize) const {
  // Checked first, so that a tree without a file throws before anything is flushed.
  RequireFile("write the tree header");
  auto* self = const_cast<TTree*>(this);
  self->FlushBaskets();
  // GetZipBytes waits for the baskets just flushed. fSavedBytes has to be set before WriteTObject,
  // since it is part of the header.
  self->fSavedBytes = GetZipBytes();
  return fDirectory->WriteTObject(this, name, "overwrite", bufsize);
}

// Streamer has no parameter for the mode, so a flag carries it. The flag is cleared on an
// exception too, as a later Write would otherwise store a tree without entries.
void TTree::StreamSnapshot(TBuffer& b) {
  fStreamingSnapshot = true;
  try {
    Streamer(b);
  } catch (...) {
    fStreamingSnapshot = false;
    throw;
  }
  fStreamingSnapshot = false;
}

rootio::TreeProgress TTree::GetProgress() const {
  rootio::TreeProgress progress;
  progress.entries = fEntries;
  progress.savedBytes = fSavedBytes;
  progress.flushedBytes = fFlushedBytes;
  progress.clusters = fClusters.clusterEnds().empty() ? fClusterRanges : fClusters.ranges(fEntries, fAutoFlush);
  for (std::size_t i = 0; i < fFillOrder.size(); ++i) {
    TLeaf const* leaf = fFillOrder[i]->GetLeaf();
    // A maximum of 0 is left out. The others are stored with the branch's position, so Resume
    // needs the branches in the same order.
    if (leaf->RecordsMaximum() && leaf->GetMaximum() != 0)
      progress.leafMaxima.emplace_back(static_cast<Int_t>(i), leaf->GetMaximum());
  }
  return progress;
}

std::vector<rootio::PendingBasket> TTree::GetPendingBaskets() const {
  std::vector<rootio::PendingBasket> pending;
  for (TBranch const* branch : fFillOrder)
    if (auto basket = branch->GetPendingBasket()) pending.push_back(std::move(*basket));
  return pending;
}

// Expects a tree with the same branches as the one that delivered the progress. The pending
// baskets go in first, because the entry counts are compared afterwards and include them. The
// tree's own counters are set last, after the checks that can throw.
void TTree::Resume(rootio::TreeProgress const& progress, std::vector<rootio::PendingBasket> const& pending) {
  for (rootio::PendingBasket const& basket : pending) {
    TBranch* branch = GetBranch(basket.branch.c_str());
    if (!branch)
      throw rootio::RootIOError(GetFileName() + ": no branch '" + basket.branch + "' for its pending basket");
    branch->WritePendingBasket(basket);
  }
  for (TBranch const* branch : fFillOrder)
    if (branch->GetEntries() != progress.entries)
      throw rootio::RootIOError(GetFileName() + ": branch '" + branch->GetName() + "' of tree '" + fName + "' has " +
                                std::to_string(branch->GetEntries()) + " entries, its journal " +
                                std::to_string(progress.entries));
  for (auto const& [index, maximum] : progress.leafMaxima) {
    if (index < 0 || static_cast<std::size_t>(index) >= fFillOrder.size())
      throw rootio::RootIOError(GetFileName() + ": tree '" + fName + "' has no branch " + std::to_string(index));
    fFillOrder[static_cast<std::size_t>(index)]->GetLeaf()->IncludeMaximum(maximum);
  }
  fEntries = progress.entries;
  fSavedBytes = progress.savedBytes;
  fFlushedBytes = progress.flushedBytes;
  fClusterRanges = progress.clusters;
  // Empty marks make the ranges just taken over the valid ones.
  fClusters = {};
}

void TTree::Streamer(TBuffer& b) {
  if (b.IsWriting()) {
    // A snapshot leaves out all that filling changes (GetProgress).
    bool const snapshot = fStreamingSnapshot;
    const Long64_t entries = snapshot ? 0 : fEntries;
    auto const ranges = snapshot                          ? rootio::ClusterRanges{}
                        : fClusters.clusterEnds().empty() ? fClusterRanges
                                                          : fClusters.ranges(entries, fAutoFlush);
    auto const nRanges = static_cast<Int_t>(ranges.rangeEnd.size());
    const UInt_t start = b.WriteVersion(Class(), kTRUE);
    TNamed::Streamer(b);
    TAttLine::Streamer(b);
    TAttFill::Streamer(b);
    TAttMarker::Streamer(b);
    // Each conditional has the type Long64_t even when it yields 0, so a snapshot has the same
    // field widths as a full header.
    b << entries << (snapshot ? 0 : GetTotBytes()) << (snapshot ? 0 : GetZipBytes()) << (snapshot ? 0 : fSavedBytes)
      << (snapshot ? 0 : fFlushedBytes) << fWeight << fTimerInterval << fScanField << fUpdate << fDefaultEntryOffsetLen
      << nRanges << fMaxEntries << fMaxEntryLoop << fMaxVirtualSize << fAutoSave << fAutoFlush << fEstimate;
    // One byte tells whether an array follows. Two ranges give a 1 and two values for each array;
    // no ranges give a 0 and nothing more.
    for (auto const* array : {&ranges.rangeEnd, &ranges.size}) {
      b << UChar_t{nRanges > 0};
      b.WriteFastArray(array->data(), nRanges);
    }
    rootio::streamIOFeatures(b);
    fBranches.Streamer(b);
    fLeaves.Streamer(b);
    // Stands in for members this tree doesn't keep; a reader still expects their places.
    b << UInt_t{0};                                         // fAliases
    b << Int_t{0} << Int_t{0};                              // fIndexValues, fIndex
    b << UInt_t{0} << UInt_t{0} << UInt_t{0} << UInt_t{0};  // fTreeIndex, fFriends, fUserInfo, fBranchRef
    b.SetByteCount(start);
    return;
  }

  UInt_t start = 0, count = 0;
  const Version_t version = b.ReadVersion(&start, &count, Class());
  if (version < rootio::versions::kOldestTTree || version > Class_Version())
    b.Fail("TTree version " + std::to_string(version) + " is not supported (readable: " +
           std::to_string(rootio::versions::kOldestTTree) + " to " + std::to_string(Class_Version()) + ")");
  auto const layout = rootio::TreeRecordLayout::of(version);
  TNamed::Streamer(b);
  TAttLine::Streamer(b);
  TAttFill::Streamer(b);
  TAttMarker::Streamer(b);
  Long64_t totBytes = 0, zipBytes = 0;
  Int_t nRanges = 0;
  // The two totals are read to move past them, as GetTotBytes and GetZipBytes add up the branches
  // instead.
  b >> fEntries >> totBytes >> zipBytes >> fSavedBytes;
  // Fields that some versions lack are read only if the layout has them; a member skipped here
  // keeps its previous value.
  if (layout.flushedBytes) b >> fFlushedBytes;
  b >> fWeight >> fTimerInterval >> fScanField >> fUpdate;
  if (layout.defaultEntryOffsetLen) b >> fDefaultEntryOffsetLen;
  if (layout.clusterRanges) b >> nRanges;
  b >> fMaxEntries >> fMaxEntryLoop >> fMaxVirtualSize >> fAutoSave;
  if (layout.autoFlush) b >> fAutoFlush;
  b >> fEstimate;
  if (fEntries < 0 || nRanges < 0) b.Fail("tree '" + fName + "' has " + std::to_string(fEntries) + " entries");
  for (auto* array : {&fClusterRanges.rangeEnd, &fClusterRanges.size}) {
    UChar_t present = 0;
    if (layout.clusterRanges) b >> present;
    const Long64_t n = present ? nRanges : 0;
    // Must precede the allocation, so that a damaged count is caught before memory is requested
    // for it.
    b.CheckCount(n, 8, "cluster ranges");
    array->assign(static_cast<std::size_t>(n), 0);
    b.ReadFastArray(array->data(), static_cast<Long64_t>(array->size()));
  }
  if (layout.ioFeatures) rootio::streamIOFeatures(b);
  // Until the whole record is read, what it read is the guard's to free.
  fBranches.SetOwner(kFALSE);
  fLeaves.SetOwner(kFALSE);
  rootio::FreshElementsGuard fresh{&fBranches, &fLeaves};
  // The branches have to be read before the leaves: each leaf in the second list should then refer
  // to one already read with its branch, and a leaf that is new there makes the record fail below.
  fBranches.Streamer(b);
  fLeaves.Streamer(b);
  b.SkipTo(start, count);  // aliases, indices, friends and user info are not used
  for (TObject* obj : fBranches)
    if (!dynamic_cast<TBranch*>(obj))
      b.Fail(std::string("tree '") + fName + "' holds a branch of class " + obj->ClassName());
  // The tree owns its branches; its leaves are those of its branches.
  if (!rootio::allFreshlyRead(fBranches) || !fLeaves.FreshlyRead().empty())
    b.Fail("tree '" + fName + "' lists branches or leaves it does not hold");
  // The checks have passed, so ownership moves from the guard to fBranches; the leaves stay with
  // their branches.
  fresh.keep();
  fBranches.SetOwner(kTRUE);
  // Rebuilt in the stored order, with each branch pointed at this tree, through which it writes
  // its baskets.
  fFillOrder.clear();
  for (TObject* obj : fBranches) {
    auto* branch = static_cast<TBranch*>(obj);
    branch->SetTree(this);
    fFillOrder.push_back(branch);
  }
}
