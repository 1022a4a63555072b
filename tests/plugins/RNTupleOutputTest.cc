// outputFormat "RNTuple": the example jobs written as RNTuple and as TTree
// hold the same values, field by field, as rootcheck (JSROOT) reads them;
// pellix's own reader reads every field; the file is byte-identical for
// any number of threads.
#include "rootio/interface/TFile.h"
#include "rootio/ntuple/FieldValues.h"
#include "rootio/ntuple/NTupleReader.h"
#include "testutil/BackgroundCommand.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using pellix::test::shellQuote;
using rootio::ntuple::Locator;

// Runs example jobs in temporary directories and compares the files they leave in three ways: as
// rootcheck's JSON values, as the texts NTupleReader gives, and as raw bytes. rntupleJob writes a
// wrapper that switches an example to RNTuple output; the tests that need several clusters also
// pass it a checkpoint interval. The later tests merge, damage, kill and stop such jobs, and take
// an undisturbed run of the same wrapper as the reference for the values.
const fs::path kSource = PELLIX_SOURCE_DIR;

// A job file running examples/`job` with the Events table as an RNTuple.
fs::path rntupleJob(fs::path const& dir, std::string const& job, std::string const& settings = "") {
  // The name depends only on the job, so a second call with the same directory and job overwrites
  // the first wrapper, whatever its settings.
  const fs::path path = dir / ("rntuple_" + job);
  std::ofstream out(path);
  // The paths go through json's dump to become quoted, escaped string literals that Python reads
  // as well. The examples folder is put on sys.path because run_path of a plain script does not
  // add it. `settings` comes last, so its lines can use `process` and `px`.
  out << "import runpy, sys\n"
      << "sys.path.insert(0, " << json((kSource / "examples").string()).dump() << ")\n"
      << "process = runpy.run_path(" << json((kSource / "examples" / job).string()).dump() << ")['process']\n"
      << "import pellix.config as px\n"
      << "process.out.outputFormat = px.untracked.string('RNTuple')\n"
      << settings;
  return path;
}

