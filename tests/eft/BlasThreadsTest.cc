// The EFT library's OpenBLAS threads: none besides the caller's by default
// (OpenBLAS's own pool of one thread per core, which spins between calls,
// is taken down when the library loads), PELLIX_BLAS_THREADS sets a count,
// and a value that is not one is refused with a warning. The setting is made
// at load time, so each case runs this program again with the variable set.
#include "Morvane/EFTHelperUtilities/interface/BlasThreads.h"
#include "testutil/Rootcheck.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::size_t threadsOfThisProcess() {
  auto const tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Run by the cases below in a child process: prints what the library chose.
TEST(BlasThreads, Report) {
  if (std::getenv("PELLIX_TEST_BLAS_REPORT") == nullptr) GTEST_SKIP() << "run by the other cases";
  std::cout << "threads=" << openblas_get_num_threads() << " source=" << pellix::eft::blasThreads().source
            << " tasks=" << threadsOfThisProcess() << "\n";
}

TEST(BlasThreads, OneThreadByDefaultAndTheCountTheSettingGives) {
  struct Case {
    char const* setting;  // nullptr: unset
    std::string expected;
    bool warns;
  };
  Case const cases[] = {
      {nullptr, "threads=1 source=default; PELLIX_BLAS_THREADS sets it tasks=1", false},
      {"3", "threads=3 source=PELLIX_BLAS_THREADS", false},
      {"0", "threads=1 source=PELLIX_BLAS_THREADS not valid tasks=1", true},
      {"two", "threads=1 source=PELLIX_BLAS_THREADS not valid tasks=1", true},
      {"3x", "threads=1 source=PELLIX_BLAS_THREADS not valid tasks=1", true},
      {"257", "threads=1 source=PELLIX_BLAS_THREADS not valid tasks=1", true},
  };
  std::string const self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (Case const& c : cases) {
    std::string const setting =
        c.setting ? "PELLIX_BLAS_THREADS=" + pellix::test::shellQuote(c.setting) : "-u PELLIX_BLAS_THREADS";
    auto const run = pellix::test::runCommand("env -u OPENBLAS_NUM_THREADS " + setting + " PELLIX_TEST_BLAS_REPORT=1 " +
                                              pellix::test::shellQuote(self) + " --gtest_filter=BlasThreads.Report");
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[WARNING] PELLIX_BLAS_THREADS='") != std::string::npos, c.warns) << run.out;
  }
}

}  // namespace
