#include "rootio/interface/RecoveryJournal.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TTree.h"
#include "rootio/ntuple/Anchor.h"
#include "rootio/ntuple/NTupleReader.h"
#include "rootio/src/BasketRecord.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace rootio {

namespace {

// The journal: a preamble, then one frame per checkpoint, each its payload's
// length, checksum and payload. Frames are only ever appended, so a writer
// killed in the middle of one leaves the earlier ones intact.
constexpr char kMagic[4] = {'P', 'X', 'R', 'J'};
// Version 3 added the RNTuples; a journal of version 2 (trees only) still
// recovers its file.
constexpr Int_t kJournalVersion = 3;
constexpr Int_t kTreesOnlyJournalVersion = 2;
constexpr std::size_t kPreambleBytes = 8;
// A four-byte length and a four-byte checksum; the length counts the payload alone.
constexpr std::size_t kFrameHeaderBytes = 8;

UInt_t checksum(std::span<char const> bytes) {
  return static_cast<UInt_t>(crc32(0, reinterpret_cast<Bytef const*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void writeBlob(TBuffer& b, std::span<char const> bytes) {
  b.WriteInt(static_cast<Int_t>(bytes.size()));
  b.WriteBytes(bytes.data(), bytes.size());
}

std::vector<char> readBlob(TBuffer& b) {
  Int_t n = 0;
  b.ReadInt(n);
  // Checked before it sizes the vector, so that a bad count does not lead to a huge allocation.
  b.CheckCount(n, 1, "journal record");
  std::vector<char> bytes(static_cast<std::size_t>(n));
  b.ReadBytes(bytes.data(), bytes.size());
  return bytes;
}

// One tree at a checkpoint. The header is in the frame only when it differs
// from the one the journal holds already (it changes only if branches are
// added or a string leaf grows).
struct TreeSnapshot {
  std::string name;
  std::optional<std::vector<char>> header;
  TreeProgress progress;
  std::vector<PendingBasket> pending;
};

// An RNTuple's records, one per frame that has news of it.
struct JournaledNTuple {
  std::string name;
  std::vector<std::vector<char>> records;
};

struct Checkpoint {
  OpenFileState file;
  std::vector<TreeSnapshot> trees;
  // In a frame, its records; in lastCheckpoint(), all records up to it.
  std::vector<JournaledNTuple> ntuples;
};

void writeProgress(TBuffer& b, TreeProgress const& p) {
  b << p.entries << p.savedBytes << p.flushedBytes;
  b.WriteInt(static_cast<Int_t>(p.clusters.rangeEnd.size()));
  for (std::size_t i = 0; i < p.clusters.rangeEnd.size(); ++i)
    b << static_cast<Long64_t>(p.clusters.rangeEnd[i]) << static_cast<Long64_t>(p.clusters.size[i]);
  b.WriteInt(static_cast<Int_t>(p.leafMaxima.size()));
  for (auto const& [index, maximum] : p.leafMaxima) b << index << maximum;
}

TreeProgress readProgress(TBuffer& b) {
  TreeProgress p;
  b >> p.entries >> p.savedBytes >> p.flushedBytes;
  Int_t ranges = 0;
  b.ReadInt(ranges);
  // One range takes 16 bytes, two 8-byte integers, as writeProgress stores rangeEnd and size in
  // pairs. The 12 for the maxima is a 4-byte index and an 8-byte value.
  b.CheckCount(ranges, 16, "cluster ranges");
  for (Int_t i = 0; i < ranges; ++i) {
    Long64_t rangeEnd = 0, size = 0;
    b >> rangeEnd >> size;
    p.clusters.rangeEnd.push_back(rangeEnd);
    p.clusters.size.push_back(size);
  }
  Int_t maxima = 0;
  b.ReadInt(maxima);
  b.CheckCount(maxima, 12, "leaf maxima");
  for (Int_t i = 0; i < maxima; ++i) {
    Int_t index = 0;
    Long64_t maximum = 0;
    b >> index >> maximum;
    p.leafMaxima.emplace_back(index, maximum);
  }
  return p;
}

std::vector<char> encodeFrame(Checkpoint const& c) {
  TBuffer b(TBuffer::kWrite);
  b.Reserve(kFrameHeaderBytes);
  b.WriteTString(c.file.name);
  b.WriteTString(c.file.title);
  b << c.file.end << c.file.begin << c.file.nbytesName << c.file.compress << c.file.version << c.file.datimeC;
  b.WriteFastArray(c.file.uuid.data(), 16);
  b.WriteInt(static_cast<Int_t>(c.file.keys.size()));
  for (KeyHeader const& key : c.file.keys) key.write(b);
  b.WriteInt(static_cast<Int_t>(c.trees.size()));
  for (TreeSnapshot const& tree : c.trees) {
    b.WriteTString(tree.name);
    b << UChar_t{tree.header.has_value()};
    if (tree.header) writeBlob(b, *tree.header);
    writeProgress(b, tree.progress);
    b.WriteInt(static_cast<Int_t>(tree.pending.size()));
    for (PendingBasket const& basket : tree.pending) {
      b.WriteTString(basket.branch);
      b.WriteInt(basket.entries);
      writeBlob(b, basket.keyExtra);
      writeBlob(b, basket.payload);
    }
  }
  b.WriteInt(static_cast<Int_t>(c.ntuples.size()));
  for (JournaledNTuple const& ntuple : c.ntuples) {
    b.WriteTString(ntuple.name);
    writeBlob(b, ntuple.records.at(0));
  }
  std::vector<char> bytes = b.TakeBuffer();
  const std::span<char const> payload(bytes.data() + kFrameHeaderBytes, bytes.size() - kFrameHeaderBytes);
  TBuffer header(TBuffer::kWrite);
  header << static_cast<Int_t>(payload.size()) << checksum(payload);
  std::memcpy(bytes.data(), header.Buffer(), kFrameHeaderBytes);
  return bytes;
}

Checkpoint decodeFrame(std::span<char const> payload, std::string const& path, Int_t version) {
  TBuffer b(TBuffer::kRead, payload.data(), payload.size());
  b.SetContext(path);
  Checkpoint c;
  b.ReadTString(c.file.name);
  b.ReadTString(c.file.title);
  b >> c.file.end >> c.file.begin >> c.file.nbytesName >> c.file.compress >> c.file.version >> c.file.datimeC;
  b.ReadFastArray(c.file.uuid.data(), 16);
  Int_t nkeys = 0;
  b.ReadInt(nkeys);
  b.CheckCount(nkeys, 26, "journal keys");
  for (Int_t i = 0; i < nkeys; ++i) c.file.keys.push_back(KeyHeader::read(b, c.file.end));
  Int_t ntrees = 0;
  b.ReadInt(ntrees);
  b.CheckCount(ntrees, 8, "journal trees");
  for (Int_t i = 0; i < ntrees; ++i) {
    TreeSnapshot tree;
    b.ReadTString(tree.name);
    UChar_t hasHeader = 0;
    b >> hasHeader;
    if (hasHeader) tree.header = readBlob(b);
    tree.progress = readProgress(b);
    Int_t npending = 0;
    b.ReadInt(npending);
    b.CheckCount(npending, 13, "pending baskets");
    for (Int_t k = 0; k < npending; ++k) {
      PendingBasket basket;
      b.ReadTString(basket.branch);
      b.ReadInt(basket.entries);
      basket.keyExtra = readBlob(b);
      basket.payload = readBlob(b);
      tree.pending.push_back(std::move(basket));
    }
    c.trees.push_back(std::move(tree));
  }
  if (version > kTreesOnlyJournalVersion) {
    Int_t nntuples = 0;
    b.ReadInt(nntuples);
    b.CheckCount(nntuples, 8, "journal RNTuples");
    for (Int_t i = 0; i < nntuples; ++i) {
      JournaledNTuple ntuple;
      b.ReadTString(ntuple.name);
      ntuple.records.push_back(readBlob(b));
      c.ntuples.push_back(std::move(ntuple));
    }
  }
  if (b.Remaining() != 0) throw RootIOError(path + ": the journal has bytes after its last record");
  return c;
}

// The last checkpoint of a journal, each tree with the latest header the
// journal holds for it. A last frame cut short or garbled is one its writer
// did not finish: the checkpoint before it counts.
Checkpoint lastCheckpoint(std::vector<char> const& bytes, std::string const& path) {
  char magic[4] = {};
  Int_t version = 0;
  if (bytes.size() >= kPreambleBytes) {
    TBuffer b(TBuffer::kRead, bytes.data(), kPreambleBytes);
    b.ReadBytes(magic, sizeof magic);
    b >> version;
  }
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) throw RootIOError(path + ": not a recovery journal");
  if (version != kJournalVersion && version != kTreesOnlyJournalVersion)
    throw RootIOError(path + ": journal version " + std::to_string(version) + " is not supported");

  std::optional<Checkpoint> last;
  std::map<std::string, std::vector<char>> headers;
  std::vector<JournaledNTuple> ntuples;
  for (std::size_t at = kPreambleBytes; at < bytes.size();) {
    Int_t length = -1;
    UInt_t sum = 0;
    if (bytes.size() - at >= kFrameHeaderBytes) {
      TBuffer b(TBuffer::kRead, bytes.data() + at, kFrameHeaderBytes);
      b >> length >> sum;
    }
    const std::size_t left = bytes.size() - at - std::min(bytes.size() - at, kFrameHeaderBytes);
    if (length < 0 || static_cast<std::size_t>(length) > left) break;  // cut short
    const std::span<char const> payload(bytes.data() + at + kFrameHeaderBytes, static_cast<std::size_t>(length));
    at += kFrameHeaderBytes + payload.size();
    if (checksum(payload) != sum) {
      if (at == bytes.size()) break;  // garbled while being written
      throw RootIOError(path + ": the journal is damaged (its checksum does not match)");
    }
    Checkpoint c = decodeFrame(payload, path, version);
    for (TreeSnapshot& tree : c.trees) {
      if (tree.header) headers[tree.name] = *tree.header;
      auto const known = headers.find(tree.name);
      if (known == headers.end())
        throw RootIOError(path + ": the journal is damaged (no header for tree '" + tree.name + "')");
      tree.header = known->second;
    }
    for (JournaledNTuple& ntuple : c.ntuples) {
      auto known = std::find_if(ntuples.begin(), ntuples.end(), [&](auto const& n) { return n.name == ntuple.name; });
      if (known == ntuples.end()) known = ntuples.insert(ntuples.end(), {ntuple.name, {}});
      known->records.push_back(std::move(ntuple.records.front()));
    }
    last = std::move(c);
  }
  if (!last) throw RootIOError(path + ": the journal is damaged (it holds no complete checkpoint)");
  last->ntuples = std::move(ntuples);
  return std::move(*last);
}

[[noreturn]] void journalError(std::string const& path, char const* what, int error) {
  throw RootIOError(path + ": cannot " + what + " the recovery journal: " + std::strerror(error));
}

// Writes all of `bytes` to `fd`; false with errno set when that fails.
bool writeAll(int fd, std::span<char const> bytes) {
  // write may take just part of the bytes, so the loop goes on with the rest; a call interrupted
  // by a signal before it wrote anything is repeated.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, but the callers report errno, so one is supplied.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::vector<char> readWhole(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RootIOError(path + ": cannot read the recovery journal: " + std::strerror(errno));
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the first `bytes` bytes of `from` into a new file `to`.
void copyPrefix(std::string const& from, std::string const& to, Long64_t bytes) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw RootIOError(from + ": cannot open: " + std::strerror(errno));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) throw RootIOError(to + ": cannot create: " + std::strerror(errno));
  std::vector<char> chunk(1 << 20);
  // Goes in pieces of at most 1 MiB: 2.5 MiB are copied as 1, 1 and 0.5. Running out of input
  // early is an error, not a shorter copy.
  for (Long64_t left = bytes; left > 0;) {
    auto const n = static_cast<std::streamsize>(std::min<Long64_t>(left, static_cast<Long64_t>(chunk.size())));
    if (!in.read(chunk.data(), n)) throw RootIOError(from + ": read error while copying");
    if (!out.write(chunk.data(), n)) throw RootIOError(to + ": write error: " + std::strerror(errno));
    left -= n;
  }
  // Closed before the last test, as buffered data may be written only now and the destructor would
  // swallow the error.
  out.close();
  if (!out) throw RootIOError(to + ": write error: " + std::strerror(errno));
}

// Every record the checkpoint names must lie before its end, with the size
// it was written with: otherwise the journal belongs to another file.
void checkRecord(TFile& file, Long64_t seek, Int_t nbytes, std::string const& what) {
  // Subtracting on the right avoids overflow in seek + nbytes. With an end of 1000 and nbytes of
  // 100, the largest seek accepted is 900.
  if (seek < 0 || nbytes <= 0 || seek > file.GetEND() - nbytes)
    throw RootIOError(file.GetPath() + ": " + what + " lies beyond the last checkpoint");
  std::array<char, 4> size{};
  file.ReadAt(seek, size);
  TBuffer b(TBuffer::kRead, size.data(), size.size());
  Int_t stored = 0;
  b.ReadInt(stored);
  if (stored != nbytes)
    throw RootIOError(file.GetPath() + ": " + what + " at byte " + std::to_string(seek) +
                      " does not match the journal (another file's journal?)");
}

// Walks the records of a file in order, from its first one to `end`,
// reading ahead in large blocks: a file can hold millions of baskets.
class RecordScanner {
public:
  RecordScanner(TFile& file, Long64_t begin, Long64_t end) : file_(file), at_(begin), end_(end) {}

  // The next record's key and the bytes of its header, or false at `end`.
  bool next(KeyHeader& key, std::span<char const>& keyBytes) {
    while (at_ < end_) {
      // A key header is at most 32767 bytes (its length is a Short_t).
      const std::span<char const> bytes = window(std::min<Long64_t>(end_ - at_, 32767));
      TBuffer b(TBuffer::kRead, bytes.data(), bytes.size());
      b.SetContext(file_.GetPath() + ": record at byte " + std::to_string(at_));
      Int_t nbytes = 0;
      b.ReadInt(nbytes);
      if (nbytes < 0) {  // a free gap, marked by its negated size
        // Subtracting the negative size steps forward: a gap of -120 at byte 500 moves on to 620.
        at_ -= nbytes;
        continue;
      }
      b.SetBufferOffset(0);
      key = KeyHeader::read(b, end_);
      if (key.seekKey != at_)
        throw RootIOError(file_.GetPath() + ": the record at byte " + std::to_string(at_) + " says it is at byte " +
                          std::to_string(key.seekKey));
      // A view into buffer_, valid until the next call, which may refill it.
      keyBytes = bytes.first(static_cast<std::size_t>(key.keylen));
      at_ += key.nbytes;
      return true;
    }
    return false;
  }

private:
  // `bytes` bytes from the current record on.
  std::span<char const> window(Long64_t bytes) {
    if (at_ < bufferStart_ || at_ + bytes > bufferStart_ + static_cast<Long64_t>(buffer_.size())) {
      // Reads at least 1 MiB unless end_ is nearer. If the buffer holds 1048576 bytes from 100 on,
      // it ends at 1048676; 32767 bytes from at_ = 1040000 would reach 1072767, so it is refilled
      // starting at at_.
      buffer_.resize(static_cast<std::size_t>(std::min<Long64_t>(end_ - at_, std::max<Long64_t>(bytes, 1 << 20))));
      file_.ReadAt(at_, buffer_);
      bufferStart_ = at_;
    }
    return {buffer_.data() + (at_ - bufferStart_), static_cast<std::size_t>(bytes)};
  }

  TFile& file_;
  Long64_t at_;
  Long64_t end_;
  std::vector<char> buffer_;
  Long64_t bufferStart_ = 0;
};

// Gives each of the trees (named after their own names) the basket records
// of its branches that lie before the checkpoint's end, in file order.
void attachWrittenBaskets(TFile& file, OpenFileState const& state, std::map<std::string, TTree*> const& trees) {
  RecordScanner records(file, state.begin, state.end);
  KeyHeader key;
  std::span<char const> keyBytes;
  while (records.next(key, keyBytes)) {
    // A basket counts if its key names the top directory as parent and, in its title, a tree of
    // the checkpoint; other records are passed over. A known tree that lacks the branch is an
    // error instead, since file and journal then disagree.
    if (key.className != "TBasket" || key.seekPdir != state.begin) continue;
    auto const tree = trees.find(key.title);
    if (tree == trees.end()) continue;
    TBranch* branch = tree->second->GetBranch(key.name.c_str());
    if (!branch)
      throw RootIOError(file.GetPath() + ": basket at byte " + std::to_string(key.seekKey) + " of branch '" + key.name +
                        "' of tree '" + key.title + "', which the journal does not have (another file's journal?)");
    const BasketHeader header = withErrorContext(file.GetPath() + ": basket at byte " + std::to_string(key.seekKey),
                                                 [&] { return BasketHeader::read(key, keyBytes); });
    // The last argument is the uncompressed size with the key: a keylen of 80 and an objlen of
    // 32000 make 32080.
    branch->AddWrittenBasket(key.seekKey, key.nbytes, header.nevBuf, key.keylen + static_cast<Long64_t>(key.objlen));
  }
}

}  // namespace

// A journal left by an earlier writer of this path would describe other contents, so it is removed
// before the first checkpoint. An error in doing so is ignored.
RecoveryJournal::RecoveryJournal(TFile& file) : file_(file), path_(pathFor(file.GetPath())) {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

// Closes the journal but leaves it on disk, so that a file whose writer ended early can still be
// recovered; remove() is what deletes it.
RecoveryJournal::~RecoveryJournal() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RecoveryJournal::pathFor(std::string const& filePath) { return filePath + ".recovery"; }

// What a checkpoint takes at once; the file's state and the trees' flushed
// sizes (known once the baskets before the capture are written) it takes
// when it commits.
struct RecoveryJournal::Capture {
  std::vector<TTree*> trees;
  Checkpoint checkpoint;
  bool committed = false;
};

void RecoveryJournal::capture(std::vector<TTree*> const& trees, std::vector<ntuple::NTupleWriter*> const& ntuples) {
  // The frame before commits first, at the latest now (its baskets are
  // written long since, as a rule): a kill loses at most the cluster that
  // just ended, however long the next baskets take to fill.
  if (auto const before = uncommitted_.lock()) file_.WriteSubmittedRecordsUntil([&] { return before->committed; });
  // An RNTuple's record names where its pages are: known once they are written.
  if (!ntuples.empty()) file_.WriteSubmittedRecords();
  rethrowFailure();
  auto taken = std::make_shared<Capture>();
  taken->trees = trees;
  try {
    for (TTree* tree : trees) {
      TreeSnapshot snapshot{tree->GetName(), std::nullopt, tree->GetProgress(), tree->GetPendingBaskets()};
      TBuffer header(TBuffer::kWrite);
      tree->StreamSnapshot(header);
      std::vector<char> bytes = header.TakeBuffer();
      auto& known = headers_[snapshot.name];
      if (known != bytes) {
        snapshot.header = bytes;
        known = std::move(bytes);
      }
      taken->checkpoint.trees.push_back(std::move(snapshot));
    }
    for (ntuple::NTupleWriter const* writer : ntuples) {
      ntuple::NTupleWriter::JournalPosition& from = ntuples_[writer->Name()];
      ntuple::NTupleWriter::JournalPosition const now = writer->Position();
      if (now.fields == from.fields && now.columns == from.columns && now.clusters == from.clusters) continue;
      taken->checkpoint.ntuples.push_back({writer->Name(), {writer->JournalRecord(from)}});
      from = now;
    }
  } catch (...) {
    failed_ = true;
    throw;
  }
  uncommitted_ = taken;
  std::weak_ptr<RecoveryJournal*> const journal = self_;
  file_.AfterSubmittedRecords([journal, taken] {
    if (auto const alive = journal.lock()) (*alive)->commit(*taken);
  });
  rethrowFailure();  // of a frame committed at once, with nothing left to write before it
}

void RecoveryJournal::checkpoint(std::vector<TTree*> const& trees, std::vector<ntuple::NTupleWriter*> const& ntuples) {
  capture(trees, ntuples);
  file_.Flush();
  rethrowFailure();
}

// Runs where the file writes its records, between those submitted before
// the capture and those after it; an error waits for the next call.
void RecoveryJournal::commit(Capture& capture) {
  capture.committed = true;
  if (commitError_ || failed_) return;
  try {
    file_.FlushWritten();
    Checkpoint& c = capture.checkpoint;
    c.file = file_.GetOpenState();
    for (std::size_t i = 0; i < c.trees.size(); ++i)
      c.trees[i].progress.flushedBytes = capture.trees[i]->GetFlushedBytes();
    append(encodeFrame(c));
  } catch (...) {
    commitError_ = std::current_exception();
  }
}

void RecoveryJournal::rethrowFailure() {
  if (!commitError_) return;
  failed_ = true;
  std::rethrow_exception(std::exchange(commitError_, nullptr));
}

void RecoveryJournal::append(std::vector<char> const& frame) {
  if (fd_ < 0) {
    createWith(frame);
    return;
  }
  if (!writeAll(fd_, frame)) {
    // Saved now, since the calls below can overwrite errno. ftruncate leaves the write position
    // alone, hence the lseek back to the end of the last whole frame.
    int const error = errno;
    // Cut the partial frame off, so that a later one does not follow garbage.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0 || ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0) {
      ::close(fd_);
      fd_ = -1;
      std::filesystem::remove(path_);
    }
    journalError(path_, "write", error);
  }
  size_ += frame.size();
  bytesWritten_ += frame.size();
}

// The journal appears under its name only once it holds its first complete
// checkpoint (written aside, then renamed): a job killed at any moment leaves
// either no journal or one that recovers the file.
void RecoveryJournal::createWith(std::vector<char> const& frame) {
  std::string const aside = path_ + ".part";
  fd_ = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) journalError(path_, "create", errno);
  TBuffer first(TBuffer::kWrite);
  first.WriteBytes(kMagic, sizeof kMagic);
  first << kJournalVersion;
  first.WriteBytes(frame.data(), frame.size());
  // The descriptor stays with the file through the rename, so later appends through fd_ reach the
  // journal under its final name.
  if (!writeAll(fd_, {first.Buffer(), static_cast<std::size_t>(first.Length())}) ||
      ::rename(aside.c_str(), path_.c_str()) != 0) {
    int const error = errno;
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    std::filesystem::remove(aside, ec);
    journalError(path_, "write", error);
  }
  size_ = kPreambleBytes + frame.size();
  bytesWritten_ += size_;
}

