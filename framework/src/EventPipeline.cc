#include "framework/src/EventPipeline.h"

#include "framework/interface/Principal.h"

#include <utility>

namespace edm {

EventPipeline::EventPipeline(unsigned int streams, std::vector<EventPrincipal*> const& principals, Process process,
                             Write write)
    : process_(std::move(process)),
      write_(std::move(write)),
      free_(principals.begin(), principals.end()),
      finished_(principals.size(), nullptr) {
  for (EventPrincipal* p : principals) p->clear();
  workers_.reserve(streams);
  for (unsigned int s = 0; s < streams; ++s) workers_.emplace_back([this, s] { work(s); });
}

EventPipeline::~EventPipeline() { stop(); }

EventPrincipal& EventPipeline::acquire() {
  std::unique_lock lock(mutex_);
  while (free_.empty() && dirty_.empty() && !error_) waitAsReader(lock, ReaderWait::Principal);
  if (error_) std::rethrow_exception(error_);
  if (!free_.empty()) {
    EventPrincipal* p = free_.front();
    free_.pop_front();
    return *p;
  }
  // Every worker is busy: clearing one here is quicker than waiting.
  EventPrincipal* p = dirty_.front();
  dirty_.pop_front();
  lock.unlock();
  p->clear();
  return *p;
}

void EventPipeline::submit(EventPrincipal& principal) {
  std::unique_lock lock(mutex_);
  work_.emplace_back(nextSequence_++, &principal);
  // A worker at work takes the next event once it is done with its own: one
  // more is woken only when more events wait than the workers at work (or
  // woken and on their way) will take, so that a source slower than the
  // workers does not wake one for every event.
  std::size_t const atWork = workers_.size() - idleWorkers_ + wakesPending_;
  bool const wake = idleWorkers_ > wakesPending_ && work_.size() > atWork;
  if (wake) ++wakesPending_;
  lock.unlock();
  if (wake) workerWake_.notify_one();
}

void EventPipeline::drain() {
  std::unique_lock lock(mutex_);
  while (nextToWrite_ != nextSequence_) waitAsReader(lock, ReaderWait::LastWrite);
  if (error_) std::rethrow_exception(error_);
}

void EventPipeline::rethrowError() {
  // Once per event on the reading thread: the lock only once there is an error.
  if (!failed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  std::rethrow_exception(error_);
}

std::exception_ptr EventPipeline::settle() noexcept {
  std::unique_lock lock(mutex_);
  while (nextToWrite_ != nextSequence_) waitAsReader(lock, ReaderWait::LastWrite);
  return error_;
}

void EventPipeline::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workerWake_.notify_all();
  for (auto& w : workers_) w.join();
  workers_.clear();
}

void EventPipeline::waitAsReader(std::unique_lock<std::mutex>& lock, ReaderWait what) {
  readerWaits_ = what;
  readerWake_.wait(lock);
  readerWaits_ = ReaderWait::Nothing;
}

// With the lock held.
void EventPipeline::wakeReader(ReaderWait what) {
  if (readerWaits_ == what) readerWake_.notify_one();
}

void EventPipeline::recordError(std::uint64_t sequence, std::unique_lock<std::mutex>& lock) {
  lock.lock();
  if (sequence < errorSequence_) {
    error_ = std::current_exception();
    errorSequence_ = sequence;
    failed_.store(true, std::memory_order_release);
  }
  // Waiting for a principal, the reader rethrows the error; waiting for the
  // last write, it waits on, as the events still pass through.
  wakeReader(ReaderWait::Principal);
}

// Clearing comes first: the reading thread may wait for a principal.
void EventPipeline::work(unsigned int stream) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!dirty_.empty()) {
      EventPrincipal* p = dirty_.front();
      dirty_.pop_front();
      lock.unlock();
      p->clear();
      lock.lock();
      free_.push_back(p);
      wakeReader(ReaderWait::Principal);
    } else if (!work_.empty()) {
      auto const [sequence, p] = work_.front();
      work_.pop_front();
      bool const skip = sequence > errorSequence_;
      lock.unlock();
      if (!skip) {
        try {
          process_(*p, stream);
        } catch (...) {
          recordError(sequence, lock);
          lock.unlock();
        }
      }
      lock.lock();
      finish(sequence, *p, lock);
    } else if (stopping_) {
      return;
    } else {
      ++idleWorkers_;
      workerWake_.wait(lock);
      --idleWorkers_;
      if (wakesPending_ > 0) --wakesPending_;
    }
  }
}

// With the lock held. The worker that finds no writer at work becomes it,
// and writes while the next event is there; the others return at once.
void EventPipeline::finish(std::uint64_t sequence, EventPrincipal& principal, std::unique_lock<std::mutex>& lock) {
  finished_[sequence % finished_.size()] = &principal;
  if (writerActive_) return;
  writerActive_ = true;
  for (;;) {
    EventPrincipal*& slot = finished_[nextToWrite_ % finished_.size()];
    if (slot == nullptr) break;
    EventPrincipal* const next = std::exchange(slot, nullptr);
    std::uint64_t const writing = nextToWrite_;
    bool const skip = writing >= errorSequence_;
    lock.unlock();
    if (!skip) {
      try {
        write_(*next);
      } catch (...) {
        recordError(writing, lock);
        lock.unlock();
      }
    }
    lock.lock();
    ++nextToWrite_;
    dirty_.push_back(next);
    wakeReader(ReaderWait::Principal);
    if (nextToWrite_ == nextSequence_) wakeReader(ReaderWait::LastWrite);
  }
  writerActive_ = false;
}

}  // namespace edm
