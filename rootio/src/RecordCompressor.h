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

#include "TFile.h"
#include "TaskPool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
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
  using Append = std::function<RecordLocation(const RecordSpec&, std::span<const char> stored, Int_t objlen)>;
  using Written = std::function<void(const RecordLocation&)>;

  // Records waiting per thread of the pool.
  static constexpr std::size_t kWaitingPerThread = 8;

  RecordCompressor(std::shared_ptr<TaskPool> pool, Append append);
  ~RecordCompressor();
  RecordCompressor(const RecordCompressor&) = delete;
  RecordCompressor& operator=(const RecordCompressor&) = delete;

  // See TFile::SubmitRecord: `setting` is the file's compression setting.
  RecordBuffer submit(const RecordSpec& desc, int setting, RecordBuffer payload, std::string context,
                      Written written);
  // Runs `action` once every record submitted so far is written.
  void after(std::function<void()> action);
  // Waits for every record submitted and writes it.
  void writeAll();
  CompressionQueueStats stats() const;
  bool failed() const { return failure_ != nullptr; }

private:
  struct Pending;

  static bool compresses(int setting, const RecordSpec& desc);
  void queue(std::unique_ptr<Pending> pending, bool compress);
  void compressNext();
  void compress(Pending& pending);
  void writeReady();
  void write(Pending& pending);
  void waitForOldest();
  void rethrowFailure() const;
  [[noreturn]] void fail(const std::string& message);
  void waitForTasks();

  std::shared_ptr<TaskPool> pool_;
  Append append_;
  std::size_t cap_;

  // The submitting thread's side: every record not yet written, oldest first.
  std::deque<std::unique_ptr<Pending>> queue_;
  std::vector<RecordBuffer> spareBuffers_;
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
