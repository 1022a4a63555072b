/*
 * Lowers the process's file size limit for a scope, with SIGXFSZ ignored because its default
 * action would end the process.
 */
#include "testutil/FileSizeLimit.h"

#include <csignal>

namespace pellix::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &previous_);
  rlimit limit = previous_;
  // Only the soft limit changes; an unprivileged process could not raise a lowered hard limit
  // again.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &previous_);
  std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace pellix::test
