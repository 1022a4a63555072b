// The main job's output file when the job is stopped, killed or cannot
// write: a stop signal closes a file equal to a clean run of the same
// events; a killed job's file (written under a temporary name) is rebuilt by
// pellix-recover up to its last complete cluster; a write error fails the
// job once, naming the file. A failing job leaves an earlier file of the
// same name as it was, a second job writing the same file is refused, and
// so is an output that is one of the job's input files.
#include "testutil/BackgroundCommand.h"
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::test::BackgroundCommand;
using pellix::test::readFile;
using pellix::test::TempDir;

const fs::path kSource = PELLIX_SOURCE_DIR;
constexpr int kEvents = 1300;
constexpr int kCluster = 200;

std::string quoted(fs::path const& p) { return "'" + p.string() + "'"; }

std::string tool(std::string const& name) { return quoted(pellix::test::binaryDir() / "bin" / name); }

// The main job, smaller, with a cluster every kCluster events, writing
// `file` into `dir`.
void writeJob(fs::path const& dir, std::string const& file = "out.root") {
  std::ofstream(dir / "job.py") << "import pellix.config as px\n"
                                   "from full_job import process\n"
                                   "process.source.numberOfEvents = "
                                << kEvents
                                << "\n"
                                   "process.source.eventsPerLuminosityBlock = 200\n"
                                   "process.out.autoFlush = px.untracked.int32("
                                << kCluster << ")\n"
                                << "process.out.fileName = px.untracked.string('" << file << "')\n";
}

// Where the job writes until it closes its file, and the journal of that.
const std::string kWriting = "out.root.partial";
const std::string kJournal = "out.root.partial.recovery";

// The shell command running that job in `dir`; `before` goes before the
// program (limits, traps).
std::string jobCommand(fs::path const& dir, std::string const& arguments = "", std::string const& before = "") {
  return "cd " + quoted(dir) + " && " + before + " PYTHONPATH=" + quoted(kSource / "examples") +
         " PELLIX_REPRODUCIBLE=1 exec " + tool("pellix-run") + " --no-progress job.py " + arguments;
}

