#pragma once
// TFile: a ROOT file, opened for writing ("RECREATE", "NEW", "CREATE") or
// reading ("READ"). The file is its own top directory.
//
// Writing appends records (keys, baskets) at the end of the file; Close (or
// the destructor) writes the StreamerInfo record (every class written, with
// its bases and member classes), each directory's key list, the free-segment
// record and the final header. Files growing past 2 GB switch to 64-bit seeks.
// A failed write (full disk, I/O error, the file removed meanwhile) throws
// rootio::RootIOError with the file name and the system's reason; the file
// then takes no more writes, and closing it only releases it. A basket that
// cannot be compressed (here or on another thread, TROOT.h) fails the file alike.
//
// Reproducible mode, for byte-identical output of identical jobs: set the
// environment variable PELLIX_REPRODUCIBLE=1, or append "?reproducible" to
// the file name. It writes a zero UUID and fixed time stamps.

#include "rootio/interface/Compression.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TKey.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TStreamerInfo;

namespace rootio {
// Default threshold of the large-file layout (ROOT's kStartBigFile).
constexpr Long64_t kStartBigFile = 2000000000;
// Changes the threshold for files opened afterwards (tests only: lets small
// files take the large-file layout).
void setStartBigFile(Long64_t bytes);
Long64_t startBigFile();
// ROOT version written in file headers (6.30/02).
constexpr Int_t kFileVersion = 63002;

class RecordCompressor;

// How a file's records went through parallel compression (TROOT.h).
struct CompressionQueueStats {
  unsigned threads = 0;         // 0: compressed by the thread that wrote them
  std::size_t cap = 0;          // records allowed to wait for compression
  std::size_t mostWaiting = 0;  // most records waiting at once
  std::uint64_t records = 0;    // records compressed in parallel
  std::uint64_t waits = 0;      // times the writing thread waited for room
};
}  // namespace rootio

namespace rootio {
// What the writer of an open file keeps in memory and a finished file needs
// besides its records: enough to finish a copy of its first `end` bytes
// after the writer died (crash recovery, RecoveryJournal.h). Only the top
// directory's keys are kept: sub-directories are not recovered.
struct OpenFileState {
  std::string name;
  std::string title;
  Long64_t end = 0;
  Int_t begin = 0;
  Int_t nbytesName = 0;
  Int_t compress = 0;
  Int_t version = 0;
  UInt_t datimeC = 0;
  std::array<unsigned char, 16> uuid{};
  std::vector<KeyHeader> keys;
};
}  // namespace rootio

class TFile : public TDirectory {
public:
  // Opens `name`. Throws rootio::RootIOError when the file cannot be created
  // or opened, or is not a readable ROOT file.
  TFile(char const* name, Option_t* option = "READ", char const* ftitle = "",
        Int_t compress = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);
  ~TFile() override;

  // Opens the file at `path`, whose first state.end bytes are those of the
  // file `state` describes, to finish it: what is written next goes after
  // them and Close completes the file.
  static std::unique_ptr<TFile> Resume(std::string const& path, rootio::OpenFileState const& state);

  // Creates the file at `path` for writing (as "RECREATE") under the name
  // `name`: a file written under a temporary name calls itself by its final
  // one, so that it is the file written under that name directly.
  static std::unique_ptr<TFile> CreateAs(std::string const& path, std::string const& name, Int_t compress);

  // Same as the constructor (throws rather than returning null).
  static TFile* Open(char const* name, Option_t* option = "READ", char const* ftitle = "",
                     Int_t compress = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);

  static TClass* Class();
  TClass* IsA() const override;

