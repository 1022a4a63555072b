#pragma once
// Crash recovery for files being written.
//
// A file's records are appended as they come, but its key list, StreamerInfo
// and tree headers are written only when it closes: a writer killed before
// that (SIGKILL, out of memory, power cut) leaves a file no reader can use.
// So the writer keeps a journal beside the file, "<file>.recovery", and at
// each checkpoint (typically after the trees' baskets were flushed) appends
// a frame to it: the file's length and state, each tree's progress (entries,
// cluster ranges, leaf maxima) and the entries still in memory, and a tree's
// header only when it differs from the one the journal holds already. The
// baskets are not listed: recoverFile() finds them in the file, whose
// records are kept byte for byte up to the last checkpoint, so a frame stays
// small however long the job runs. The file itself is never touched, so a
// file that closes normally is exactly what it would be without a journal;
// closing removes the journal.
//
// An RNTuple writes nothing but its pages before it closes: each frame holds
// what its clusters since the frame before need (NTupleWriter::JournalRecord),
// and recoverFile() writes header, one page list, footer and anchor from
// all of them.
//
// Frames are only appended, each with its length and checksum: a writer
// killed in the middle of one leaves the earlier ones intact, and recovery
// uses the last complete frame.
//
// A checkpoint has two halves. capture() takes the trees' state at once
// (their entries, clusters and baskets still in memory), while baskets
// submitted before it may still be compressing; the frame is committed
// (the file's length and keys taken, its stream flushed, the frame
// appended) once the file has written every record submitted before the
// capture, and before any record submitted after it: so filling goes on
// meanwhile, and the frame describes exactly the entries captured.

#include "rootio/interface/TFile.h"
#include "rootio/ntuple/NTupleWriter.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TTree;

namespace rootio {

class RecoveryJournal {
public:
  // The journal of the file being written (a journal left beside it by an
  // earlier writer of that name is removed).
  explicit RecoveryJournal(TFile& file);
  ~RecoveryJournal();
  RecoveryJournal(RecoveryJournal const&) = delete;
  RecoveryJournal& operator=(RecoveryJournal const&) = delete;

  static std::string pathFor(std::string const& filePath);
  std::string const& path() const { return path_; }

  // Makes the file recoverable with these trees (which must live in its top
  // directory) and the clusters committed so far of these RNTuples (not yet
  // closed) as they stand now, once the records submitted so far are
  // written; returns at once (with RNTuples, once their pages are written).
  // The trees must live until then (as the file's trees do). Throws the
  // error of a frame that failed since the last call.
  void capture(std::vector<TTree*> const& trees, std::vector<ntuple::NTupleWriter*> const& ntuples = {});
  // capture(), then waits until its frame is committed: the file is
  // recoverable as it stands when this returns.
  void checkpoint(std::vector<TTree*> const& trees, std::vector<ntuple::NTupleWriter*> const& ntuples = {});
  // A checkpoint threw: the last frame committed before stays, and no more
  // are written.
  bool failed() const { return failed_; }
  // The file is closed, or given up: the journal goes.
  void remove();
  // Bytes written into journals so far.
  std::uint64_t bytesWritten() const { return bytesWritten_; }

private:
  struct Capture;

  void commit(Capture& capture);
  void rethrowFailure();
  // Appends a frame, creating the journal first.
  void append(std::vector<char> const& frame);
  // Writes the journal with its first frame aside and renames it into place.
  void createWith(std::vector<char> const& frame);

  TFile& file_;
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;  // of the journal's complete frames
  // By tree, the latest header captured, and how much of each RNTuple the
  // frames captured hold, by name: frames commit in capture order, and none
  // after one that failed.
  std::map<std::string, std::vector<char>> headers_;
  std::map<std::string, ntuple::NTupleWriter::JournalPosition> ntuples_;
  std::uint64_t bytesWritten_ = 0;
  std::exception_ptr commitError_;  // of a frame committed after its capture, not yet thrown
  bool failed_ = false;
  std::weak_ptr<Capture> uncommitted_;  // the latest capture, until it commits
  // Commits still waiting hold it weakly: none runs once the journal is gone.
  std::shared_ptr<RecoveryJournal*> self_ = std::make_shared<RecoveryJournal*>(this);
};

// A tree or an RNTuple.
struct RecoveredTree {
  std::string name;
  Long64_t entries = 0;
  bool rntuple = false;
};

struct RecoveryResult {
  std::vector<RecoveredTree> trees;
  Long64_t bytesKept = 0;     // of the damaged file, up to the last checkpoint
  Long64_t bytesDropped = 0;  // written after it
};

// The trees the journal beside `file` recorded at its last checkpoint, with
// their entries then; nullopt when there is no journal. Throws RootIOError
// when the journal is damaged.
std::optional<std::vector<RecoveredTree>> journaledTrees(std::string const& file);

// What the open file `file` lacks of what the journal beside it recorded (a
// tree, or entries of one): a file whose closing failed can open, yet hold
// less than its last checkpoint. Empty when the file holds it all, or has no
// journal.
std::string missingJournaledData(TFile& file);

// Rebuilds the file `damaged` from its journal into the new file `out`
// (which must differ from `damaged`; both are left alone on failure).
// Throws RootIOError when the journal is missing, damaged or does not
// match the file.
RecoveryResult recoverFile(std::string const& damaged, std::string const& out);

}  // namespace rootio
