#pragma once
// How many threads the EFT library's matrix products (FitBatch, through
// OpenBLAS) use. OpenBLAS starts a pool of one thread per core when it is
// loaded, and each of those threads spins for a while before it sleeps, in
// every process that links the library. So the library takes that pool down
// as it is loaded and runs on one thread, unless PELLIX_BLAS_THREADS (1 to
// 256) asks for more; OPENBLAS_NUM_THREADS is kept when only it is set.

#include <string>

namespace pellix::eft {

struct BlasThreads {
  int threads = 1;
  std::string source;  // where the count came from, for a benchmark or a log
};

// The setting made when the library was loaded.
BlasThreads const& blasThreads();

}  // namespace pellix::eft
