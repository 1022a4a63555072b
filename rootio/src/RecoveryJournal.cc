#include "RecoveryJournal.h"

#include "TBranch.h"
#include "TBuffer.h"
#include "TTree.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace rootio {

namespace {

constexpr char kMagic[4] = {'P', 'X', 'R', 'J'};
constexpr Int_t kJournalVersion = 1;
// Magic, version, payload length and checksum.
constexpr std::size_t kPreambleBytes = 16;

UInt_t checksum(std::span<const char> bytes) {
  return static_cast<UInt_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void writeBlob(TBuffer& b, std::span<const char> bytes) {
  b.WriteInt(static_cast<Int_t>(bytes.size()));
  b.WriteBytes(bytes.data(), bytes.size());
}

std::vector<char> readBlob(TBuffer& b) {
  Int_t n = 0;
  b.ReadInt(n);
  b.CheckCount(n, 1, "journal record");
  std::vector<char> bytes(static_cast<std::size_t>(n));
  b.ReadBytes(bytes.data(), bytes.size());
  return bytes;
}

struct TreeSnapshot {
  std::vector<char> header;
  std::vector<PendingBasket> pending;
};

struct Checkpoint {
  OpenFileState file;
  std::vector<TreeSnapshot> trees;
};

std::vector<char> encode(const Checkpoint& c) {
  TBuffer b(TBuffer::kWrite);
  b.Reserve(kPreambleBytes);
  b.WriteTString(c.file.name);
  b.WriteTString(c.file.title);
  b << c.file.end << c.file.begin << c.file.nbytesName << c.file.compress << c.file.version << c.file.datimeC;
  b.WriteFastArray(c.file.uuid.data(), 16);
  b.WriteInt(static_cast<Int_t>(c.file.keys.size()));
  for (const KeyHeader& key : c.file.keys) key.write(b);
  b.WriteInt(static_cast<Int_t>(c.trees.size()));
  for (const TreeSnapshot& tree : c.trees) {
    writeBlob(b, tree.header);
    b.WriteInt(static_cast<Int_t>(tree.pending.size()));
    for (const PendingBasket& basket : tree.pending) {
      b.WriteTString(basket.branch);
      b.WriteInt(basket.entries);
      writeBlob(b, basket.keyExtra);
      writeBlob(b, basket.payload);
    }
  }
  std::vector<char> bytes = b.TakeBuffer();
  const std::span<const char> payload(bytes.data() + kPreambleBytes, bytes.size() - kPreambleBytes);
  TBuffer preamble(TBuffer::kWrite);
  preamble.WriteBytes(kMagic, sizeof kMagic);
  preamble << kJournalVersion << static_cast<Int_t>(payload.size()) << checksum(payload);
  std::memcpy(bytes.data(), preamble.Buffer(), kPreambleBytes);
  return bytes;
}

Checkpoint decode(const std::vector<char>& bytes, const std::string& path) {
  TBuffer b(TBuffer::kRead, bytes.data(), bytes.size());
  b.SetContext(path);
  char magic[4] = {};
  if (bytes.size() >= sizeof magic) b.ReadBytes(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) throw RootIOError(path + ": not a recovery journal");
  Int_t version = 0, length = 0;
  UInt_t sum = 0;
  b >> version >> length >> sum;
  if (version != kJournalVersion)
    throw RootIOError(path + ": journal version " + std::to_string(version) + " is not supported");
  if (length < 0 || static_cast<std::size_t>(length) != b.Remaining() ||
      checksum({bytes.data() + kPreambleBytes, b.Remaining()}) != sum)
    throw RootIOError(path + ": the journal is damaged (its checksum does not match)");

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
    tree.header = readBlob(b);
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
  if (b.Remaining() != 0) throw RootIOError(path + ": the journal has bytes after its last record");
  return c;
}

// Writes `bytes` into the new file `path`; errors name the journal `name`.
void writeWhole(const std::string& path, const std::vector<char>& bytes, const std::string& name) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw RootIOError(name + ": cannot create the recovery journal: " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int writeErrno = errno;
  if (std::fclose(out) != 0 || !written) {
    const int error = written ? errno : writeErrno;
    std::remove(path.c_str());
    throw RootIOError(name + ": cannot write the recovery journal: " + std::strerror(error));
  }
}

std::vector<char> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RootIOError(path + ": cannot read the recovery journal: " + std::strerror(errno));
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the first `bytes` bytes of `from` into a new file `to`.
void copyPrefix(const std::string& from, const std::string& to, Long64_t bytes) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw RootIOError(from + ": cannot open: " + std::strerror(errno));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) throw RootIOError(to + ": cannot create: " + std::strerror(errno));
  std::vector<char> chunk(1 << 20);
  for (Long64_t left = bytes; left > 0;) {
    const auto n = static_cast<std::streamsize>(std::min<Long64_t>(left, static_cast<Long64_t>(chunk.size())));
    if (!in.read(chunk.data(), n)) throw RootIOError(from + ": read error while copying");
    if (!out.write(chunk.data(), n)) throw RootIOError(to + ": write error: " + std::strerror(errno));
    left -= n;
  }
  out.close();
  if (!out) throw RootIOError(to + ": write error: " + std::strerror(errno));
}

