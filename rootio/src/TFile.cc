/*
 * Reads and writes ROOT files as a header followed by records, each made of a key header and a
 * payload that may be compressed. Writing appends at fEND: NewKey fixes a record's position there
 * and AppendRecord writes it, so nothing else may be appended in between. Records from
 * SubmitRecord may wait in a RecordCompressor, and direct writers drain it first. Close writes the
 * StreamerInfo, key lists and free segments and finally the header that makes them reachable.
 * Reading starts from that header, and any write failure sets fWriteError, which blocks all later
 * writes.
 */
#include "rootio/interface/TFile.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TStreamerInfo.h"
#include "rootio/src/FileHeader.h"
#include "rootio/src/RecordCompressor.h"
#include "rootio/src/TaskPool.h"

#include "base/interface/Uuid.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>

#include <sys/stat.h>

namespace {

// Registers the class during static initialisation, and without StreamerInfo, so writeStreamerInfo
// leaves it out.
bool const registered = [] {
  rootio::ClassRegistrar<TFile> reg("TFile", "ROOT file", rootio::versions::kTFile);
  reg.get()->SetHasStreamerInfo(kFALSE);
  return true;
}();

// Each file copies this into fBigThreshold when it is constructed, so a change affects only files
// opened later.
std::atomic<Long64_t> gStartBigFile{rootio::kStartBigFile};

constexpr std::size_t kHeaderPrefix = 18;  // key header bytes up to fCycle

// Record buffers kept per thread and reused, so reading or writing thousands of
// baskets neither allocates nor zero-fills a buffer for each one.
std::vector<char>& readScratch() {
  thread_local std::vector<char> buffer;
  return buffer;
}

std::vector<char>& writeScratch() {
  thread_local std::vector<char> buffer;
  return buffer;
}

// `buffer` holding at least `n` bytes; it only grows, so reuse costs no fill.
std::span<char> scratchOf(std::vector<char>& buffer, std::size_t n) {
  // The vector may stay longer than n, with bytes of an earlier record behind; only the returned
  // span bounds the valid part.
  if (buffer.size() < n) buffer.resize(n);
  return {buffer.data(), n};
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool reproducibleFromEnvironment() {
  char const* v = std::getenv("PELLIX_REPRODUCIBLE");
  // Unset, empty and exactly "0" mean off; any other value, even "false", turns it on.
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

namespace rootio {
void setStartBigFile(Long64_t bytes) { gStartBigFile = bytes; }
Long64_t startBigFile() { return gStartBigFile; }
}  // namespace rootio

// --- opening and closing ----------------------------------------------------------

TFile::TFile(char const* name, Option_t* option, char const* ftitle, Int_t compress)
    : TDirectory("", ftitle ? ftitle : "", this, nullptr), fCompress(compress) {
  std::string full = name ? name : "";
  // "out.root?reproducible" opens "out.root" in reproducible mode. Any other query is cut off the
  // path and ignored.
  if (auto q = full.find('?'); q != std::string::npos) {
    std::string query = full.substr(q + 1);
    full = full.substr(0, q);
    if (query.rfind("reproducible", 0) == 0) fReproducible = true;
  }
  fPath = full;
  fName = full;
  fOption = upper(option ? option : "READ");
  if (fOption.empty()) fOption = "READ";
  fReproducible = fReproducible || reproducibleFromEnvironment();
  fBigThreshold = rootio::startBigFile();
  // The three creating options differ only in create(), where NEW and CREATE refuse an existing
  // file. UPDATE is not accepted here; continuing a file goes through Resume.
  if (fOption == "RECREATE" || fOption == "NEW" || fOption == "CREATE") {
    create();
  } else if (fOption == "READ") {
    open();
  } else {
    throw rootio::RootIOError(fPath + ": unsupported open option '" + fOption + "' (use READ or RECREATE)");
  }
  // Comes last, so a constructor that throws never leaves the current directory pointing at a file
  // that does not exist.
  cd();
}

// Continues a file from a saved state without reading its header or key list: both come from the
// state. New records start at state.end and overwrite whatever lies beyond it.
TFile::TFile(std::string const& path, rootio::OpenFileState const& state, ResumeTag)
    : TDirectory(state.name.c_str(), state.title.c_str(), this, nullptr),
      fPath(path),
      fOption("UPDATE"),
      fReproducible(reproducibleFromEnvironment()),
      fCompress(state.compress),
      fVersion(state.version),
      fBEGIN(state.begin),
      fEND(state.end),
      fBigThreshold(rootio::startBigFile()),
      fUUID(state.uuid) {
  // "r+b" keeps the existing contents, where the "w+b" used by create() would empty the file.
  fStream = std::fopen(fPath.c_str(), "r+b");
  if (!fStream) throw rootio::RootIOError(fPath + ": cannot open file: " + std::strerror(errno));
  fWritable = true;
  fNbytesName = state.nbytesName;
  fSeekDir = fBEGIN;
  fDatimeC = fDatimeM = state.datimeC;
  for (rootio::KeyHeader const& key : state.keys) {
    TClass const* cl = TClass::GetClass(key.className);
    if (!cl) throw rootio::RootIOError(fPath + ": key '" + key.name + "' has the unknown class " + key.className);
    // Close writes a complete new StreamerInfo record, so the classes of the records already in
    // the file must be collected again.
    AddClassToStreamerInfo(cl);
    addKey(key, false);
  }
  cd();
}

std::unique_ptr<TFile> TFile::Resume(std::string const& path, rootio::OpenFileState const& state) {
  std::error_code ec;
  auto const size = static_cast<Long64_t>(std::filesystem::file_size(path, ec));
  // A file longer than state.end is fine, as the surplus gets overwritten; a shorter one has lost
  // records the state refers to.
  if (ec || size < state.end)
    throw rootio::RootIOError(path + ": holds " + (ec ? std::string("no") : std::to_string(size)) + " bytes where " +
                              std::to_string(state.end) + " are to be kept");
  return std::unique_ptr<TFile>(new TFile(path, state, ResumeTag{}));
}

// The bytes go to path while the records carry name, so the two may differ, for instance when a
// file is written under a temporary path.
TFile::TFile(std::string const& path, std::string const& name, Int_t compress, CreateTag)
    : TDirectory(name.c_str(), "", this, nullptr),
      fPath(path),
      fOption("RECREATE"),
      fReproducible(reproducibleFromEnvironment()),
      fCompress(compress),
      fBigThreshold(rootio::startBigFile()) {
  create();
  cd();
}

std::unique_ptr<TFile> TFile::CreateAs(std::string const& path, std::string const& name, Int_t compress) {
  return std::unique_ptr<TFile>(new TFile(path, name, compress, CreateTag{}));
}

// Collects what Resume needs to carry on. fEND moves only when a record is appended, so records
// still queued for compression are not part of the state.
rootio::OpenFileState TFile::GetOpenState() const {
  if (!IsWritable()) throw rootio::RootIOError(fPath + ": not open for writing");
  rootio::OpenFileState state;
  state.name = fName;
  state.title = fTitle;
  state.end = fEND;
  state.begin = static_cast<Int_t>(fBEGIN);
  state.nbytesName = fNbytesName;
  state.compress = fCompress;
  state.version = fVersion;
  state.datimeC = fDatimeC;
  state.uuid = fUUID;
  for (TObject* key : *fKeys) state.keys.push_back(static_cast<TKey const*>(key)->GetHeader());
  return state;
}

void TFile::Flush() {
  // Does nothing after a write error; HasWriteError and later writes report it.
  if (!fStream || !fWritable || fWriteError) return;
  WriteSubmittedRecords();
  FlushWritten();
}

// Pushes out only what has been handed to the stream. Flush also drains the compression queue
// first.
void TFile::FlushWritten() {
  if (!fStream || !fWritable || fWriteError) return;
  if (std::fflush(fStream) != 0) writeFailed("write error");
}

TFile* TFile::Open(char const* name, Option_t* option, char const* ftitle, Int_t compress) {
  return new TFile(name, option, ftitle, compress);
}

TFile::~TFile() {
  // Closing happens here because it needs members that are gone by the time ~TDirectory runs. A
  // destructor must not throw, so the error is only printed; callers who need to know call Close
  // themselves.
  try {
    Close();
  } catch (std::exception const& e) {
    std::cerr << "Error closing " << fPath << ": " << e.what() << "\n";
  }
}

TClass* TFile::Class() {
  static TClass* const cl = rootio::classForType(typeid(TFile));
  return cl;
}
TClass* TFile::IsA() const { return Class(); }

void TFile::create() {
  // Checked before fopen, whose "w+b" mode would already have emptied the file. The "+" also lets
  // records be read back while writing.
  if ((fOption == "NEW" || fOption == "CREATE") && std::filesystem::exists(fPath))
    throw rootio::RootIOError(fPath + ": file already exists (option " + fOption + ")");
  fStream = std::fopen(fPath.c_str(), "w+b");
  if (!fStream) throw rootio::RootIOError(fPath + ": cannot create file: " + std::strerror(errno));
  fWritable = true;
  try {
    writeFirstRecords();
  } catch (...) {
    // No object to close it: a file that could not even start goes.
    std::fclose(fStream);
    fStream = nullptr;
    std::error_code ec;
    // Only a regular file is removed, so a path such as /dev/null survives a failed start.
    if (std::filesystem::is_regular_file(fPath, ec)) std::filesystem::remove(fPath, ec);
    throw;
  }
}

// The header and the top directory record.
void TFile::writeFirstRecords() {
  // Together with the constant Datime, the fixed UUID removes what would differ from run to run.
  fUUID = fReproducible ? vorn::Uuid{} : vorn::randomUuid();
  fDatimeC = fDatimeM = Datime();
  std::vector<char> header = encodeHeader();
  // The header goes to byte 0 with its closing fields still unset; appending it moves fEND to
  // where the top directory record starts.
  fEND = 0;
  AppendBytes(header);

  // The top directory record: key header, the file's name and title, the directory block.
  rootio::RecordSpec desc;
  desc.className = "TFile";
  desc.name = fName;
  desc.title = fTitle;
  desc.bigKey = false;
  // The payload is name, title and the 60-byte block. If the two strings take 20 bytes and the key
  // 50, objlen is 80 and fNbytesName is 70, the block's offset in the record.
  const Int_t named = TBuffer::TStringSize(fName) + TBuffer::TStringSize(fTitle);
  rootio::KeyHeader key = NewKey(desc, named + 60);
  key.datime = fDatimeC;
  key.seekPdir = 0;  // it has no parent
  fNbytesName = key.keylen + named;
  fSeekDir = key.seekKey;
  TBuffer b(TBuffer::kWrite);
  b.WriteTString(fName);
  b.WriteTString(fTitle);
  fillDirectoryBlock(b);
  AppendRecord(key, {}, {b.Buffer(), static_cast<std::size_t>(b.Length())});
  // The stream buffers small writes, so without this a full disk would show up only much later.
  if (std::fflush(fStream) != 0) writeFailed("write error");
}

void TFile::open() {
  fStream = std::fopen(fPath.c_str(), "rb");
  if (!fStream) throw rootio::RootIOError(fPath + ": cannot open file: " + std::strerror(errno));
  try {
    std::error_code ec;
    // Measured once; ReadAt and readStored check every position in a read-only file against it.
    fFileSize = static_cast<Long64_t>(std::filesystem::file_size(fPath, ec));
    if (ec) throw rootio::RootIOError(fPath + ": cannot determine the file size");
    // Must run before readStreamerInfo, which needs the fSeekInfo and fNbytesInfo it sets.
    readHeader();
    readStreamerInfo();
  } catch (...) {
    // open() is called from the constructor, so when it throws no destructor runs and the stream
    // has to be closed here.
    std::fclose(fStream);
    fStream = nullptr;
    throw;
  }
}

// Safe to call again: the stream is null after the first call, so the destructor does nothing
// after an explicit Close. Read-only files skip the writing steps and only release their objects
// and the stream.
void TFile::Close(Option_t*) {
  if (!fStream) return;
  // Closed afterwards whatever happens: a close that failed is not retried.
  std::exception_ptr failure;
  if (fWritable && !HasWriteError()) {
    try {
      // Records still compressing report to their trees, which closing deletes.
      WriteSubmittedRecords();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  dropCompressor();
  closeChildren();
  // Each step needs what the one before wrote: closing the trees writes
  // their headers, the last objects; the StreamerInfo then knows every class
  // used; the key lists can then name every record; the free segments start
  // after the last of them; and the header, rewritten last, points at the
  // StreamerInfo, the free segments and the end. A file stopped before the
  // header is rewritten still reads as not closed.
  if (fWritable && !fWriteError) {
    try {
      writeStreamerInfo();
      writeKeysList();
      writeFreeSegments();
      writeHeader();
      if (std::fflush(fStream) != 0) writeFailed("write error while closing");
      // Runs while the stream is still open, because it compares the open file with the one now at
      // the path.
      checkStillInPlace();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Releases the stream before any error is rethrown, so a failed close does not leave it open.
  bool const closed = releaseStream();
  int const closeErrno = errno;
  if (failure) std::rethrow_exception(failure);
  // fclose flushes too, so its failure can mean lost data. It matters only for written files, and
  // only when no earlier error was there to report.
  if (fWritable && !fWriteError && !closed) {
    errno = closeErrno;
    writeFailed("cannot close");
  }
}

// Ends without writing StreamerInfo, key lists, free segments or the final header. A newly created
// file keeps its first header, which readHeader reports as not closed.
void TFile::Abandon() {
  if (!fStream) return;
  dropCompressor();
  closeChildren();
  releaseStream();
}

// A failure inside the compressor counts at once, before dropCompressor copies it into
// fWriteError.
Bool_t TFile::HasWriteError() const { return fWriteError || (fCompressor && fCompressor->failed()); }

// Records not written by now never will be: a failure keeps the file failed.
void TFile::dropCompressor() {
  if (!fCompressor) return;
  fWriteError = HasWriteError();
  // Saved before the compressor goes, so GetCompressionQueueStats still answers after the close.
  fCompressionStats = fCompressor->stats();
  fCompressor.reset();
}

bool TFile::releaseStream() {
  bool const closed = std::fclose(fStream) == 0;
  // Cleared even when fclose failed, since the stream may not be used again either way.
  fStream = nullptr;
  TDirectory*& current = CurrentDirectory();
  if (current == this) current = nullptr;
  return closed;
}

// Always throws. errno is copied first because building the message could change it, and
// fWriteError makes each later WriteAt refuse.
void TFile::writeFailed(std::string const& what) {
  int const error = errno;
  fWriteError = true;
  throw rootio::RootIOError(fPath + ": " + what + ": " + std::strerror(error));
}

// Writes into a file whose name was removed (with its folder, say) succeed
// and are lost at close: an error, rather than a job that seems to succeed.
void TFile::checkStillInPlace() {
  struct stat open {};
  struct stat named {};
  // fstat looks at the file behind the open stream, stat at whatever the path names now; the same
  // inode on the same device means they are one file.
  if (fstat(fileno(fStream), &open) != 0) writeFailed("cannot check the file");
  if (stat(fPath.c_str(), &named) != 0) writeFailed("the file was removed while it was written");
  if (open.st_ino != named.st_ino || open.st_dev != named.st_dev) {
    // No call has failed at this point, so errno is set by hand to give writeFailed a fitting
    // text.
    errno = EEXIST;
    writeFailed("another file took its name while it was written");
  }
}

Int_t TFile::Write(char const* name, Int_t option, Int_t bufsize) const {
  return TDirectory::Write(name, option, bufsize);
}

// --- compression -------------------------------------------------------------------

void TFile::SetCompressionAlgorithm(Int_t algorithm) {
  // Settings are algorithm * 100 + level: with 505, algorithm 2 gives 205 and keeps level 5. An
  // algorithm out of range becomes 0.
  if (algorithm < 0 || algorithm >= ROOT::RCompressionSetting::EAlgorithm::kUndefined) algorithm = 0;
  fCompress = algorithm * 100 + fCompress % 100;
}

void TFile::SetCompressionLevel(Int_t level) {
  // The clamp keeps the level within two digits, so it cannot spill into the algorithm: 505 with
  // level 9 gives 509, with level 150 it gives 599.
  level = std::clamp(level, 0, 99);
  fCompress = (fCompress / 100) * 100 + level;
}

void TFile::SetCompressionSettings(Int_t settings) { fCompress = settings < 0 ? 0 : settings; }

// --- raw I/O -------------------------------------------------------------------------

UInt_t TFile::Datime() const {
  if (fReproducible) return 1;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // Packs local time into 32 bits: years since 1995, then 4 bits for the month, 5 for the day, 5
  // for the hour and 6 each for minutes and seconds. 2024 is stored as 29.
  return static_cast<UInt_t>((t.tm_year + 1900 - 1995) << 26 | (t.tm_mon + 1) << 22 | t.tm_mday << 17 |
                             t.tm_hour << 12 | t.tm_min << 6 | t.tm_sec);
}

Long64_t TFile::AppendBytes(std::span<char const> bytes) {
  Long64_t at = fEND;
  WriteAt(at, bytes);
  // Moved only after WriteAt succeeded, so fEND never counts bytes that failed to be written.
  fEND = at + static_cast<Long64_t>(bytes.size());
  return at;
}

// Writes at any position without moving fEND, which is how headers and directory blocks are
// rewritten in place.
void TFile::WriteAt(Long64_t offset, std::span<char const> bytes) {
  if (!fStream || !fWritable) throw rootio::RootIOError(fPath + ": file not open for writing");
  if (fWriteError) throw rootio::RootIOError(fPath + ": not written after an earlier write error");
  // Appending record after record needs no seek (which would flush the stream's buffer).
  bool const seek = offset != fStreamPosition;
  // Marked unknown during the write, so a failure part way leaves no wrong position behind; the
  // true one is set only on success.
  fStreamPosition = -1;
  if ((seek && fseeko(fStream, static_cast<off_t>(offset), SEEK_SET) != 0) ||
      std::fwrite(bytes.data(), 1, bytes.size(), fStream) != bytes.size())
    writeFailed("write error at byte " + std::to_string(offset));
  fStreamPosition = offset + static_cast<Long64_t>(bytes.size());
}

void TFile::ReadAt(Long64_t offset, std::span<char> bytes) const {
  if (!fStream) throw rootio::RootIOError(fPath + ": file is closed");
  // A file being written is bounded by what has been appended so far, as fFileSize is measured
  // only in open().
  Long64_t size = fWritable ? fEND : fFileSize;
  // Compares with size - offset rather than adding offset and length, so a huge offset from a
  // damaged file cannot overflow the sum.
  if (offset < 0 || offset > size || static_cast<Long64_t>(bytes.size()) > size - offset)
    throw rootio::RootIOError(fPath + ": read of " + std::to_string(bytes.size()) + " bytes at " +
                              std::to_string(offset) + " lies outside the file (" + std::to_string(size) +
                              " bytes; truncated?)");
  // Reading after writing needs a seek in between; so does writing after reading.
  fStreamPosition = -1;
  if (fseeko(fStream, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), fStream) != bytes.size())
    throw rootio::RootIOError(fPath + ": read error at byte " + std::to_string(offset));
}

// --- records -----------------------------------------------------------------------------

rootio::KeyHeader TFile::readStored(Long64_t seek, Int_t nbytes, std::vector<char>& buffer) {
  Long64_t size = fWritable ? fEND : fFileSize;
  if (seek < 0 || seek > size - static_cast<Long64_t>(kHeaderPrefix))
    throw rootio::RootIOError("lies outside the file (" + std::to_string(size) + " bytes)");
  std::array<char, kHeaderPrefix> prefix{};
  // The record's size is its first field, so a short read comes first and the checks below run
  // before the buffer grows to a size taken from the file.
  ReadAt(seek, prefix);
  Int_t total = 0;
  {
    TBuffer p(TBuffer::kRead, prefix.data(), prefix.size());
    p.ReadInt(total);
  }
  if (total <= 0) throw rootio::RootIOError("holds no record (size " + std::to_string(total) + ")");
  // An nbytes of 0 or less means the caller does not know the size, so only the bounds are
  // checked.
  if (nbytes > 0 && total != nbytes)
    throw rootio::RootIOError("has " + std::to_string(total) + " bytes where " + std::to_string(nbytes) +
                              " were expected");
  if (total > size - seek) throw rootio::RootIOError("runs past the end of the file (truncated?)");
  const std::span<char> raw = scratchOf(buffer, static_cast<std::size_t>(total));
  ReadAt(seek, raw);
  TBuffer b(TBuffer::kRead, raw.data(), raw.size());
  rootio::KeyHeader key = rootio::KeyHeader::read(b, size);
  // Each key stores its own position; a mismatch means seek does not point at the start of a
  // record.
  if (key.seekKey != seek) throw rootio::RootIOError("claims to be at byte " + std::to_string(key.seekKey));
  return key;
}

rootio::RawRecord TFile::ReadRecord(Long64_t seek, Int_t nbytes) {
  return rootio::withErrorContext(fPath + ": record at byte " + std::to_string(seek), [&] {
    std::vector<char>& raw = readScratch();
    rootio::RawRecord record;
    record.key = readStored(seek, nbytes, raw);
    const auto keylen = static_cast<std::ptrdiff_t>(record.key.keylen);
    // With nbytes 200, keylen 60 and objlen 500, stored covers 140 bytes and record.bytes ends up
    // holding 560.
    std::span<const char> stored(raw.data() + keylen, static_cast<std::size_t>(record.key.nbytes - keylen));
    // The key header stays in front of the unpacked payload, since offsets in a record count from
    // its start; readers therefore begin with SetBufferOffset(keylen).
    record.bytes.assign(raw.begin(), raw.begin() + keylen);
    rootio::decompressAppend(stored, static_cast<std::size_t>(record.key.objlen), record.bytes);
    return record;
  });
}

// Leaves the payload as stored, without unpacking it. The buffer may be longer than the record, so
// use the returned key's nbytes as its length.
rootio::KeyHeader TFile::ReadStoredRecord(Long64_t seek, Int_t nbytes, std::vector<char>& buffer) {
  return rootio::withErrorContext(fPath + ": record at byte " + std::to_string(seek),
                                  [&] { return readStored(seek, nbytes, buffer); });
}

// Prepares a key for a record starting at the present fEND but writes nothing. nbytes stays open
// until AppendRecord knows the stored size.
rootio::KeyHeader TFile::NewKey(rootio::RecordSpec const& desc, Int_t objlen) const {
  rootio::KeyHeader key;
  key.className = desc.className;
  key.name = desc.name;
  key.title = desc.title;
  key.cycle = desc.cycle;
  // Even with bigKey false, a record beyond the threshold gets the long form, as its position
  // might not fit in 32 bits. The version must be set before isBig() is used for the key length.
  bool const big = desc.bigKey || fEND > fBigThreshold;
  key.version = rootio::versions::kTKey + (big ? rootio::versions::kBigFileOffset : 0);
  key.keylen = static_cast<Short_t>(rootio::KeyHeader::lengthFor(key.className, key.name, key.title, key.isBig()) +
                                    static_cast<Int_t>(desc.keyExtra.size()));
  key.objlen = objlen;
  key.datime = Datime();
  key.seekKey = fEND;
  // Without a directory the record counts as belonging to the top directory, which sits at fBEGIN.
  key.seekPdir = desc.directory ? desc.directory->GetSeekDir() : fBEGIN;
  return key;
}

// Expects a key from NewKey with fEND unmoved since, because key.seekKey is already fixed. It sets
// nbytes in the caller's key, which mkdir and writeFreeSegments then use.
void TFile::AppendRecord(rootio::KeyHeader& key, std::span<char const> keyExtra, std::span<char const> stored) {
  key.nbytes = key.keylen + static_cast<Int_t>(stored.size());
  TBuffer head(TBuffer::kWrite);
  key.write(head);
  head.WriteBytes(keyExtra.data(), keyExtra.size());
  AppendBytes({head.Buffer(), static_cast<std::size_t>(head.Length())});
  AppendBytes(stored);
}

rootio::RecordLocation TFile::appendRecord(rootio::RecordSpec const& desc, std::span<char const> stored, Int_t objlen) {
  rootio::KeyHeader key = NewKey(desc, objlen);
  AppendRecord(key, desc.keyExtra, stored);
  return {key.seekKey, key.nbytes, key.objlen, key.keylen};
}

rootio::KeyHeader TFile::writeCompressed(rootio::RecordSpec const& desc) {
  // Queued records go first, which keeps records in the order they were handed in and settles fEND
  // before NewKey.
  WriteSubmittedRecords();
  std::vector<char>& out = writeScratch();
  out.clear();
  bool compressed = false;
  try {
    compressed = rootio::compressInto(fCompress, desc.payload, out, desc.minimumCompressSize);
  } catch (...) {
    fWriteError = true;  // the record cannot be written
    throw;
  }
  rootio::KeyHeader key = NewKey(desc, static_cast<Int_t>(desc.payload.size()));
  // When compressInto reports false, the payload is stored as it is. objlen always holds the
  // uncompressed size.
  AppendRecord(key, desc.keyExtra, compressed ? std::span<char const>(out) : desc.payload);
  return key;
}

rootio::RecordLocation TFile::WriteRecord(rootio::RecordSpec const& desc) {
  const rootio::KeyHeader key = writeCompressed(desc);
  return {key.seekKey, key.nbytes, key.objlen, key.keylen};
}

rootio::RecordLocation TFile::WriteStoredRecord(rootio::RecordSpec const& desc, Int_t objlen) {
  WriteSubmittedRecords();
  // The form is checked before anything is appended, so a bad payload throws while the file is
  // still unchanged and usable.
  rootio::withErrorContext(fPath + ": record '" + desc.name + "'",
                           [&] { rootio::checkStoredForm(desc.payload, static_cast<std::size_t>(objlen)); });
  return appendRecord(desc, desc.payload, objlen);
}

rootio::RecordBuffer TFile::SubmitRecord(rootio::RecordSpec const& desc, rootio::RecordBuffer payload,
                                         std::string context,
                                         std::function<void(rootio::RecordLocation const&)> written) {
  if (!fCompressor)
    if (auto pool = rootio::implicitTaskPool())
      fCompressor = std::make_unique<rootio::RecordCompressor>(
          std::move(pool), [this](rootio::RecordSpec const& d, std::span<char const> stored, Int_t objlen) {
            // The key is made here, when the record is written, so its position follows the actual
            // order of appending and not the time of submission.
            return appendRecord(d, stored, objlen);
          });
  if (fCompressor)
    return fCompressor->submit(desc, fCompress, std::move(payload), std::move(context), std::move(written));
  rootio::withErrorContext(context, [&] { written(WriteRecord(desc)); });
  return payload;
}

void TFile::AfterSubmittedRecords(std::function<void()> action) {
  if (fCompressor) {
    fCompressor->after(std::move(action));
  } else {
    // With no compressor nothing can be pending, so the action runs at once.
    action();
  }
}

void TFile::WriteSubmittedRecords() {
  if (fCompressor) fCompressor->writeAll();
}

void TFile::WriteSubmittedRecordsUntil(std::function<bool()> const& done) {
  if (fCompressor) fCompressor->writeUntil(done);
}

rootio::CompressionQueueStats TFile::GetCompressionQueueStats() const {
  return fCompressor ? fCompressor->stats() : fCompressionStats;
}

// Streams one object and appends its record. The directory's key list is not touched;
// WriteObjectAny adds the key returned here.
rootio::KeyHeader TFile::WriteObjectRecord(void const* obj, TClass const* cl, std::string const& name,
                                           std::string const& title, TDirectory const* dir, Short_t cycle) {
  if (!fWritable) throw rootio::RootIOError(fPath + ": cannot write '" + name + "': file not open for writing");
  rootio::RecordSpec desc;
  desc.className = cl->GetName();
  desc.name = name;
  desc.title = title;
  desc.cycle = cycle;
  desc.directory = dir;
  desc.minimumCompressSize = rootio::kMinKeyCompressSize;
  desc.bigKey = false;
  return writeObject(desc, [&](TBuffer& b) {
    b.SetContext(fPath + ": writing '" + name + "' (class " + desc.className + ")");
    cl->Streamer(const_cast<void*>(obj), b);
    // Collected while streaming, because only the buffer knows which further classes the object
    // pulled in; Close writes their StreamerInfo.
    for (const TClass* used : b.UsedClasses()) AddClassToStreamerInfo(used);
    AddClassToStreamerInfo(cl);
  });
}

// Objects are streamed behind room for their key: references inside an
// object count from the start of its record.
rootio::KeyHeader TFile::writeObject(rootio::RecordSpec& desc, std::function<void(TBuffer&)> const& stream) {
  WriteSubmittedRecords();
  // A trial key, used only for its length; writeCompressed makes the real one. The queue is
  // drained first because fEND decides between short and long keys, and both must come out equally
  // long.
  auto const keylen = static_cast<std::size_t>(NewKey(desc, 0).keylen);
  TBuffer b(TBuffer::kWrite);
  b.Reserve(keylen);
  stream(b);
  // Points into the local buffer, so desc.payload is valid only until this function returns. With
  // a 60-byte key the object starts at byte 60, and a reference to offset 75 means its byte 15.
  desc.payload = {b.Buffer() + keylen, static_cast<std::size_t>(b.Length()) - keylen};
  return writeCompressed(desc);
}

// --- StreamerInfo ---------------------------------------------------------------------------

void TFile::AddClassToStreamerInfo(TClass const* cl) {
  if (!cl || fClassSet.count(cl)) return;
  // Inserted before the recursion, so classes that depend on each other do not loop forever. The
  // class is listed only after its dependencies.
  fClassSet.insert(cl);
  for (TClass const* dep : cl->GetDependencies()) AddClassToStreamerInfo(dep);
  fClassesWritten.push_back(cl);
}

void TFile::writeStreamerInfo() {
  TList infos;
  infos.SetOwner();
  // Runs from Close after the objects are closed, since writing those can still add classes.
  for (TClass const* cl : fClassesWritten)
    if (cl->HasStreamerInfo()) infos.Add(cl->MakeStreamerInfo().release());
  rootio::RecordSpec desc;
  desc.className = "TList";
  desc.name = "StreamerInfo";
  desc.title = "Doubly linked list";
  desc.minimumCompressSize = rootio::kMinKeyCompressSize;
  desc.bigKey = false;
  const rootio::KeyHeader key = writeObject(desc, [&](TBuffer& b) { infos.Streamer(b); });
  fSeekInfo = key.seekKey;
  fNbytesInfo = key.nbytes;
}

void TFile::readStreamerInfo() {
  // No StreamerInfo record is not an error; the list then stays null.
  if (fSeekInfo <= fBEGIN || fNbytesInfo <= 0) return;
  rootio::withErrorContext(fPath + ": StreamerInfo record", [&] {
    rootio::RawRecord record = ReadRecord(fSeekInfo, fNbytesInfo);
    TBuffer b(TBuffer::kRead, std::move(record.bytes));
    b.SetBufferOffset(record.key.keylen);
    TList read;
    read.Streamer(b);
    // Back references must not be owned twice.
    auto list = std::make_unique<TList>();
    list->SetOwner();
    for (TObject* o : read) {
      if (list->Contains(o)) continue;
      list->Add(o);
      if (auto* nested = dynamic_cast<TCollection*>(o)) nested->SetOwner();  // schema rules (TObjStrings)
    }
    // This list never owned the objects, so clearing it only drops its pointers and leaves them to
    // list.
    read.Clear();
    for (TObject* o : *list) {
      auto* info = dynamic_cast<TStreamerInfo*>(o);
      // A class the program already knows keeps its own definition; only unknown ones are built
      // from the file's description.
      if (!info || TClass::GetClass(info->GetName())) continue;
      auto cl = std::make_unique<TClass>(info->GetName(), static_cast<Version_t>(info->GetClassVersion()));
      cl->SetFromFile(kTRUE);
      cl->SetCheckSum(info->GetCheckSum());
      cl->SetElements(info->GetElementSpecs());
      rootio::registerClass(std::move(cl));
    }
    fStreamerInfoList = std::move(list);
  });
}

TList* TFile::GetStreamerInfoList() { return fStreamerInfoList.get(); }

// --- free segments and header -------------------------------------------------------------

void TFile::writeFreeSegments() {
  rootio::RecordSpec desc;
  desc.className = "TFile";
  desc.name = fName;
  desc.title = fTitle;
  desc.bigKey = false;
  // One free segment: everything after this record.
  const Long64_t last = std::max<Long64_t>(rootio::kStartBigFile, 2 * (fEND + 100));
  bool const bigEntry = last > fBigThreshold;
  // The entry is a 2-byte version and two positions: 2 + 8 + 8 = 18 or 2 + 4 + 4 = 10.
  rootio::KeyHeader key = NewKey(desc, bigEntry ? 18 : 10);
  // NewKey has not moved fEND, so with fEND 5000, a 60-byte key and 10 bytes of payload the free
  // space starts at 5070, exactly where fEND stands after the append.
  const Long64_t first = fEND + key.keylen + key.objlen;
  TBuffer b(TBuffer::kWrite);
  b.WriteShort(rootio::versions::kFreeSegments + (bigEntry ? rootio::versions::kBigFileOffset : 0));
  if (bigEntry) {
    b.WriteLong64(first);
    b.WriteLong64(last);
  } else {
    b.WriteInt(static_cast<Int_t>(first));
    b.WriteInt(static_cast<Int_t>(last));
  }
  AppendRecord(key, {}, {b.Buffer(), static_cast<std::size_t>(b.Length())});
  fSeekFree = key.seekKey;
  fNbytesFree = key.nbytes;
  fNfree = 1;
}

std::vector<char> TFile::encodeHeader() const {
  rootio::FileHeader h;
  // Large headers use 8-byte positions, which units repeats for the reader.
  h.large = fEND > fBigThreshold;
  h.version = fVersion;
  h.begin = fBEGIN;
  h.end = fEND;
  h.seekFree = fSeekFree;
  h.nbytesFree = fNbytesFree;
  h.nfree = fNfree;
  h.nbytesName = fNbytesName;
  h.units = h.large ? 8 : 4;
  h.compress = fCompress;
  h.seekInfo = fSeekInfo;
  h.nbytesInfo = fNbytesInfo;
  h.uuid = fUUID;
  return h.encode();
}

// Goes through WriteAt, not AppendBytes, so fEND stays at the end of the records.
void TFile::writeHeader() { WriteAt(0, encodeHeader()); }

void TFile::readHeader() {
  if (fFileSize < 64) throw rootio::RootIOError(fPath + ": too short to be a ROOT file");
  std::vector<char> head(static_cast<std::size_t>(std::min<Long64_t>(fFileSize, 100)));
  ReadAt(0, head);
  const rootio::FileHeader h = rootio::FileHeader::decode(head, fPath);
  fVersion = h.version;
  fBEGIN = h.begin;
  fEND = h.end;
  fSeekFree = h.seekFree;
  fNbytesFree = h.nbytesFree;
  fNfree = h.nfree;
  fNbytesName = h.nbytesName;
  fCompress = h.compress;
  fSeekInfo = h.seekInfo;
  fNbytesInfo = h.nbytesInfo;
  const Int_t units = h.units;
  // The header as created: the writer fills in these fields when it closes.
  if (fNbytesName == 0 && fSeekInfo == 0 && fSeekFree == 0)
    throw rootio::UnclosedFileError(fPath + ": the file was not closed (its writer was stopped, or still runs)");
  if (units != 4 && units != 8)
    throw rootio::RootIOError(fPath + ": corrupt header (units " + std::to_string(units) + ")");
  if (fBEGIN < 60 || fBEGIN >= fFileSize)
    throw rootio::RootIOError(fPath + ": corrupt header (first record at " + std::to_string(fBEGIN) + ")");
  // Only a file shorter than its header says is refused; extra bytes after fEND are tolerated.
  if (fEND > fFileSize)
    throw rootio::RootIOError(fPath + ": truncated file (header says " + std::to_string(fEND) + " bytes, found " +
                              std::to_string(fFileSize) + ")");
  if (fNbytesName < 10 || fNbytesName > 10000)
    throw rootio::RootIOError(fPath + ": corrupt header (top directory name size " + std::to_string(fNbytesName) + ")");

  // The top directory: key header, name and title, then the directory block.
  rootio::RawRecord top = ReadRecord(fBEGIN);
  if (fNbytesName >= static_cast<Int_t>(top.bytes.size()))
    throw rootio::RootIOError(fPath + ": top directory record is shorter than its name part");
  TBuffer d(TBuffer::kRead, std::move(top.bytes));
  d.SetContext(fPath + ": top directory");
  d.SetBufferOffset(top.key.keylen);
  std::string name, title;
  // Read only to get past it to the title; fName stays the path the file was opened with.
  d.ReadTString(name);
  d.ReadTString(title);
  fTitle = title;
  d.SetBufferOffset(fNbytesName);
  // readDirectoryBlock overwrites fNbytesName with the block's copy, so the header's value,
  // checked above, is kept and put back.
  Int_t nbytesName = fNbytesName;
  readDirectoryBlock(d);
  fNbytesName = nbytesName;
  fSeekDir = fBEGIN;
  // Needs the fSeekKeys that the directory block has just supplied.
  rootio::withErrorContext(fPath + ": top directory keys", [&] { readKeys(); });
}