std::uintmax_t sizeOf(fs::path const& path) {
  std::error_code ec;
  auto const size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::size_t occurrences(std::string const& text, std::string const& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What a clean run of the whole job writes, read once by rootcheck.
struct CleanRun {
  fs::path file;
  std::uintmax_t size = 0;
  nlohmann::json json;
};

CleanRun const& cleanRun() {
  static TempDir dir("pellix-clean");
  static CleanRun run = [] {
    writeJob(dir.path());
    const auto result = pellix::test::runCommand(jobCommand(dir.path()));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    CleanRun r{dir / "out.root", sizeOf(dir / "out.root"), {}};
    r.json = pellix::test::runRootcheck(r.file).json;
    return r;
  }();
  return run;
}

// The first `entries` entries of every branch of a tree, as rootcheck reads them.
nlohmann::json firstEntries(nlohmann::json const& tree, std::size_t entries) {
  nlohmann::json values = nlohmann::json::object();
  for (auto const& [branch, column] : tree.at("values").items())
    values[branch] = nlohmann::json(
        std::vector<nlohmann::json>(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(entries)));
  return values;
}

// The file's trees hold the first entries of the clean run's, value for
// value, and its string objects are the clean run's.
void expectPrefixOfCleanRun(nlohmann::json const& file) {
  auto const& clean = cleanRun().json;
  for (char const* name : {"Events", "LuminosityBlocks", "Runs"}) {
    SCOPED_TRACE(name);
    auto const* tree = pellix::test::findKey(file, name);
    ASSERT_NE(tree, nullptr);
    const std::size_t entries = (*tree)["entries"];
    ASSERT_LE(entries, (*pellix::test::findKey(clean, name))["entries"].get<std::size_t>());
    EXPECT_EQ((*tree)["values"], firstEntries(*pellix::test::findKey(clean, name), entries));
  }
  for (auto const& key : file["keys"]) {
    if (key["class"] != "TObjString") continue;
    EXPECT_EQ(key["string"], (*pellix::test::findKey(clean, key["name"]))["string"]);
  }
}

// Entries of the Events tree whose baskets are all in the file, found by
// walking its records as a reader would without the key list.
long long eventsInWrittenBaskets(fs::path const& path) {
  const std::string bytes = readFile(path);
  auto number = [&](std::size_t at, int size) {
    unsigned long long v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return v;
  };
  auto string = [&](std::size_t& at) {
    std::size_t n = static_cast<unsigned char>(bytes.at(at++));
    if (n == 255) {
      n = number(at, 4);
      at += 4;
    }
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
  };
  std::map<std::string, long long> entries;
  for (std::size_t at = 100; at + 4 <= bytes.size();) {
    auto const nbytes = static_cast<std::size_t>(number(at, 4));
    if (nbytes == 0 || at + nbytes > bytes.size()) break;
    bool const big = number(at + 4, 2) > 1000;
    std::size_t field = at + 18 + (big ? 16 : 8);
    const std::string className = string(field);
    const std::string name = string(field);
    const std::string title = string(field);
    if (className == "TBasket" && title == "Events") entries[name] += static_cast<long long>(number(field + 10, 4));
    at += nbytes;
  }
  auto const& clean = *pellix::test::findKey(cleanRun().json, "Events");
  long long complete = kEvents;
  for (auto const& branch : clean["branches"]) complete = std::min(complete, entries[branch["name"]]);
  return complete;
}

TEST(CrashSafeOutput, AStopSignalClosesTheSameFileAsACleanRunOfTheEventsProcessed) {
  PELLIX_REQUIRE_ROOTCHECK();
  for (int const signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    writeJob(dir.path());
    BackgroundCommand job(jobCommand(dir.path()));
    // After the first cluster, so that events are in flight.
    ASSERT_TRUE(pellix::test::waitFor([&] { return fs::exists(dir / kJournal); }));
    job.signal(signal);
    auto const status = job.wait();
    ASSERT_EQ(status.exitCode, 128 + signal) << status.err;
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(status.err, match, std::regex("after ([0-9]+) events; ([0-9]+) events written to out.root")))
        << status.err;
    const std::string events = match[1];
    EXPECT_EQ(match[2], events);
    EXPECT_FALSE(fs::exists(dir / kJournal));
    EXPECT_FALSE(fs::exists(dir / kWriting));

    auto const rc = pellix::test::runRootcheck(dir / "out.root");
    ASSERT_EQ(rc.exitCode, 0) << rc.err;
    EXPECT_EQ((*pellix::test::findKey(rc.json, "Events"))["entries"], std::stoi(events));
    expectPrefixOfCleanRun(rc.json);

    fs::rename(dir / "out.root", dir / "stopped.root");
    auto const clean = pellix::test::runCommand(jobCommand(dir.path(), "-n " + events));
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_TRUE(readFile(dir / "stopped.root") == readFile(dir / "out.root"));
  }
}

TEST(CrashSafeOutput, AKilledJobsFileIsRebuiltUpToItsLastCompleteCluster) {
  PELLIX_REQUIRE_ROOTCHECK();
  CleanRun const& clean = cleanRun();
  ASSERT_GT(clean.size, 0u);
  struct Moment {
    char const* what;
    std::function<bool(fs::path const& dir)> reached;
  };
  auto grownTo = [&](double fraction) {
    return [&clean, fraction](const fs::path& dir) {
      return static_cast<double>(sizeOf(dir / kWriting)) >= fraction * static_cast<double>(clean.size);
    };
  };
  const std::vector<Moment> moments{
      {"after the first cluster", [](fs::path const& dir) { return fs::exists(dir / kJournal); }},
      {"a third of the way", grownTo(0.33)},
      {"two thirds of the way", grownTo(0.66)},
      {"while closing", grownTo(0.97)},
  };
  int killed = 0;
  for (Moment const& moment : moments) {
    SCOPED_TRACE(moment.what);
    TempDir dir;
    writeJob(dir.path());
    BackgroundCommand job(jobCommand(dir.path()));
    ASSERT_TRUE(pellix::test::waitFor([&] { return moment.reached(dir.path()) || !job.running(); }));
    job.signal(SIGKILL);
    if (job.wait().signal != SIGKILL) continue;  // it had finished
    ++killed;

    EXPECT_FALSE(fs::exists(dir / "out.root"));
    auto const ls = pellix::test::runCommand(tool("pellix-ls") + " " + quoted(dir / kWriting));
    EXPECT_EQ(ls.exitCode, 1);
    EXPECT_NE(ls.err.find("the file was not closed"), std::string::npos) << ls.err;
    EXPECT_NE(ls.err.find("pellix-recover " + (dir / kWriting).string()), std::string::npos) << ls.err;

    long long const complete = eventsInWrittenBaskets(dir / kWriting);
    // Found from the final name.
    auto const recover = pellix::test::runCommand(tool("pellix-recover") + " " + quoted(dir / "out.root"));
    ASSERT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_TRUE(fs::exists(dir / "out.root.damaged"));
    EXPECT_TRUE(fs::exists(dir / "out.root.damaged.recovery"));
    EXPECT_FALSE(fs::exists(dir / kWriting));
    auto const rc = pellix::test::runRootcheck(dir / "out.root");
    ASSERT_EQ(rc.exitCode, 0) << rc.err;
    expectPrefixOfCleanRun(rc.json);
    long long const events = (*pellix::test::findKey(rc.json, "Events"))["entries"];
    // Every complete cluster, but the one whose checkpoint the kill may have
    // interrupted.
    // When every basket is written, the close was under way: its checkpoint
    // follows the last (short) cluster.
    long long const lastCluster = complete == kEvents ? complete : complete / kCluster * kCluster;
    long long const checkpointBefore = (lastCluster - 1) / kCluster * kCluster;
    EXPECT_TRUE(events == lastCluster || events == checkpointBefore)
        << events << " events recovered, " << complete << " in written baskets";
    EXPECT_TRUE(events % kCluster == 0 || events == kEvents) << events;
  }
  EXPECT_GE(killed, 3);
}

TEST(CrashSafeOutput, AFileKilledBeforeItsFirstClusterCannotBeRecovered) {
  TempDir dir;
  writeJob(dir.path());
  BackgroundCommand job(jobCommand(dir.path()));
  ASSERT_TRUE(pellix::test::waitFor([&] { return sizeOf(dir / kWriting) > 0; }));
  job.signal(SIGKILL);
  job.wait();
  if (fs::exists(dir / kJournal)) GTEST_SKIP() << "the first cluster was complete before the kill";
  auto const recover = pellix::test::runCommand(tool("pellix-recover") + " " + quoted(dir / "out.root"));
  EXPECT_EQ(recover.exitCode, 1);
  EXPECT_NE(recover.err.find("no recovery journal"), std::string::npos) << recover.err;
  EXPECT_TRUE(fs::exists(dir / kWriting));
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  EXPECT_FALSE(fs::exists(dir / "out.root.damaged"));
}

// A write that fails (file-size limit standing in for a full disk) stops the
// job with one error naming the file and the system's reason; what the
// journal holds is recovered, all of it when the failure came at closing.
// A job report that cannot be written either (here a folder has its name)
// is named after that error, with its own reason.
TEST(CrashSafeOutput, AWriteErrorFailsTheJobOnceAndTheFileCanBeRecovered) {
  PELLIX_REQUIRE_ROOTCHECK();
  CleanRun const& clean = cleanRun();
  struct Case {
    char const* what;
    std::uintmax_t limit;
    bool allEvents;
  };
  for (Case const& c : {Case{"half-way", clean.size / 2, false}, Case{"while closing", clean.size - 2000, true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeJob(dir.path());
    fs::create_directory(dir / "report.json");
    // Blocks of 512 bytes; a write past the limit fails with EFBIG.
    auto const run = pellix::test::runCommand(jobCommand(
        dir.path(), "--job-report report.json", "trap '' XFSZ; ulimit -f " + std::to_string(c.limit / 512) + ";"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    auto const reportError = run.err.find("Cannot write the job report report.json: Is a directory");
    ASSERT_NE(reportError, std::string::npos) << run.err;
    EXPECT_EQ(occurrences(run.err.substr(0, reportError), "File too large"), 1u) << run.err;
    EXPECT_NE(run.err.find(kWriting + ": write error"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.root"));
    EXPECT_EQ(run.err.find("Error closing"), std::string::npos) << run.err;

    auto const recover = pellix::test::runCommand(tool("pellix-recover") + " " + quoted(dir / "out.root") + " " +
                                                  quoted(dir / "recovered.root"));
    ASSERT_EQ(recover.exitCode, 0) << recover.err;
    auto const rc = pellix::test::runRootcheck(dir / "recovered.root");
    ASSERT_EQ(rc.exitCode, 0) << rc.err;
    expectPrefixOfCleanRun(rc.json);
    if (c.allEvents) {
      EXPECT_EQ((*pellix::test::findKey(rc.json, "Events"))["entries"], kEvents);
    }
  }
}

TEST(CrashSafeOutput, AFullDiskFailsTheJobNamingTheFileAndTheReason) {
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (pellix::test::runCommand("mount -t tmpfs -o size=200k tmpfs " + quoted(disk)).exitCode != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  writeJob(disk);
  auto const run = pellix::test::runCommand(jobCommand(disk));
  pellix::test::runCommand("umount " + quoted(disk));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(occurrences(run.err, "No space left on device"), 1u) << run.err;
  EXPECT_NE(run.err.find((disk / "out.root").filename().string()), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Error closing"), std::string::npos) << run.err;
}

TEST(CrashSafeOutput, AMissingOrVanishedOutputFolderFailsTheJob) {
  TempDir dir;
  writeJob(dir.path(), "missing/out.root");
  auto const missing = pellix::test::runCommand(jobCommand(dir.path()));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("missing/out.root: cannot create file: No such file or directory"), std::string::npos)
      << missing.err;

  fs::create_directory(dir / "gone");
  writeJob(dir.path(), "gone/out.root");
  BackgroundCommand job(jobCommand(dir.path()));
  ASSERT_TRUE(pellix::test::waitFor([&] { return sizeOf(dir / "gone" / kWriting) > 0; }));
  fs::remove_all(dir / "gone");
  auto const status = job.wait();
  EXPECT_EQ(status.exitCode, 1) << status.err;
  EXPECT_NE(status.err.find("gone/out.root"), std::string::npos) << status.err;
  EXPECT_NE(status.err.find("No such file or directory"), std::string::npos) << status.err;
}

// The input of an LHE or HepMC job named as its output, however spelt, is
// refused before anything is written, and stays as it was.
TEST(CrashSafeOutput, AnOutputThatIsOneOfTheJobsInputsIsRefused) {
  PELLIX_REQUIRE_SHARED();
  struct Job {
    char const* file;
    char const* fixture;
  };
  for (Job const job :
       {Job{"lhe_job.py", "lhe/powheg-box-v2-Z.lhe"}, Job{"hepmc_job.py", "hepmc/pp-10ev-v3.03.hepmc3"}}) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    fs::copy_file(pellix::test::fixture(job.fixture), dir / "input");
    std::string const original = readFile(dir / "input");
    fs::create_symlink(dir / "input", dir / "symlink");
    fs::create_hard_link(dir / "input", dir / "hardlink");
    for (std::string const& spelling :
         std::vector<std::string>{"input", "./sub/../input", (dir / "input").string(), "symlink", "hardlink"}) {
      SCOPED_TRACE(std::string(job.file) + " into " + spelling);
      auto const run = pellix::test::runPellixJob(dir.path(), kSource / "examples" / job.file,
                                                  "-- input " + pellix::test::shellQuote(spelling));
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_NE(run.err.find("the output file " + spelling + " is the job's input file " + (dir / "input").string()),
                std::string::npos)
          << run.err;
      EXPECT_TRUE(readFile(dir / "input") == original);
      EXPECT_FALSE(fs::exists(dir / (spelling + ".partial")));
    }
    // The output's temporary file and its journal are written too.
    for (std::string const& written : {std::string("out.root.partial"), std::string("out.root.partial.recovery")}) {
      SCOPED_TRACE(std::string(job.file) + " reading " + written);
      fs::copy_file(dir / "input", dir / written);
      auto const run =
          pellix::test::runPellixJob(dir.path(), kSource / "examples" / job.file, "-- " + written + " out.root");
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_NE(run.err.find(", and " + written + " is the job's input file " + (dir / written).string()),
                std::string::npos)
          << run.err;
      EXPECT_TRUE(readFile(dir / written) == original);
      EXPECT_FALSE(fs::exists(dir / "out.root"));
      fs::remove(dir / written);
    }
  }
}

// Whatever has the temporary file's name (a link to another file, an
// earlier job's leftover) is never written through: it is replaced, and
// what it pointed to stays. A final name that is a symbolic link is
// refused: the finished file would replace the link.
TEST(CrashSafeOutput, LinksAtTheTemporaryNameAreNotWrittenThroughAndALinkedOutputIsRefused) {
  PELLIX_REQUIRE_SHARED();
  TempDir dir;
  fs::copy_file(pellix::test::fixture("lhe/powheg-box-v2-Z.lhe"), dir / "in.lhe");
  std::ofstream(dir / "victim") << "not to be touched\n";
  fs::path const lheJob = kSource / "examples/lhe_job.py";
  struct Case {
    char const* what;
    std::function<void(fs::path const&)> prepare;
  };
  const Case cases[] = {
      {"a symbolic link", [](fs::path const& d) { fs::create_symlink(d / "victim", d / "out.root.partial"); }},
      {"a hard link", [](fs::path const& d) { fs::create_hard_link(d / "victim", d / "out.root.partial"); }},
      {"a dangling symbolic link",
       [](fs::path const& d) { fs::create_symlink(d / "nowhere", d / "out.root.partial"); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(dir.path());
    auto const run = pellix::test::runPellixJob(dir.path(), lheJob, "-- in.lhe out.root");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir / "victim"), "not to be touched\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.root.partial")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out.root")));
    fs::remove(dir / "out.root");
  }
  fs::create_symlink(dir / "victim", dir / "out.root");
  auto const linked = pellix::test::runPellixJob(dir.path(), lheJob, "-- in.lhe out.root");
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_NE(linked.err.find("out.root: is a symbolic link (to " + (dir / "victim").string() + ")"), std::string::npos)
      << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir / "out.root"));
  EXPECT_EQ(readFile(dir / "victim"), "not to be touched\n");
}

// A close that fails must not leave a file that looks closed: here the
// journal's last checkpoint, the job's only one, cannot be written (a folder
// has its name). The file stays unclosed under its temporary name.
TEST(CrashSafeOutput, AFileWhoseClosingFailsIsNotMarkedClosed) {
  TempDir dir;
  writeJob(dir.path());
  fs::create_directories(dir / kJournal / "taken");
  auto const run = pellix::test::runCommand(jobCommand(dir.path(), "-n 50"));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(kJournal), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  auto const ls = pellix::test::runCommand(tool("pellix-ls") + " " + quoted(dir / kWriting));
  EXPECT_EQ(ls.exitCode, 1) << ls.out;
  EXPECT_NE(ls.err.find("the file was not closed"), std::string::npos) << ls.err;
}

// A killed job's file with its journal holds events: the next job on that
// name refuses to start, even one that would fail at its first event, and
// says how to go on; --overwrite-partial replaces it.
TEST(CrashSafeOutput, ARecoverablePartialIsKeptUntilRecoveredOrOverwritten) {
  PELLIX_REQUIRE_ROOTCHECK();
  CleanRun const& clean = cleanRun();
  TempDir dir;
  writeJob(dir.path());
  auto const failed = pellix::test::runCommand(
      jobCommand(dir.path(), "", "trap '' XFSZ; ulimit -f " + std::to_string(clean.size / 2 / 512) + ";"));
  ASSERT_EQ(failed.exitCode, 1) << failed.err;
  ASSERT_TRUE(fs::exists(dir / kJournal));
  std::string const partial = readFile(dir / kWriting);
  std::ofstream(dir / "failing.py") << "import pellix.config as px\nfrom job import process\n"
                                       "process.out.compressionAlgorithm = px.untracked.string('NOPE')\n";
  for (std::string const& job : {"job.py", "failing.py"}) {
    SCOPED_TRACE(job);
    auto const again =
        pellix::test::runCommand("cd " + quoted(dir.path()) + " && PYTHONPATH=" + quoted(kSource / "examples") + ":. " +
                                 tool("pellix-run") + " --no-progress " + job + " -n 10");
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_NE(again.err.find(kWriting + " holds the data of an earlier job on out.root that did not finish"),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("run 'pellix-recover out.root'"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("--overwrite-partial"), std::string::npos) << again.err;
    EXPECT_TRUE(readFile(dir / kWriting) == partial);
    EXPECT_TRUE(fs::exists(dir / kJournal));
  }
  auto const overwritten = pellix::test::runCommand(jobCommand(dir.path(), "-n 10 --overwrite-partial"));
  ASSERT_EQ(overwritten.exitCode, 0) << overwritten.err;
  EXPECT_FALSE(fs::exists(dir / kWriting));
  EXPECT_FALSE(fs::exists(dir / kJournal));
  auto const rc = pellix::test::runRootcheck(dir / "out.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  EXPECT_EQ((*pellix::test::findKey(rc.json, "Events"))["entries"], 10);
}

// A job that fails before writing an event, by its input or by its
// configuration, leaves the file an earlier job wrote under that name.
TEST(CrashSafeOutput, AFailingJobLeavesTheEarlierFileOfItsNameAsItWas) {
  PELLIX_REQUIRE_SHARED();
  TempDir dir;
  fs::copy_file(pellix::test::fixture("lhe/powheg-box-v2-Z.lhe"), dir / "in.lhe");
  std::ofstream(dir / "bad_compression.py") << "import sys\n"
                                               "sys.path.insert(0, '"
                                            << (kSource / "examples").string()
                                            << "')\n"
                                               "import pellix.config as px\n"
                                               "from lhe_job import process\n"
                                               "process.out.compressionAlgorithm = px.untracked.string('NOPE')\n";
  fs::path const lheJob = kSource / "examples/lhe_job.py";
  auto const good = pellix::test::runPellixJob(dir.path(), lheJob, "-- in.lhe p.root");
  ASSERT_EQ(good.exitCode, 0) << good.err;
  std::string const written = readFile(dir / "p.root");
  struct Failure {
    char const* what;
    fs::path job;
    char const* arguments;
    char const* message;
  };
  for (Failure const& f : {Failure{"a missing input", lheJob, "-- missing.lhe p.root", "missing.lhe"},
                           Failure{"an unknown compression algorithm", dir / "bad_compression.py", "-- in.lhe p.root",
                                   "unknown compression algorithm 'NOPE'"}}) {
    SCOPED_TRACE(f.what);
    auto const failed = pellix::test::runPellixJob(dir.path(), f.job, f.arguments);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find(f.message), std::string::npos) << failed.err;
    EXPECT_TRUE(readFile(dir / "p.root") == written);
    EXPECT_FALSE(fs::exists(dir / "p.root.partial"));
  }
}

// A second job writing the file another one is writing fails at once, naming
// it, and so does pellix-recover on it; the first one's file is whole.
TEST(CrashSafeOutput, ASecondJobOrARecoveryOfTheFileBeingWrittenIsRefused) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  writeJob(dir.path());
  std::ofstream(dir / "job.py", std::ios::app) << "process.source.numberOfEvents = 100000000\n";
  BackgroundCommand first(jobCommand(dir.path()));
  ASSERT_TRUE(pellix::test::waitFor([&] { return fs::exists(dir / kJournal); }));
  auto const second = pellix::test::runCommand(jobCommand(dir.path(), "-n 50"));
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_NE(second.err.find("out.root: another job is writing this file"), std::string::npos) << second.err;
  // Nor is the file rebuilt under the running job: by either name.
  for (std::string const& name : {std::string("out.root"), kWriting}) {
    auto const recover = pellix::test::runCommand(tool("pellix-recover") + " " + quoted(dir / name));
    EXPECT_EQ(recover.exitCode, 1) << recover.out;
    EXPECT_NE(recover.err.find(kWriting + ": a running job is writing this file"), std::string::npos) << recover.err;
    EXPECT_FALSE(fs::exists(dir / "out.root"));
    EXPECT_FALSE(fs::exists(dir / "out.root.damaged"));
  }
  ASSERT_TRUE(first.running());
  first.signal(SIGTERM);
  auto const status = first.wait();
  ASSERT_EQ(status.exitCode, 128 + SIGTERM) << status.err;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(status.err, match, std::regex("([0-9]+) events written to out.root"))) << status.err;
  auto const rc = pellix::test::runRootcheck(dir / "out.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  EXPECT_EQ((*pellix::test::findKey(rc.json, "Events"))["entries"], std::stoi(match[1]));
  EXPECT_FALSE(fs::exists(dir / kWriting));
}

// pellix-recover refuses to write into a folder or over the journal it reads,
// before writing anything.
TEST(CrashSafeOutput, RecoveringIntoAFolderOrOverTheJournalIsRefused) {
  PELLIX_REQUIRE_ROOTCHECK();
  CleanRun const& clean = cleanRun();
  TempDir dir;
  writeJob(dir.path());
  auto const run = pellix::test::runCommand(
      jobCommand(dir.path(), "", "trap '' XFSZ; ulimit -f " + std::to_string(clean.size / 2 / 512) + ";"));
  ASSERT_EQ(run.exitCode, 1) << run.err;
  ASSERT_TRUE(fs::exists(dir / kJournal));
  std::string const journal = readFile(dir / kJournal);
  fs::create_directory(dir / "folder");
  struct Case {
    std::string out;
    std::string message;
  };
  for (Case const& c : {Case{"folder", "folder: is a folder"}, Case{kJournal, "is the recovery journal of"}}) {
    SCOPED_TRACE(c.out);
    auto const recover =
        pellix::test::runCommand("cd " + quoted(dir.path()) + " && " + tool("pellix-recover") + " out.root " + c.out);
    EXPECT_EQ(recover.exitCode, 1) << recover.out;
    EXPECT_NE(recover.err.find(c.message), std::string::npos) << recover.err;
    EXPECT_TRUE(readFile(dir / kJournal) == journal);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_FALSE(fs::exists(dir / (c.out + ".recovering")));
  }
}

}  // namespace
