#pragma once
// Crash recovery for files being written.
//
// A file's records are appended as they come, but its key list, StreamerInfo
// and tree headers are written only when it closes: a writer killed before
// that (SIGKILL, out of memory, power cut) leaves a file no reader can use.
// So the writer keeps a journal beside the file, "<file>.recovery": at each
// checkpoint (typically after the trees' baskets were flushed) it records
// the file's length and state, each tree's header as far as its baskets are
// written, and the entries still in memory. recoverFile() then rebuilds the
// file as it would have been, had it been closed at the last checkpoint:
// the records up to that point are kept byte for byte, the journal adds the
// rest. The file itself is never touched, so a file that closes normally is
// exactly what it would be without a journal; closing removes the journal.
//
// The journal is replaced whole at each checkpoint (written aside, then
// renamed), so a writer killed in the middle leaves the previous one intact.

#include "TFile.h"

#include <cstdint>
#include <string>
#include <vector>

class TTree;

namespace rootio {

class RecoveryJournal {
public:
  // The journal of the file being written (a journal left beside it by an
  // earlier writer of that name is removed).
  explicit RecoveryJournal(TFile& file);

  static std::string pathFor(const std::string& filePath);
  const std::string& path() const { return path_; }

  // Makes the file recoverable as it stands with these trees (which must
  // live in its top directory): flushes the file, then replaces the journal.
  // When that fails the previous checkpoint stays, and failed() is true.
  void checkpoint(const std::vector<TTree*>& trees);
  bool failed() const { return failed_; }
  // The file is closed, or given up: the journal goes.
  void remove();
  // Bytes written into journals so far.
  std::uint64_t bytesWritten() const { return bytesWritten_; }

private:
  void write(const std::vector<TTree*>& trees);

  TFile& file_;
  std::string path_;
  std::uint64_t bytesWritten_ = 0;
  bool failed_ = false;
};

struct RecoveredTree {
  std::string name;
  Long64_t entries = 0;
};

struct RecoveryResult {
  std::vector<RecoveredTree> trees;
  Long64_t bytesKept = 0;     // of the damaged file, up to the last checkpoint
  Long64_t bytesDropped = 0;  // written after it
};

// Rebuilds the file `damaged` from its journal into the new file `out`
// (which must differ from `damaged`; both are left alone on failure).
// Throws RootIOError when the journal is missing, damaged or does not
// match the file.
RecoveryResult recoverFile(const std::string& damaged, const std::string& out);

}  // namespace rootio
