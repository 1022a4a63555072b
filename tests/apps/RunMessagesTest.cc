// What pellix-run tells a user besides the job's tables: the modules it can
// describe, the summary with the files written, and what a failed job kept.
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::test::runCommand;
using pellix::test::shellQuote;

// The path goes into command strings that a shell reads, hence the quoting. Most tests cd into a
// temporary directory before using it, so binaryDir() has to give a path that does not depend on
// the current directory.
std::string runner() { return shellQuote((pellix::test::binaryDir() / "bin/pellix-run").string()); }

// The example jobs' own modules are listed and described beside pellix's.
TEST(RunMessages, ExampleModulesAreListedAndDescribed) {
  auto const list = runCommand(runner() + " --list-plugins");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The listing holds other modules as well, so the test looks for the name anywhere in the output
  // instead of comparing the whole text.
  EXPECT_NE(list.out.find("CandidateTableProducer"), std::string::npos) << list.out;
  auto const described = runCommand(runner() + " --describe CandidateTableProducer");
  ASSERT_EQ(described.exitCode, 0) << described.err;
  EXPECT_NE(described.out.find("src (tracked InputTag, required)"), std::string::npos) << described.out;
}

TEST(RunMessages, TheSummaryCountsInWordsAndNamesTheFileWritten) {
  pellix::test::TempDir dir("pellix-run-messages");
  // Because of the cd, the relative three.root lands in the temporary directory, while the job
  // file is reached through the source directory's path.
  auto const r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + runner() + " --no-progress " +
                            shellQuote(PELLIX_SOURCE_DIR "/examples/full_job.py") + " -n 3 -o three.root");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With -n 3 the text has a plural and two singulars: "3 events" but "1 luminosity block" and "1
  // run". The match stops at the comma, so whatever the summary prints after it is not checked.
  EXPECT_NE(r.out.find("3 events read, 3 accepted, 1 luminosity block, 1 run,"), std::string::npos) << r.out;
  // The name is expected as given to -o, without a directory, and the newline pins it as the end
  // of the line.
  EXPECT_NE(r.out.find("pellix-run: wrote 3 events to three.root\n"), std::string::npos) << r.out;
}

// The vertex producer of the README's own job, with `change` applied to its
// parameters' text.
std::string vertexJob(std::string const& change) {
  std::string parameters =
      "pvSrc=px.InputTag('offlineSlimmedPrimaryVertices'), goodPvCut=px.string('!isFake && ndof > 4'),"
      " svSrc=px.InputTag('slimmedSecondaryVertices'), svCut=px.string('pt > 0'), dlenMin=px.double(0),"
      " dlenSigMin=px.double(3), storeCharge=px.bool(True), pvName=px.string('PV'), svName=px.string('SV'),"
      " svDoc=px.string('secondary vertices')";
  // `change` reads "old -> new", split at the first arrow. Without an arrow, as with the empty
  // string, the parameters stay as they are and the job is the unmodified one.
  auto const arrow = change.find(" -> ");
  if (arrow != std::string::npos) {
    auto const at = parameters.find(change.substr(0, arrow));
    // Only the first occurrence is replaced, and the 4 skipped characters are the arrow with its
    // spaces. For "pvSrc= -> pvSrcc=" the arrow is at 6, so the 6 characters "pvSrc=" become
    // "pvSrcc=". Old text that does not occur changes nothing and raises no error, so it must
    // match the parameters above to the letter.
    if (at != std::string::npos) parameters.replace(at, arrow, change.substr(arrow + 4));
  }
  return "import pellix.config as px\n"
         "process = px.Process('T')\n"
         "process.vertexTable = px.EDProducer('VertexTableProducer', " +
         parameters +
         ")\n"
         "process.out = px.OutputModule('PellixOutputModule', fileName=px.untracked.string('v.root'))\n"
         "process.p = px.Path(process.vertexTable)\n"
         "process.e = px.EndPath(process.out)\n";
}