void RecoveryJournal::remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::optional<std::vector<RecoveredTree>> journaledTrees(std::string const& file) {
  const std::string journal = RecoveryJournal::pathFor(file);
  if (!std::filesystem::exists(journal)) return std::nullopt;
  std::vector<RecoveredTree> trees;
  Checkpoint const c = lastCheckpoint(readWhole(journal), journal);
  for (TreeSnapshot const& tree : c.trees) trees.push_back({tree.name, tree.progress.entries});
  for (JournaledNTuple const& ntuple : c.ntuples)
    trees.push_back(
        {ntuple.name,
         withErrorContext(
             journal, [&] { return static_cast<Long64_t>(ntuple::NTupleWriter::JournaledEntries(ntuple.records)); }),
         true});
  return trees;
}

std::string missingJournaledData(TFile& file) {
  auto const journaled = journaledTrees(file.GetPath());
  if (!journaled) return {};
  for (RecoveredTree const& tree : *journaled) {
    if (tree.rntuple) {
      Long64_t held = 0;
      try {
        held = static_cast<Long64_t>(ntuple::NTupleReader(file, tree.name).Entries());
      } catch (RootIOError const& e) {
        return "RNTuple '" + tree.name + "', which its journal records with " + std::to_string(tree.entries) +
               " entries, does not read (" + e.what() + ")";
      }
      if (held < tree.entries)
        return "RNTuple '" + tree.name + "' has " + std::to_string(held) + " entries, its journal records " +
               std::to_string(tree.entries);
      continue;
    }
    std::unique_ptr<TTree> const held(file.Get<TTree>(tree.name.c_str()));
    if (!held)
      return "no tree '" + tree.name + "', which its journal records with " + std::to_string(tree.entries) + " entries";
    if (held->GetEntries() < tree.entries)
      return "tree '" + tree.name + "' has " + std::to_string(held->GetEntries()) + " entries, its journal records " +
             std::to_string(tree.entries);
  }
  return {};
}

