#include "Morvane/EFTHelperUtilities/interface/BlasThreads.h"

#include <cblas.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The pthread build of OpenBLAS exports these; another build may not, and
// then only its thread count is set. blas_thread_shutdown_ ends the pool
// (it is what OpenBLAS runs before a fork); blas_num_threads is the size of
// the pool it starts again at the next call that runs on several threads.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));
extern "C" int blas_num_threads __attribute__((weak));

namespace pellix::eft {
namespace {

constexpr int kMaxThreads = 256;
constexpr char const* kVariable = "PELLIX_BLAS_THREADS";

BlasThreads choose() {
  char const* const requested = std::getenv(kVariable);
  if (requested == nullptr || *requested == '\0') {
    if (char const* const own = std::getenv("OPENBLAS_NUM_THREADS"); own != nullptr && *own != '\0')
      return {openblas_get_num_threads(), "OPENBLAS_NUM_THREADS"};
    return {1, "default; " + std::string(kVariable) + " sets it"};
  }
  int value = 0;
  char const* const end = requested + std::strlen(requested);
  auto const [last, error] = std::from_chars(requested, end, value);
  if (error != std::errc{} || last != end || value < 1 || value > kMaxThreads) {
    std::printf("[WARNING] %s='%s' is not a thread count from 1 to %d: the EFT library uses 1 thread\n", kVariable,
                requested, kMaxThreads);
    return {1, std::string(kVariable) + " not valid"};
  }
  return {value, kVariable};
}

BlasThreads configure() {
  BlasThreads chosen = choose();
  if (chosen.source == "OPENBLAS_NUM_THREADS") return chosen;
  // Setting the count first keeps OpenBLAS from starting its pool again.
  openblas_set_num_threads(chosen.threads);
  if (&blas_thread_shutdown_ != nullptr && &blas_num_threads != nullptr) {
    blas_thread_shutdown_();
    blas_num_threads = chosen.threads;
  }
  return chosen;
}

// Set when the library is loaded, after OpenBLAS (which it depends on)
// started, and before any of its own code runs.
BlasThreads const loaded = configure();

}  // namespace

BlasThreads const& blasThreads() { return loaded; }

}  // namespace pellix::eft
