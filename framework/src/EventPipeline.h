#pragma once
// The events of a job on several streams. The thread that drives the job
// reads events from the source into free principals and hands them over;
// one worker thread per stream runs the modules on them; the events are
// written in the order the source gave them, each by whichever worker
// finished the event that was next, one at a time; written principals are
// cleared by the workers before they take their next event, so that freeing
// the products is spread over them, or by the reading thread when it finds
// no principal free. Nobody is woken to clear one: on many streams the
// wake-ups and the lock they take cost more than the clearing.
//
// Invariants, all under `mutex_`:
// - every principal is in exactly one place: free_ (cleared), held by the
//   reading thread, work_, held by a worker running modules, finished_
//   (processed, waiting for its turn), held by the writer, dirty_ (written,
//   not yet cleared), or held by a thread clearing it;
// - sequence numbers are given in source order; nextToWrite_ is the lowest
//   one not yet written, and fewer than principals-many are in flight, so
//   finished_ holds event `sequence` at sequence % its size; and only the worker with writerActive_ set writes,
//   so events reach the output modules serially and in source order, the
//   others go back to their modules instead of waiting for the writer;
// - an error keeps the event it happened in (errorSequence_), the earliest
//   in source order when there are several; the events after it skip their
//   modules and writers, the events before it are processed and written as
//   on one stream, and every event still passes through, so that drain()
//   and settle() return and the principals come back;
// - drain() returning means no event is in flight: what the events read of
//   the luminosity block (its conditions, its principal) may change then,
//   and only then (the caller drains at each block's end).
//
// Each waiter has its own condition: workers wait for work, the reading
// thread for a free principal or for the last write.
// They are woken only when one of them waits for what just happened.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace edm {

class EventPrincipal;

class EventPipeline {
public:
  using Process = std::function<void(EventPrincipal&, unsigned int stream)>;
  using Write = std::function<void(EventPrincipal const&)>;

  // Starts one worker per stream. `principals` stay owned by the caller;
  // they are cleared here.
  EventPipeline(unsigned int streams, std::vector<EventPrincipal*> const& principals, Process process, Write write);
  ~EventPipeline();
  EventPipeline(EventPipeline const&) = delete;
  EventPipeline& operator=(EventPipeline const&) = delete;

  // On the reading thread. A cleared principal, waiting for one if needed;
  // throws the first error of the modules or writers.
  EventPrincipal& acquire();
  // Hands a principal filled by the source to the workers.
  void submit(EventPrincipal& principal);
  // Waits until every event submitted is written; throws the first error.
  void drain();
  // Throws the error, if there was one.
  void rethrowError();
  // After a failure: waits until every event submitted has passed (those
  // before the error written) and gives the error of the earliest event
  // that failed, null if none did. Never throws.
  std::exception_ptr settle() noexcept;
  // Ends the worker threads; events not yet processed are dropped.
  void stop() noexcept;

private:
  // What the reading thread waits for, if anything.
  enum class ReaderWait { Nothing, Principal, LastWrite };

  void work(unsigned int stream);
  void finish(std::uint64_t sequence, EventPrincipal& principal, std::unique_lock<std::mutex>& lock);
  void recordError(std::uint64_t sequence, std::unique_lock<std::mutex>& lock);
  void waitAsReader(std::unique_lock<std::mutex>& lock, ReaderWait what);
  void wakeReader(ReaderWait what);

  Process process_;
  Write write_;

  std::mutex mutex_;
  std::condition_variable workerWake_;  // work_ not empty, or stopping_
  std::condition_variable readerWake_;  // free_ not empty, everything written, or an error
  unsigned int idleWorkers_ = 0;
  unsigned int wakesPending_ = 0;  // woken workers that have not taken the lock yet
  ReaderWait readerWaits_ = ReaderWait::Nothing;

  std::deque<EventPrincipal*> free_;
  std::deque<std::pair<std::uint64_t, EventPrincipal*>> work_;
  std::vector<EventPrincipal*> finished_;  // by sequence % size; null: not finished
  std::deque<EventPrincipal*> dirty_;
  std::uint64_t nextSequence_ = 0, nextToWrite_ = 0;
  bool writerActive_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::uint64_t errorSequence_ = std::numeric_limits<std::uint64_t>::max();  // the event error_ happened in
  std::atomic<bool> failed_{false};                                          // error_ is set; read without the lock

  std::vector<std::thread> workers_;
};

}  // namespace edm
