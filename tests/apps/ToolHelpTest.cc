// Every program answers -h and --help with its usage on standard output and
// exit code 0, and a command line that lacks an argument names it.
#include "testutil/Rootcheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::test::runCommand;
using pellix::test::shellQuote;

fs::path tool(std::string const& name) { return pellix::test::binaryDir() / "bin" / name; }

TEST(ToolHelp, EveryProgramPrintsItsUsageAndSucceeds) {
  for (char const* name :
       {"pellix-run", "pellix-ls", "pellix-merge", "pellix-recover", "pellix-submit", "pellix-plot"}) {
    // A missing program fails the test unless it is pellix-plot. Either way the loop moves on,
    // since there is nothing to run.
    if (!fs::exists(tool(name))) {
      EXPECT_STREQ(name, "pellix-plot") << "only pellix-plot is left out of some builds";
      continue;
    }
    for (char const* option : {"-h", "--help"}) {
      auto const r = runCommand(shellQuote(tool(name).string()) + " " + option);
      EXPECT_EQ(r.exitCode, 0) << name << " " << option << ": " << r.err;
      // rfind with position 0 can match only at the start, so it gives 0 when the output begins
      // with the usage line and npos otherwise.
      EXPECT_EQ(r.out.rfind("usage: " + std::string(name), 0), 0u) << name << " " << option << ": " << r.out;
    }
  }
}

TEST(ToolHelp, AMissingArgumentIsNamed) {
  struct Case {
    // Program name and arguments in one string, appended unquoted to the bin directory so that the
    // shell splits it into words.
    char const* command;
    char const* says;
  };
  // The merge cases show the order of its arguments: with none, OUT is missing; with out.root
  // alone, that is taken as OUT and IN is missing. The --bogus case supplies both names, leaving
  // the option as the only mistake.
  for (Case const& c : {Case{"pellix-merge", "pellix-merge: the output file OUT is missing"},
                        Case{"pellix-merge out.root", "pellix-merge: an input file IN is missing"},
                        Case{"pellix-merge --compression", "pellix-merge: option --compression needs a value"},
                        Case{"pellix-merge --bogus a b", "pellix-merge: unknown option --bogus"},
                        Case{"pellix-recover", "pellix-recover: the file to rebuild, FILE, is missing"},
                        Case{"pellix-recover a b c", "pellix-recover: unexpected argument 'c'"},
                        Case{"pellix-run", "pellix-run: no job file given"}}) {
    auto const r = runCommand((pellix::test::binaryDir() / "bin").string() + "/" + c.command);
    // A wrong command line exits with 2, unlike the 1 that RunMessagesTest.cc expects of a failed
    // job.
    EXPECT_EQ(r.exitCode, 2) << c.command;
    // The message must open the error output; the usage text may stand anywhere in it.
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.command << ": " << r.err;
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << c.command << ": " << r.err;
  }
}

}  // namespace