// Every record the checkpoint names must lie before its end, with the size
// it was written with: otherwise the journal belongs to another file.
void checkRecord(TFile& file, Long64_t seek, Int_t nbytes, const std::string& what) {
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

// Writes one tree of the checkpoint into the resumed file.
RecoveredTree recoverTree(TFile& file, const TreeSnapshot& snapshot) {
  auto tree = std::make_unique<TTree>();
  {
    TBuffer b(TBuffer::kRead, snapshot.header.data(), snapshot.header.size());
    b.SetContext(file.GetPath() + ": tree in the journal");
    tree->Streamer(b);
  }
  for (TObject* obj : *tree->GetListOfBranches()) {
    auto* branch = static_cast<TBranch*>(obj);
    for (Int_t i = 0; i < branch->GetWriteBasket(); ++i)
      checkRecord(file, branch->GetBasketSeek(i), branch->GetBasketBytes(i),
                  std::string("basket of branch '") + branch->GetName() + "'");
  }
  tree->SetDirectory(&file);
  tree->WritePendingBaskets(snapshot.pending);
  // The header as read, not TTree::Write: that would end a cluster anew.
  file.WriteTObject(tree.get(), tree->GetName());
  return {tree->GetName(), tree->GetEntries()};
}

}  // namespace

RecoveryJournal::RecoveryJournal(TFile& file) : file_(file), path_(pathFor(file.GetPath())) {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::string RecoveryJournal::pathFor(const std::string& filePath) { return filePath + ".recovery"; }

void RecoveryJournal::checkpoint(const std::vector<TTree*>& trees) {
  try {
    write(trees);
  } catch (...) {
    failed_ = true;
    throw;
  }
}

void RecoveryJournal::write(const std::vector<TTree*>& trees) {
  file_.Flush();
  Checkpoint c;
  c.file = file_.GetOpenState();
  for (TTree* tree : trees) {
    TBuffer header(TBuffer::kWrite);
    tree->StreamSnapshot(header);
    c.trees.push_back({header.TakeBuffer(), tree->GetPendingBaskets()});
  }
  const std::vector<char> bytes = encode(c);
  const std::string aside = path_ + ".new";
  writeWhole(aside, bytes, path_);
  std::error_code ec;
  std::filesystem::rename(aside, path_, ec);
  if (ec) throw RootIOError(path_ + ": cannot replace the recovery journal: " + ec.message());
  bytesWritten_ += bytes.size();
}

void RecoveryJournal::remove() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  std::filesystem::remove(path_ + ".new", ec);
}

RecoveryResult recoverFile(const std::string& damaged, const std::string& out) {
  const std::string journal = RecoveryJournal::pathFor(damaged);
  if (!std::filesystem::exists(journal))
    throw RootIOError(damaged + ": no recovery journal (" + journal +
                      "): its writer stopped before its first checkpoint, or closed it");
  const Checkpoint c = decode(readWhole(journal), journal);
  std::error_code ec;
  const auto size = static_cast<Long64_t>(std::filesystem::file_size(damaged, ec));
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
    for (const KeyHeader& key : c.file.keys) checkRecord(*file, key.seekKey, key.nbytes, "key '" + key.name + "'");
    for (const TreeSnapshot& tree : c.trees) result.trees.push_back(recoverTree(*file, tree));
    file->Close();
  } catch (...) {
    std::filesystem::remove(out, ec);
    throw;
  }
  return result;
}

}  // namespace rootio
