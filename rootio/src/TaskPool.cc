#include "TaskPool.h"

#include "TROOT.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace rootio {

// oneTBB starts one worker fewer than the allowed parallelism, and by
// default allows one per core: the control lets the arena have all its
// threads even where the job asks for more than there are cores.
struct TaskPool::Arena {
  explicit Arena(unsigned threads)
      : control(oneapi::tbb::global_control::max_allowed_parallelism, threads + 1),
        arena(static_cast<int>(threads), 0) {}
  oneapi::tbb::global_control control;
  oneapi::tbb::task_arena arena;
};

TaskPool::TaskPool(unsigned threads) : threads_(threads), arena_(std::make_unique<Arena>(threads)) {}

TaskPool::~TaskPool() = default;

void TaskPool::enqueue(std::function<void()> task) { arena_->arena.enqueue(std::move(task)); }

namespace {
std::mutex& poolMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TaskPool>& currentPool() {
  static std::shared_ptr<TaskPool> pool;
  return pool;
}
}  // namespace

std::shared_ptr<TaskPool> implicitTaskPool() {
  std::lock_guard lock(poolMutex());
  return currentPool();
}

}  // namespace rootio

namespace ROOT {

void EnableImplicitMT(UInt_t nthreads) {
  const unsigned threads = nthreads > 0 ? nthreads : std::max(1u, std::thread::hardware_concurrency());
  std::lock_guard lock(rootio::poolMutex());
  auto& pool = rootio::currentPool();
  if (!pool || pool->threads() != threads) pool = std::make_shared<rootio::TaskPool>(threads);
}

void DisableImplicitMT() {
  std::lock_guard lock(rootio::poolMutex());
  rootio::currentPool().reset();
}

Bool_t IsImplicitMTEnabled() { return rootio::implicitTaskPool() != nullptr; }

UInt_t GetThreadPoolSize() {
  const auto pool = rootio::implicitTaskPool();
  return pool ? pool->threads() : 0;
}

}  // namespace ROOT