RecoveryResult recoverFile(std::string const& damaged, std::string const& out) {
  const std::string journal = RecoveryJournal::pathFor(damaged);
  if (!std::filesystem::exists(journal))
    throw RootIOError(damaged + ": no recovery journal (" + journal +
                      "): its writer stopped before its first checkpoint, or closed it");
  const Checkpoint c = lastCheckpoint(readWhole(journal), journal);
  std::error_code ec;
  auto const size = static_cast<Long64_t>(std::filesystem::file_size(damaged, ec));
  if (ec) throw RootIOError(damaged + ": " + ec.message());
  if (size < c.file.end)
    throw RootIOError(damaged + ": has " + std::to_string(size) + " bytes, fewer than the " +
                      std::to_string(c.file.end) + " its journal records");

  RecoveryResult result;
  result.bytesKept = c.file.end;
  result.bytesDropped = size - c.file.end;
  try {
    copyPrefix(damaged, out, c.file.end);
    std::unique_ptr<TFile> file = TFile::Resume(out, c.file);
    checkRecord(*file, c.file.begin, c.file.nbytesName + 60, "the top directory");
    for (KeyHeader const& key : c.file.keys) checkRecord(*file, key.seekKey, key.nbytes, "key '" + key.name + "'");
    std::vector<std::unique_ptr<TTree>> trees;
    std::map<std::string, TTree*> byName;
    for (TreeSnapshot const& snapshot : c.trees) {
      auto tree = std::make_unique<TTree>();
      TBuffer b(TBuffer::kRead, snapshot.header->data(), snapshot.header->size());
      b.SetContext(file->GetPath() + ": tree '" + snapshot.name + "' in the journal");
      tree->Streamer(b);
      byName[tree->GetName()] = tree.get();
      trees.push_back(std::move(tree));
    }
    attachWrittenBaskets(*file, c.file, byName);
    for (std::size_t i = 0; i < trees.size(); ++i) {
      TTree& tree = *trees[i];
      tree.SetDirectory(file.get());
      tree.Resume(c.trees[i].progress, c.trees[i].pending);
      // The header as rebuilt, not TTree::Write: that would end a cluster anew.
      file->WriteTObject(&tree, tree.GetName());
      result.trees.push_back({tree.GetName(), tree.GetEntries()});
    }
    trees.clear();  // before the file, which closes the trees it still holds
    for (JournaledNTuple const& journaled : c.ntuples) {
      // Closed before the checkpoint: its anchor is among the file's keys.
      bool const closed = std::any_of(c.file.keys.begin(), c.file.keys.end(), [&](KeyHeader const& key) {
        return key.name == journaled.name && key.className == ntuple::kAnchorClassName;
      });
      auto ntuple = ntuple::NTupleWriter::Resume(*file, journaled.records);
      if (!closed) ntuple->Close();
      result.trees.push_back({journaled.name, static_cast<Long64_t>(ntuple->Entries()), true});
    }
    file->Close();
  } catch (...) {
    std::filesystem::remove(out, ec);
    throw;
  }
  return result;
}

}  // namespace rootio