  void Close(Option_t* option = "") override;
  // Lets the file go without completing it: what was written stays as a
  // writer killed now would leave it (see RecoveryJournal.h).
  void Abandon();
  Int_t Write(char const* name = nullptr, Int_t option = 0, Int_t bufsize = 0) const override;
  Bool_t IsOpen() const { return fStream != nullptr; }
  Bool_t IsWritable() const { return fWritable && IsOpen(); }
  // A write failed (disk full, I/O error...), or a record could not be
  // compressed: nothing more is written, and Close only closes the file.
  Bool_t HasWriteError() const;
  // Writes the records still being compressed, then hands what is buffered
  // to the system: it then survives this process.
  void Flush();
  // Hands the records written so far to the system, leaving those still
  // being compressed where they are.
  void FlushWritten();
  // For a file open for writing (see rootio::OpenFileState).
  rootio::OpenFileState GetOpenState() const;
  char const* GetOption() const { return fOption.c_str(); }
  std::string const& GetPath() const { return fPath; }

  // Compression of the records written from now on (algorithm * 100 + level).
  void SetCompressionAlgorithm(Int_t algorithm = ROOT::RCompressionSetting::EAlgorithm::kUseGlobal);
  void SetCompressionLevel(Int_t level = ROOT::RCompressionSetting::ELevel::kUseMin);
  void SetCompressionSettings(Int_t settings = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);
  Int_t GetCompressionSettings() const { return fCompress; }
  Int_t GetCompressionAlgorithm() const { return fCompress / 100; }
  Int_t GetCompressionLevel() const { return fCompress % 100; }

  Long64_t GetEND() const { return fEND; }
  Long64_t GetSize() const { return fEND; }
  Int_t GetVersion() const { return fVersion; }
  Long64_t GetSeekInfo() const { return fSeekInfo; }
  Bool_t IsReproducible() const { return fReproducible; }

  // The StreamerInfo record read from the file (owned by the file), or null.
  TList* GetStreamerInfoList();
  // Adds a class (and what it depends on) to the StreamerInfo record.
  void AddClassToStreamerInfo(TClass const* cl);

  // --- record-level access (trees) ----------------------------------------
  // Appends a record with the given header strings, extra header bytes and
  // payload (compressed with the file's setting when it shrinks), after the
  // records submitted before it.
  rootio::RecordLocation WriteRecord(rootio::RecordSpec const& desc);
  // Appends a record whose payload is already in its stored form, compressed
  // or raw, expanding to `objlen` bytes (a record copied from another file).
  rootio::RecordLocation WriteStoredRecord(rootio::RecordSpec const& desc, Int_t objlen);
  // Writes a record as WriteRecord does, now or, with implicit
  // multi-threading on (TROOT.h), once it is compressed and the records
  // submitted before it are written; meanwhile the caller goes on.
  // `payload` owns the bytes desc.payload points at; the buffer returned is
  // for the caller's next payload. `written` learns where the record landed,
  // on a thread that submits or writes records, in submission order. Any
  // error about the record, whenever it shows, starts with `context`.
  rootio::RecordBuffer SubmitRecord(rootio::RecordSpec const& desc, rootio::RecordBuffer payload, std::string context,
                                    std::function<void(rootio::RecordLocation const&)> written);
  // Runs `action` once every record submitted so far is written.
  void AfterSubmittedRecords(std::function<void()> action);
  // Waits for the records submitted and not yet written, and writes them.
  void WriteSubmittedRecords();
  // Writes submitted records in order until `done` holds (an action given to
  // AfterSubmittedRecords has run, say), or none is left.
  void WriteSubmittedRecordsUntil(std::function<bool()> const& done);
  // How the records went through parallel compression, also once closed.
  rootio::CompressionQueueStats GetCompressionQueueStats() const;
  // Reads the record at `seek` (its header, then its data, decompressed).
  // `nbytes` (when > 0) is the size the caller expects; a mismatch is an error.
  rootio::RawRecord ReadRecord(Long64_t seek, Int_t nbytes = 0);
  // The same without decompressing: the first key.nbytes bytes of `buffer`
  // receive the record as stored (key, then the stored data). The buffer
  // only grows, so reusing it for many records costs no fill.
  rootio::KeyHeader ReadStoredRecord(Long64_t seek, Int_t nbytes, std::vector<char>& buffer);
  // Current packed date/time (1 in reproducible mode).
  UInt_t Datime() const;

