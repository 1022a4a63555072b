/*
 * Compresses records on a thread pool while writing them in the order they were submitted. The
 * submitting thread queues each record and hands a task to the pool; finished records are written
 * from the front of the queue, by that same thread, during later calls. The mutex guards the list
 * of unstarted records, the task count and the done flags, while the queue and the spare buffers
 * belong to the submitting thread. A failed record makes the failure permanent: later submissions
 * rethrow it. The owner has to call writeAll() before destruction, as the destructor writes
 * nothing.
 */
#include "rootio/src/RecordCompressor.h"

#include "rootio/interface/Compression.h"
#include "rootio/interface/RootIOError.h"

#include <algorithm>

namespace rootio {

// A record in the queue: what to write, owned, and what compressing it gave.
// An action in place of a record runs when the records before it are written.
struct RecordCompressor::Pending {
  std::string className, name, title;
  Short_t cycle = 1;
  TDirectory const* directory = nullptr;
  std::vector<char> keyExtra;
  std::size_t minimumCompressSize = 0;
  bool bigKey = true;
  RecordBuffer payload;
  std::size_t payloadSize = 0;
  int setting = 0;
  std::string context;
  Written written;
  std::function<void()> action;

  // Set by whoever compresses it; read by the submitting thread once done.
  std::vector<char> stored;
  bool compressed = false;
  std::exception_ptr error;
  bool done = false;  // guarded by the mutex

  // The payload is a view into this record's buffer, so the result must not outlive the Pending.
  RecordSpec spec() const {
    RecordSpec desc;
    desc.className = className;
    desc.name = name;
    desc.title = title;
    desc.cycle = cycle;
    desc.directory = directory;
    desc.keyExtra = keyExtra;
    desc.payload = {payload.bytes.get(), payloadSize};
    desc.minimumCompressSize = minimumCompressSize;
    desc.bigKey = bigKey;
    return desc;
  }
};

// Uses pool_, not the parameter, which has been moved from by then.
RecordCompressor::RecordCompressor(std::shared_ptr<TaskPool> pool, Append append)
    : pool_(std::move(pool)), append_(std::move(append)), cap_(kWaitingPerThread * pool_->threads()) {
  stats_.threads = pool_->threads();
  stats_.cap = cap_;
}

// Tasks hold a pointer to this object, so it cannot go before they end. Records still queued are
// dropped.
RecordCompressor::~RecordCompressor() { waitForTasks(); }

bool RecordCompressor::compresses(int setting, RecordSpec const& desc) {
  return compressionLevel(setting) > 0 && !desc.payload.empty() && desc.payload.size() >= desc.minimumCompressSize;
}

// desc.payload must start at the beginning of `payload`, because spec() rebuilds it from that
// buffer and the size. Returns a buffer for the caller's next record: its own, a spare one or an
// empty one.
RecordBuffer RecordCompressor::submit(RecordSpec const& desc, int setting, RecordBuffer payload, std::string context,
                                      Written written) {
  rethrowFailure();
  writeReady();
  bool const compress = compresses(setting, desc);
  // With records waiting, even an uncompressed one has to queue, or it would overtake them in the
  // file.
  if (queue_.empty() && !compress) {
    // Nothing to wait for: written at once, from the caller's buffer.
    withErrorContext(context, [&] { written(append_(desc, desc.payload, static_cast<Int_t>(desc.payload.size()))); });
    return payload;
  }
  auto pending = std::make_unique<Pending>();
  Pending& p = *pending;
  p.className = desc.className;
  p.name = desc.name;
  p.title = desc.title;
  p.cycle = desc.cycle;
  p.directory = desc.directory;
  p.keyExtra.assign(desc.keyExtra.begin(), desc.keyExtra.end());
  p.minimumCompressSize = desc.minimumCompressSize;
  p.bigKey = desc.bigKey;
  p.payload = std::move(payload);
  p.payloadSize = desc.payload.size();
  p.setting = setting;
  p.context = std::move(context);
  p.written = std::move(written);
  if (!spareOutputs_.empty()) {
    p.stored = std::move(spareOutputs_.back());
    spareOutputs_.pop_back();
  }
  std::size_t const wanted = p.payload.capacity;
  queue(std::move(pending), compress);
  return spareBuffer(wanted);
}

RecordBuffer RecordCompressor::spareBuffer(std::size_t capacity) {
  auto const it = spareBuffers_.lower_bound(capacity);
  // Takes the smallest spare that fits, unless it is more than about twice too large: for 1000
  // bytes, one of 2001 is accepted (2001 / 2 = 1000) and one of 2002 is not.
  if (it == spareBuffers_.end() || it->first / 2 > capacity) return {};
  RecordBuffer buffer = std::move(it->second);
  spareBuffers_.erase(it);
  return buffer;
}

void RecordCompressor::after(std::function<void()> action) {
  rethrowFailure();
  if (queue_.empty()) {
    action();
    return;
  }
  auto pending = std::make_unique<Pending>();
  pending->action = std::move(action);
  queue(std::move(pending), false);
}

void RecordCompressor::queue(std::unique_ptr<Pending> pending, bool compress) {
  // Bounds the memory held by waiting records: at the cap, the submitting thread helps out or
  // waits until the front has been written.
  if (queue_.size() >= cap_) {
    ++stats_.waits;
    while (queue_.size() >= cap_) {
      waitForOldest();
      writeReady();
    }
  }
  Pending* p = pending.get();
  queue_.push_back(std::move(pending));
  stats_.mostWaiting = std::max(stats_.mostWaiting, queue_.size());
  if (!compress) {
    p->done = true;  // not yet shared with the pool
    return;
  }
  ++stats_.records;
  {
    std::lock_guard lock(mutex_);
    notStarted_.push_back(p);
    // Counted before the task is enqueued, so waitForTasks() cannot miss it.
    ++tasks_;
  }
  pool_->enqueue([this] { compressNext(); });
}

// On a pool thread. Each task takes the oldest record nobody has started;
// the submitting thread may have taken it already, then the task has none.
void RecordCompressor::compressNext() {
  Pending* p = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!notStarted_.empty()) {
      p = notStarted_.front();
      notStarted_.pop_front();
    }
  }
  if (p) compress(*p);
  // Notified under the lock: once the count is down, the compressor may go.
  std::lock_guard lock(mutex_);
  --tasks_;
  changed_.notify_all();
}

