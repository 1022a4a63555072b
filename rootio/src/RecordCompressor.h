#pragma once
// Compresses a file's records on the implicit multi-threading pool while the
// thread that submits them goes on filling, and writes them, on that
// thread, in the order they came: the file gets the bytes and the order a
// single thread would give it. At most a fixed number of records wait; a
// submission beyond that first helps compressing until the oldest is
// written.
//
// After a failure (a compression error, a write error) nothing more is
// written: the records still waiting are dropped, and every later call
// throws the first error again.

#include "rootio/interface/TFile.h"
#include "rootio/src/TaskPool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace rootio {

class RecordCompressor {
public:
  // Appends a record at the end of the file, its payload stored as `stored`
  // (compressed, or raw) and expanding to `objlen` bytes.
  using Append = std::function<RecordLocation(RecordSpec const&, std::span<char const> stored, Int_t objlen)>;
  using Written = std::function<void(RecordLocation const&)>;

  // Records waiting per thread of the pool.
  static constexpr std::size_t kWaitingPerThread = 8;

  RecordCompressor(std::shared_ptr<TaskPool> pool, Append append);
  ~RecordCompressor();
  RecordCompressor(RecordCompressor const&) = delete;
  RecordCompressor& operator=(RecordCompressor const&) = delete;

  // See TFile::SubmitRecord: `setting` is the file's compression setting.
  RecordBuffer submit(RecordSpec const& desc, int setting, RecordBuffer payload, std::string context, Written written);
  // Runs `action` once every record submitted so far is written.
  void after(std::function<void()> action);
  // Waits for every record submitted and writes it.
  void writeAll();
  // Writes the records in order, waiting for each, until `done` holds.
  void writeUntil(std::function<bool()> const& done);
  CompressionQueueStats stats() const;
  bool failed() const { return failure_ != nullptr; }

private:
  struct Pending;

  static bool compresses(int setting, RecordSpec const& desc);
  void queue(std::unique_ptr<Pending> pending, bool compress);
  RecordBuffer spareBuffer(std::size_t capacity);
  void compressNext();
  void compress(Pending& pending);
  void writeReady();
  void write(Pending& pending);
  void waitForOldest();
  void rethrowFailure() const;
  [[noreturn]] void fail(std::string const& message);
  void waitForTasks();

  std::shared_ptr<TaskPool> pool_;
  Append append_;
  std::size_t cap_;

  // The submitting thread's side: every record not yet written, oldest first.
  std::deque<std::unique_ptr<Pending>> queue_;
  // Payload buffers of written records, by capacity: a submission gets back
  // one about as large as its own, so that a branch's buffer does not grow
  // to the largest basket of the file by going round the branches.
  std::multimap<std::size_t, RecordBuffer> spareBuffers_;
  std::vector<std::vector<char>> spareOutputs_;
  std::exception_ptr failure_;
  CompressionQueueStats stats_;

  // Shared with the pool's threads.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Pending*> notStarted_;
  std::size_t tasks_ = 0;  // enqueued and not yet returned
};

}  // namespace rootio