// The first line of a failed job names the mistake: the file, module and
// parameter, and the likely intended name; the framework's trace only with
// --verbose.
TEST(RunMessages, TheFirstLineNamesTheMistake) {
  pellix::test::TempDir dir("pellix-run-messages");
  struct Case {
    char const* what;
    std::string job;  // the job file's text; empty: no file
    // Used both as the name the job is written under and as the argument on the command line,
    // relative to the temporary directory.
    char const* file;
    std::string firstLine;
  };
  std::vector<Case> const cases{
      {"misspelt job file", "", "ful_job.py",
       "pellix-run: Cannot open job file ful_job.py: No such file or directory; did you mean full_job.py?"},
      {"misspelt parameter of a module that accepts any", vertexJob("pvSrc= -> pvSrcc="), "misspelt.py",
       "pellix-run: Parameter 'pvSrc' (tracked InputTag) is missing in module 'vertexTable'; the job sets 'pvSrcc' "
       "instead: a misspelling of 'pvSrc'?"},
      {"wrong type", vertexJob("svCut=px.string('pt > 0') -> svCut=px.int32(3)"), "type.py",
       "pellix-run: Parameter 'svCut' in module 'vertexTable': the job gives tracked int32, the module expects "
       "tracked string"},
      {"bad cut", vertexJob("ndof > 4 -> ndoff > 4"), "cut.py",
       "pellix-run: module 'vertexTable', parameter 'goodPvCut': failed to parse \"!isFake && ndoff > 4\": unknown "
       "name 'ndoff' at character 12"},
      {"misspelt parameter of a described module",
       "import pellix.config as px\nprocess = px.Process('T')\nprocess.out = px.OutputModule('PellixOutputModule', "
       "fileName=px.untracked.string('a.root'), compresionLevel=px.untracked.int32(4))\n"
       "process.e = px.EndPath(process.out)\n",
       "described.py",
       "pellix-run: described.py: module 'out': unknown parameter 'compresionLevel' (untracked int32); did you mean "
       "'compressionLevel'?"},
      {"Python error", "import pellix.config as px\nprocess = px.Process('T')\nx = 1 / 0\n", "python.py",
       "pellix-run: python.py, line 3: ZeroDivisionError: division by zero"},
  };
  // Gives the first case a neighbour to suggest: ful_job.py does not exist, and full_job.py is the
  // name the message should offer. The unnamed stream closes at the end of the statement, so the
  // text is on disk before a command runs.
  std::ofstream(dir / "full_job.py") << vertexJob("");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.job.empty()) std::ofstream(dir / c.file) << c.job;
    auto const r =
        runCommand("cd " + shellQuote(dir.path().string()) + " && " + runner() + " --no-progress " + c.file + " -n 1");
    EXPECT_EQ(r.exitCode, 1);
    // Cuts at the first newline and compares the rest exactly. If there is no newline, find gives
    // npos and substr takes the whole output.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine) << r.err;
    EXPECT_EQ(r.err.find("while "), std::string::npos) << "no framework trace without --verbose: " << r.err;
    // runpy is the Python standard library's script runner; its name here would mean that
    // traceback frames from outside the user's job were printed.
    EXPECT_EQ(r.err.find("runpy"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("dump.py"), std::string::npos) << r.err;
  }
  // Runs type.py again, which the "wrong type" case left in the directory, so this has to come
  // after the loop. The same failure must now show the trace that the loop requires to be absent.
  auto const verbose =
      runCommand("cd " + shellQuote(dir.path().string()) + " && " + runner() + " --no-progress --verbose type.py -n 1");
  EXPECT_NE(verbose.err.find("  while Constructing module VertexTableProducer/'vertexTable'"), std::string::npos)
      << verbose.err;
}

// Standard output carries only the machine-readable answer; the jet
// library's banner goes to standard error, once.
TEST(RunMessages, SourceLayoutPrintsOnlyItsJsonOnStandardOutput) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir("pellix-run-messages");
  auto const r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + runner() + " --no-progress " +
                            shellQuote(PELLIX_SOURCE_DIR "/examples/hepmc_job.py") + " --source-layout -- " +
                            shellQuote(pellix::test::fixture("hepmc/pythia-ee-Z-100ev.hepmc3").string()) + " h.root");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // An exact comparison of the whole output: one extra line on standard output, such as a banner,
  // would fail it.
  EXPECT_EQ(r.out, "{\"events\": 100, \"eventsPerLuminosityBlock\": 0}\n");
  auto const banner = r.err.find("FastJet release");
  EXPECT_NE(banner, std::string::npos) << r.err;
  // Searching from one past the first hit finds only a second banner. If there was none at all,
  // npos + 1 wraps to 0 and the search covers everything again, so only the check before it fails.
  EXPECT_EQ(r.err.find("FastJet release", banner + 1), std::string::npos) << r.err;
}

// An LHE file cut inside its 18th event: the error names the line, and the
// next line says where the 17 events before it are.
TEST(RunMessages, AFailedJobSaysWhatItKept) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir("pellix-run-messages");
  fs::path const lhe = pellix::test::sharedDir() / "fixtures/lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz";
  auto const unpacked =
      runCommand("(gzip -dc " + shellQuote(lhe.string()) + " > " + shellQuote((dir / "cut.lhe").string()) + ")");
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  fs::resize_file(dir / "cut.lhe", 60000);
  // No -n here, so the job reads on until it meets the cut.
  auto const r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + runner() + " --no-progress " +
                            shellQuote(PELLIX_SOURCE_DIR "/examples/lhe_job.py") + " -- cut.lhe cut.root");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cut.lhe, line 1163"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pellix-run: the 17 events before it are in cut.root\n"), std::string::npos) << r.err;
  // Opens the output independently of what the runner says: the file must be readable although the
  // job failed, and Events must hold the same 17 entries that the message promises.
  auto const rc = pellix::test::runRootcheck(dir / "cut.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  EXPECT_EQ((*pellix::test::findKey(rc.json, "Events"))["entries"], 17);
}

}  // namespace