void RecordCompressor::compress(Pending& p) {
  try {
    p.stored.clear();
    p.compressed = compressInto(p.setting, {p.payload.bytes.get(), p.payloadSize}, p.stored, p.minimumCompressSize);
  } catch (...) {
    // Kept rather than thrown, since this may be a pool thread; write() rethrows it on the
    // submitting thread.
    p.error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under the mutex also publishes stored, compressed and error to the thread
    // that sees it set.
    p.done = true;
  }
  changed_.notify_all();
}

// May return with the oldest record still unfinished, having compressed a later one instead, so
// callers loop.
void RecordCompressor::waitForOldest() {
  std::unique_lock lock(mutex_);
  Pending const& oldest = *queue_.front();
  if (oldest.done) return;
  if (!notStarted_.empty()) {
    // Rather than wait, compress one here.
    Pending* p = notStarted_.front();
    notStarted_.pop_front();
    lock.unlock();
    compress(*p);
    return;
  }
  changed_.wait(lock, [&] { return oldest.done; });
}

void RecordCompressor::writeReady() {
  while (!queue_.empty()) {
    {
      std::lock_guard lock(mutex_);
      // Stops at the first unfinished record, even if later ones are ready; this keeps the order.
      if (!queue_.front()->done) return;
    }
    // Taken out of the queue before writing, because a failure in write() clears the queue while
    // this record is still in use.
    std::unique_ptr<Pending> p = std::move(queue_.front());
    queue_.pop_front();
    write(*p);
    if (p->payload.bytes && spareBuffers_.size() < cap_)
      spareBuffers_.emplace(p->payload.capacity, std::move(p->payload));
    if (p->stored.capacity() > 0 && spareOutputs_.size() < cap_) spareOutputs_.push_back(std::move(p->stored));
  }
}

void RecordCompressor::write(Pending& p) {
  if (p.action) {
    p.action();
    return;
  }
  try {
    if (p.error) std::rethrow_exception(p.error);
    const RecordSpec desc = p.spec();
    // The last argument is the uncompressed size in either case. When compression gave no usable
    // result, the payload itself is written.
    const RecordLocation at =
        append_(desc, p.compressed ? std::span<char const>(p.stored) : desc.payload, static_cast<Int_t>(p.payloadSize));
    p.written(at);
  } catch (std::exception const& e) {
    fail(p.context + ": " + e.what());
  }
}

void RecordCompressor::writeAll() {
  rethrowFailure();
  while (!queue_.empty()) {
    waitForOldest();
    writeReady();
  }
}

void RecordCompressor::writeUntil(std::function<bool()> const& done) {
  rethrowFailure();
  // The condition is tested between rounds, and one round may write several records, so more may
  // be written than it asks for.
  while (!queue_.empty() && !done()) {
    waitForOldest();
    writeReady();
  }
}

void RecordCompressor::fail(std::string const& message) {
  failure_ = std::make_exception_ptr(RootIOError(message));
  // Has to precede the clear: running tasks still point at records the queue owns.
  waitForTasks();
  queue_.clear();
  std::rethrow_exception(failure_);
}

void RecordCompressor::rethrowFailure() const {
  if (failure_) std::rethrow_exception(failure_);
}

void RecordCompressor::waitForTasks() {
  std::unique_lock lock(mutex_);
  // Records nobody started need not be compressed any more.
  notStarted_.clear();
  // Tasks already enqueued still run, find the list empty and count themselves down, so the count
  // reaches 0.
  changed_.wait(lock, [&] { return tasks_ == 0; });
}

CompressionQueueStats RecordCompressor::stats() const { return stats_; }

}  // namespace rootio
