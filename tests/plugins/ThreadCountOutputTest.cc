// The output of a job does not depend on its thread count: the main job and
// the LHE job write the same bytes on 1 to 16 threads, past the 1000th event
// (where the basket sizes change and baskets compress while the next fill)
// and across luminosity blocks (where the event pipeline drains), and so
// does the HepMC job, whose events are parsed on the streams.
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

const fs::path kSource = PELLIX_SOURCE_DIR;

TEST(ThreadCountOutput, MainLheAndHepMCJobsWriteTheSameBytesOnAnyNumberOfThreads) {
  PELLIX_REQUIRE_ROOTCHECK();
  struct Job {
    char const* file;
    std::string arguments;
    char const* output;
  };
  Job const jobs[] = {
      {"full_job.py", "-n 1200", "out.root"},
      {"lhe_job.py",
       "-n 1500 -- " + pellix::test::shellQuote(pellix::test::fixture("lhe/madgraph-2.2.1-Z-mlm.lhe.gz").string()) +
           " z.root",
       "z.root"},
      {"hepmc_job.py",
       "-- " + pellix::test::shellQuote(pellix::test::fixture("hepmc/pythia-ee-Z-1000ev.hepmc2").string()) + " z.root",
       "z.root"},
  };
  for (Job const& job : jobs) {
    SCOPED_TRACE(job.file);
    std::string single;
    for (char const* threads : {"1", "2", "4", "8", "16"}) {
      pellix::test::TempDir dir;
      auto const run = pellix::test::runPellixJob(dir.path(), kSource / "examples" / job.file,
                                                  std::string("-j ") + threads + " " + job.arguments);
      ASSERT_EQ(run.exitCode, 0) << threads << " threads: " << run.err;
      std::string const bytes = pellix::test::readFile(dir / job.output);
      if (single.empty()) {
        single = bytes;
        continue;
      }
      EXPECT_TRUE(bytes == single) << threads << " threads: " << bytes.size() << " bytes against " << single.size();
      if (std::string(threads) == "16") {
        auto const rc = pellix::test::runRootcheck(dir / job.output);
        ASSERT_EQ(rc.exitCode, 0) << rc.err;
      }
    }
  }
}

}  // namespace
