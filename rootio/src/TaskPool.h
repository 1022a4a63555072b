#pragma once
// The threads behind implicit multi-threading (TROOT.h): a oneTBB arena of
// its own size, so that a job's thread count holds whatever the machine.

#include <functional>
#include <memory>

namespace rootio {

class TaskPool {
public:
  explicit TaskPool(unsigned threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  unsigned threads() const { return threads_; }
  // Runs `task` on one of the pool's threads, later. The task must not throw.
  void enqueue(std::function<void()> task);

private:
  struct Arena;
  unsigned threads_;
  std::unique_ptr<Arena> arena_;
};

// The pool of implicit multi-threading, or null while it is off. Holders
// keep it alive after it is disabled.
std::shared_ptr<TaskPool> implicitTaskPool();

}  // namespace rootio