// A file that cannot be opened gives an empty string, so the caller checks the job's exit code
// first.
std::string readBytes(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every branch of the TTree form equals its field in the RNTuple form: a
// scalar its field, nX the size of collection X, X_col the items' col.
void expectSameValues(json const& tree, json const& ntuple) {
  // The two defaults differ, so a report without "entries" on both sides fails instead of
  // comparing equal.
  ASSERT_EQ(ntuple.value("entries", -1), tree.value("entries", -2));
  json const& tv = tree["values"];
  json const& nv = ntuple["values"];
  std::set<std::string> used;  // fields that a branch matched
  for (auto const& [branch, values] : tv.items()) {
    // The exact name is tried before the prefix rules: PV_z is a field of its own and must not be
    // taken for column z of a collection PV.
    if (nv.contains(branch)) {
      EXPECT_EQ(nv[branch], values) << branch;
      used.insert(branch);
      continue;
    }
    // Entries of 2, 0 and 3 items must give the counts [2, 0, 3]. This match is also what marks a
    // collection as used.
    if (branch[0] == 'n' && nv.contains(branch.substr(1))) {
      json sizes = json::array();
      for (json const& entry : nv[branch.substr(1)]) sizes.push_back(entry.size());
      EXPECT_EQ(sizes, values) << branch;
      used.insert(branch.substr(1));
      continue;
    }
    // The cut is at the first underscore, so a column name may hold more of them but a collection
    // name may not: A_b_c is column b_c of A.
    const std::size_t cut = branch.find('_');
    ASSERT_NE(cut, std::string::npos) << branch << " has no field";
    const std::string table = branch.substr(0, cut), column = branch.substr(cut + 1);
    ASSERT_TRUE(nv.contains(table)) << branch << " has no field";
    // Turns the rows of items into one list per entry for this column. An entry without items
    // stays as an empty list, which keeps the entries aligned, and at() throws if an item lacks
    // the column.
    json items = json::array();
    for (json const& entry : nv[table]) {
      json row = json::array();
      for (json const& item : entry) row.push_back(item.at(column));
      items.push_back(row);
    }
    EXPECT_EQ(items, values) << branch;
  }
  // Columns of a collection do not add to `used`, so a collection without its count branch makes
  // the sizes differ, as does a scalar field that no branch matched.
  EXPECT_EQ(used.size(), nv.size()) << "fields without a branch";
}

// pellix's reader reads every field of the RNTuple.
void expectOwnReaderReadsAll(fs::path const& file) {
  TFile f(file.string().c_str());
  const rootio::ntuple::NTupleReader reader(f, "Events");
  // The FieldValues object is built for each top-level field even when there are no entries, so
  // the "-n 0" job still exercises that step.
  for (std::uint32_t field : reader.SubFields(rootio::ntuple::NTupleReader::kTopLevel)) {
    const rootio::ntuple::FieldValues values(reader, field);
    // The last entry is the one read; with no entries there is no last index to ask for.
    if (reader.Entries() > 0) {
      EXPECT_NO_THROW(values.Text(reader.Entries() - 1)) << reader.QualifiedName(field);
    }
  }
}

struct JobCase {
  char const* job;
  std::string arguments;  // after "--": input and output
  char const* output;
  char const* options;
};

// Each case runs the example as it stands and through the wrapper with the same arguments, then
// compares the two. The "-n 0" case covers a file with fields but no entries.
TEST(RNTupleOutput, JobsWriteTheSameValuesAsTrees) {
  PELLIX_REQUIRE_ROOTCHECK();
  const std::string lhe = shellQuote(pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz").string());
  const std::string hepmc = shellQuote(pellix::test::fixture("hepmc/pp-10ev-v3.03.hepmc3").string());
  const JobCase cases[] = {
      {"full_job.py", "", "out.root", "-n 120"},
      {"full_job.py", "", "out.root", "-n 0"},
      {"lhe_job.py", lhe + " out.root", "out.root", "-n 60"},
      {"hepmc_job.py", hepmc + " out.root", "out.root", ""},
      {"eft_job.py", lhe + " out.root", "out.root", "-n 60"},
  };
  for (JobCase const& c : cases) {
    SCOPED_TRACE(c.job);
    // Both runs write the same output name, so each needs its own directory.
    pellix::test::TempDir treeDir, ntupleDir;
    // Gives for example "-n 60 -- input out.root"; without arguments the "--" is left out too.
    const std::string args = std::string(c.options) + (c.arguments.empty() ? "" : " -- " + c.arguments);
    auto const tree = pellix::test::runPellixJob(treeDir.path(), kSource / "examples" / c.job, args);
    // A failed ASSERT here ends the whole test, so the remaining cases do not run.
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    auto const ntuple = pellix::test::runPellixJob(ntupleDir.path(), rntupleJob(ntupleDir.path(), c.job), args);
    ASSERT_EQ(ntuple.exitCode, 0) << ntuple.err;
    const json treeKey = pellix::test::rootcheckKey(treeDir.path() / c.output, "Events");
    const json ntupleKey = pellix::test::rootcheckKey(ntupleDir.path() / c.output, "Events");
    // Shows that the wrapper's switch took effect; otherwise two trees would be compared and agree
    // trivially.
    EXPECT_EQ(ntupleKey.value("class", ""), "ROOT::RNTuple");
    expectSameValues(treeKey, ntupleKey);
    expectOwnReaderReadsAll(ntupleDir.path() / c.output);
    // The other trees stay trees.
    const json runs = pellix::test::rootcheckKey(ntupleDir.path() / c.output, "Runs");
    EXPECT_EQ(runs.value("class", ""), "TTree");
  }
}

TEST(RNTupleOutput, SameBytesOnAnyNumberOfThreads) {
  pellix::test::TempDir dir;
  // With 100 events, checkpoints at 40 and 80 leave a last cluster of 20.
  const fs::path job = rntupleJob(dir.path(), "full_job.py", "process.out.checkpointEvents = px.untracked.int32(40)\n");
  std::string serial;
  for (int threads : {1, 2, 4}) {
    // Clusters of 40 events: several per run, each compressed in parallel.
    auto const run = pellix::test::runPellixJob(dir.path(), job, "-n 100 -j " + std::to_string(threads));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = readBytes(dir.path() / "out.root");
    // The run on one thread must stay first in the list, since it supplies the bytes the others
    // are held against.
    if (threads == 1) {
      serial = bytes;
    } else {
      // Comparing inside EXPECT_TRUE keeps the binary contents of both files out of a failure
      // message.
      EXPECT_TRUE(bytes == serial) << threads << " threads";
    }
  }
}

// Runs in `dir`, so the file names can be relative. `arguments` is passed unquoted for the shell
// to split: the output comes first, then the inputs in order.
pellix::test::CommandResult merge(fs::path const& dir, std::string const& arguments) {
  return pellix::test::runCommand("cd " + shellQuote(dir.string()) + " && " +
                                  shellQuote((pellix::test::binaryDir() / "bin/pellix-merge").string()) + " " +
                                  arguments);
}

TEST(RNTupleOutput, MergedChunksEqualOneRunAndDamageIsNamed) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  // The whole run has clusters of 25, 25, 25 and 15 events, each chunk 25 and 5. The boundaries
  // differ, so the test compares values and not bytes.
  const fs::path job = rntupleJob(dir.path(), "full_job.py", "process.out.checkpointEvents = px.untracked.int32(25)\n");
  // An ASSERT in a lambda returns only from the lambda: a failed run is recorded, but the test
  // goes on.
  auto run = [&](std::string const& args, std::string const& output) {
    auto const r = pellix::test::runPellixJob(dir.path(), job, args + " -o " + output);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  };
  run("-n 90", "whole.root");
  // Skips 0, 30 and 60 events, so the three chunks together cover the 90 events of the whole run
  // without overlap.
  for (int k = 0; k < 3; ++k)
    run("--skip-events " + std::to_string(30 * k) + " -n 30", "c" + std::to_string(k) + ".root");
  auto const merged = merge(dir.path(), "merged.root c0.root c1.root c2.root");
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  for (char const* name : {"Events", "Runs"})
    EXPECT_EQ(pellix::test::rootcheckKey(dir.path() / "merged.root", name)["values"],
              pellix::test::rootcheckKey(dir.path() / "whole.root", name)["values"])
        << name;

  // A flipped bit in a page of the second chunk's second cluster.
  Locator page;
  {
    // The scope closes the file before its bytes are changed below; only the page's position and
    // size are carried out. Clusters count from 0, so 1 is the second.
    TFile f((dir.path() / "c1.root").string().c_str());
    const rootio::ntuple::NTupleReader reader(f, "Events");
    page = reader.Pages(1, reader.FieldColumns(reader.FieldId("PV_z")).at(0)).pages.at(0).locator;
  }
  {
    // Opening for both reading and writing keeps the contents; output mode alone would truncate
    // the file.
    std::fstream f(dir.path() / "c1.root", std::ios::in | std::ios::out | std::ios::binary);
    // Aims at the middle of the page, so a 20-byte page is hit 10 bytes after its start.
    f.seekp(static_cast<std::streamoff>(page.offset + page.size / 2));
    // Replaces a whole byte, which must have held another value for the checksum to differ.
    f.put('\x5a');
  }
  auto const damaged = merge(dir.path(), "damaged.root c0.root c1.root c2.root");
  EXPECT_EQ(damaged.exitCode, 1);
  // The error has to lead to the damaged spot: input file, field, cluster (counted from 0) and
  // cause.
  for (char const* part : {"c1.root", "field 'PV_z'", "cluster 1", "checksum mismatch"})
    EXPECT_NE(damaged.err.find(part), std::string::npos) << damaged.err;
  // A failed merge must not leave a file under the output's name.
  EXPECT_FALSE(fs::exists(dir.path() / "damaged.root"));

  // A TTree output among RNTuple ones.
  auto const tree = pellix::test::runPellixJob(dir.path(), kSource / "examples/full_job.py", "-n 5 -o tree.root");
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  auto const mixed = merge(dir.path(), "mixed.root c0.root tree.root");
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_NE(mixed.err.find("tree.root: holds Events as a TTree while c0.root holds it as an RNTuple"),
            std::string::npos)
      << mixed.err;
}

// Every value of every field of the RNTuple Events, entry by entry, as
// pellix's reader gives them.
std::vector<std::vector<std::string>> ownValues(fs::path const& file) {
  TFile f(file.string().c_str());
  const rootio::ntuple::NTupleReader reader(f, "Events");
  std::vector<std::vector<std::string>> values;
  for (std::uint32_t field : reader.SubFields(rootio::ntuple::NTupleReader::kTopLevel)) {
    const rootio::ntuple::FieldValues column(reader, field);
    // The reference holds only until the next emplace_back, so it is taken afresh for each field.
    auto& out = values.emplace_back();
    // The name goes in front of the values: front() labels a row in failure messages, and the
    // number of entries is the row's size minus one.
    out.push_back(reader.QualifiedName(field));
    for (std::uint64_t e = 0; e < reader.Entries(); ++e) out.push_back(column.Text(e));
  }
  return values;
}

// Interrupts a 4000-event job in two ways. After SIGKILL pellix-recover has to rebuild the file;
// after SIGTERM the job has to close it itself. Both results must be a prefix of the clean run.
TEST(RNTupleOutput, AKilledJobIsRecoveredToItsLastClusterAndAStopSignalCloses) {
  pellix::test::TempDir dir;
  const fs::path job =
      rntupleJob(dir.path(), "full_job.py", "process.out.checkpointEvents = px.untracked.int32(100)\n");
  // `exec` puts the job in the shell's place, so the signals sent below reach the job and wait()
  // reports how the job itself ended.
  auto command = [&](std::string const& output) {
    return "cd " + shellQuote(dir.path().string()) + " && PELLIX_REPRODUCIBLE=1 exec " +
           shellQuote((pellix::test::binaryDir() / "bin/pellix-run").string()) + " --no-progress " +
           shellQuote(job.string()) + " -n 4000 -o " + output;
  };
  auto const clean = pellix::test::runPellixJob(dir.path(), job, "-n 4000 -o clean.root");
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  auto const expected = ownValues(dir.path() / "clean.root");

  {
    pellix::test::BackgroundCommand killed(command("killed.root"));
    // After a few checkpoints: each added a frame to the journal.
    const fs::path journal = dir.path() / "killed.root.partial.recovery";
    ASSERT_TRUE(pellix::test::waitFor([&] { return fs::exists(journal); }));
    std::error_code ec;
    const std::uintmax_t first = fs::file_size(journal, ec);
    // On an error file_size returns the largest possible value, which would pass the size test, so
    // `ec` is checked after the call.
    ASSERT_TRUE(pellix::test::waitFor([&] { return fs::file_size(journal, ec) > 3 * first && !ec; }));
    killed.signal(SIGKILL);
    // The job may finish before the signal arrives. The skip then leaves the whole test, the
    // SIGTERM part included.
    if (killed.wait().signal != SIGKILL) GTEST_SKIP() << "the job ended before the kill";
  }
  auto const recover = pellix::test::runCommand(
      "cd " + shellQuote(dir.path().string()) + " && " +
      shellQuote((pellix::test::binaryDir() / "bin/pellix-recover").string()) + " killed.root");
  ASSERT_EQ(recover.exitCode, 0) << recover.err;
  auto const recovered = ownValues(dir.path() / "killed.root");
  ASSERT_EQ(recovered.size(), expected.size());
  const std::size_t entries = recovered.front().size() - 1;
  EXPECT_GE(entries, 300U);
  EXPECT_EQ(entries % 100, 0U) << "complete clusters only";
  // Compares the name and the recovered entries with the start of the clean row: 300 entries check
  // 301 of its 4001 strings. The recovered row must not be the longer one, since only its end is
  // checked.
  for (std::size_t f = 0; f < recovered.size(); ++f)
    EXPECT_TRUE(std::equal(recovered[f].begin(), recovered[f].end(), expected[f].begin())) << recovered[f].front();
  {
    TFile f((dir.path() / "killed.root").string().c_str());
    EXPECT_EQ(rootio::ntuple::NTupleReader(f, "Events").ClusterGroups(), 1U);
  }
  // JSROOT reads it all: one page list, as a closed file has.
  if (pellix::test::rootcheckAvailable()) {
    // The clean file is read only as far as the recovered one goes, so both lists end at the same
    // entry.
    const json clean = pellix::test::rootcheckKey(dir.path() / "clean.root", "Events",
                                                  {"--values", "--max-entries", std::to_string(entries)});
    EXPECT_EQ(pellix::test::rootcheckKey(dir.path() / "killed.root", "Events")["values"], clean["values"]);
  }

  pellix::test::BackgroundCommand stopped(command("stopped.root"));
  ASSERT_TRUE(pellix::test::waitFor([&] { return fs::exists(dir.path() / "stopped.root.partial.recovery"); }));
  stopped.signal(SIGTERM);
  stopped.wait();
  // No recovery runs in between, so the file must be readable as the stopped job left it.
  auto const closed = ownValues(dir.path() / "stopped.root");
  // At least the first checkpoint's 100 events; unlike after the kill, the count need not be a
  // multiple of 100.
  EXPECT_GE(closed.front().size() - 1, 100U);
  for (std::size_t f = 0; f < closed.size(); ++f)
    EXPECT_TRUE(std::equal(closed[f].begin(), closed[f].end(), expected[f].begin())) << closed[f].front();
  if (pellix::test::rootcheckAvailable()) {
    const json clean = pellix::test::rootcheckKey(
        dir.path() / "clean.root", "Events", {"--values", "--max-entries", std::to_string(closed.front().size() - 1)});
    EXPECT_EQ(pellix::test::rootcheckKey(dir.path() / "stopped.root", "Events")["values"], clean["values"]);
  }
}

}  // namespace