  // --- internal, for TDirectory/TKey ----------------------------------------
  // Appends raw bytes at the end of the file; returns where they went.
  // Records still being compressed come later: write them first.
  Long64_t AppendBytes(std::span<char const> bytes);
  void WriteAt(Long64_t offset, std::span<char const> bytes);
  void ReadAt(Long64_t offset, std::span<char> bytes) const;
  // The key of a record appended now: the strings and cycle of `desc`, the
  // version for the file's size, the header length, the time and the parent
  // directory. Its size is set when it is written.
  rootio::KeyHeader NewKey(rootio::RecordSpec const& desc, Int_t objlen) const;
  // Appends the record of `key`, setting its size: the key, `keyExtra`, then
  // `stored` (the payload as stored, compressed or raw).
  void AppendRecord(rootio::KeyHeader& key, std::span<char const> keyExtra, std::span<char const> stored);
  // Serialises an object behind a key header and appends the record.
  rootio::KeyHeader WriteObjectRecord(void const* obj, TClass const* cl, std::string const& name,
                                      std::string const& title, TDirectory const* dir, Short_t cycle);
  Long64_t BigFileThreshold() const { return fBigThreshold; }
  std::array<unsigned char, 16> const& UUID() const { return fUUID; }
  // "file.root: " prefix of error messages.
  std::string Context() const { return fPath; }

private:
  struct ResumeTag {};
  TFile(std::string const& path, rootio::OpenFileState const& state, ResumeTag);
  struct CreateTag {};
  TFile(std::string const& path, std::string const& name, Int_t compress, CreateTag);
  rootio::KeyHeader readStored(Long64_t seek, Int_t nbytes, std::vector<char>& buffer);
  // Appends the record of `desc`, its payload compressed when that shrinks it.
  rootio::KeyHeader writeCompressed(rootio::RecordSpec const& desc);
  // Appends the record of the object `stream` writes, with `desc`'s key.
  rootio::KeyHeader writeObject(rootio::RecordSpec& desc, std::function<void(TBuffer&)> const& stream);
  void create();
  void writeFirstRecords();
  void open();
  void readHeader();
  void readStreamerInfo();
  void writeStreamerInfo();
  void writeFreeSegments();
  void writeHeader();
  std::vector<char> encodeHeader() const;
  // Appends a record whose payload is stored as `stored` (compressed, or
  // raw), expanding to `objlen` bytes.
  rootio::RecordLocation appendRecord(rootio::RecordSpec const& desc, std::span<char const> stored, Int_t objlen);
  // Marks the file as failed and throws an error naming it, `what` and errno.
  [[noreturn]] void writeFailed(std::string const& what);
  void dropCompressor();
  // Closes the stream; false when that failed (errno tells why).
  bool releaseStream();
  void checkStillInPlace();

  std::string fPath;
  std::string fOption;
  std::FILE* fStream = nullptr;
  mutable Long64_t fStreamPosition = -1;  // after the last write; -1 after a read or seek error
  bool fWritable = false;
  bool fWriteError = false;
  bool fReproducible = false;
  Int_t fCompress = 101;
  Int_t fVersion = rootio::kFileVersion;
  Long64_t fBEGIN = 100;
  Long64_t fEND = 0;
  Long64_t fSeekFree = 0;
  Int_t fNbytesFree = 0;
  Int_t fNfree = 0;
  Long64_t fSeekInfo = 0;
  Int_t fNbytesInfo = 0;
  Long64_t fBigThreshold = rootio::kStartBigFile;
  Long64_t fFileSize = 0;  // reading: actual size on disk
  std::array<unsigned char, 16> fUUID{};
  std::vector<TClass const*> fClassesWritten;  // StreamerInfo record content, in order
  std::set<TClass const*> fClassSet;
  std::unique_ptr<TList> fStreamerInfoList;               // read from the file
  std::unique_ptr<rootio::RecordCompressor> fCompressor;  // with implicit multi-threading
  rootio::CompressionQueueStats fCompressionStats;        // once the compressor is gone
};
