/*
 * Adds the process CPU clock's whole seconds and nanoseconds into one double.
 */
#include "benchutil/CpuTime.h"

#include <ctime>

namespace pellix::bench {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace pellix::bench
