/*
 * Runs pellix-submit through the shell and checks what it leaves behind. mainJobArguments builds
 * the text that runSubmit places after a cd into the test's folder, so the relative out.root lands
 * there. oneProcessFile makes the reference file that expectSameEventData compares with a merged
 * one, tree by tree and column by column. chunkMarker reads the JSON marker of one chunk, and
 * mostChunksAtOnce works out the overlap of chunks from those markers.
 */
#include "SubmitTestSupport.h"

#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace pellix::test {
namespace fs = std::filesystem;

fs::path mainJob() { return fs::path(PELLIX_SOURCE_DIR) / "examples" / "full_job.py"; }

std::string mainJobArguments(std::string const& engine, int events, int chunks, std::string const& more) {
  return shellQuote(mainJob().string()) + " --events " + std::to_string(events) + " --chunks " +
         std::to_string(chunks) + " --engine " + engine + " -o out.root " + more;
}

CommandResult runSubmit(fs::path const& dir, std::string const& arguments) {
  // The arguments go to the shell as they are, so that it splits them into words; a caller must
  // quote paths itself, as mainJobArguments does.
  return runCommand("cd " + shellQuote(dir.string()) + " && PELLIX_REPRODUCIBLE=1 " +
                    shellQuote((binaryDir() / "bin" / "pellix-submit").string()) + " " + arguments);
}

fs::path oneProcessFile(int events) {
  // The static map owns the folders, so a reference file stays on disk for later tests with the
  // same event count until the program ends.
  static std::map<int, std::unique_ptr<TempDir>> made;
  auto& dir = made[events];
  if (!dir) {
    dir = std::make_unique<TempDir>("pellix-one-process");
    auto const run = runPellixJob(dir->path(), mainJob(), "-n " + std::to_string(events) + " -j 1");
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // a path.
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  return dir->path() / "out.root";
}

void expectSameEventData(fs::path const& expected, fs::path const& actual, int fragmentsPerBlock) {
  auto const want = runRootcheck(expected);
  auto const got = runRootcheck(actual);
  ASSERT_EQ(want.exitCode, 0) << want.err;
  ASSERT_EQ(got.exitCode, 0) << actual << ": " << got.err;
  for (char const* tree : {"Events", "LuminosityBlocks", "Runs"}) {
    auto const* w = findKey(want.json, tree);
    auto const* g = findKey(got.json, tree);
    ASSERT_NE(w, nullptr) << tree << " in " << expected;
    ASSERT_NE(g, nullptr) << tree << " in " << actual;
    // The beam conditions are plain sums in the counter tables, so the
    // fragments of a block add up when they are merged.
    nlohmann::json wantValues = (*w)["values"];
    // Only the expected side is scaled: with 3 fragments per block an expected 2.0 becomes 6.0,
    // with 1 it stays 2.0.
    if (std::string(tree) == "LuminosityBlocks")
      for (char const* column : {"crossingAngle", "betaStar", "energy"})
        for (auto& value : wantValues[column]) value = fragmentsPerBlock * value.get<double>();
    EXPECT_EQ((*g)["entries"], (*w)["entries"]) << tree;
    // Compared column by column, so that a failure names the column.
    for (auto const& [column, values] : wantValues.items())
      EXPECT_EQ((*g)["values"].value(column, nlohmann::json()), values) << tree << " column " << column;
    // The loop above visits only the expected columns, so this size check is what catches an extra
    // column in the actual file.
    EXPECT_EQ((*g)["values"].size(), wantValues.size()) << tree << ": other columns";
  }
}

nlohmann::json chunkMarker(fs::path const& workDir, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "chunk-%04d.done", index);
  std::ifstream in(workDir / name);
  // A missing marker gives a JSON null, while one that does not parse gives a discarded value,
  // since parse is told not to throw; callers have to tell these two apart.
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, false);
}

int mostChunksAtOnce(fs::path const& workDir, int chunks) {
  // +1 at a start, -1 at an end; at equal times the end counts first.
  std::vector<std::pair<double, int>> changes;
  for (int i = 0; i < chunks; ++i) {
    auto const marker = chunkMarker(workDir, i);
    if (marker.is_null() || marker.is_discarded()) {
      ADD_FAILURE() << "chunk " << i << " has no marker in " << workDir;
      continue;
    }
    changes.emplace_back(marker["started"].get<double>(), +1);
    changes.emplace_back(marker["finished"].get<double>(), -1);
  }
  // Pairs sort by time and then by change, which puts -1 before +1. Chunks running 0 to 5, 5 to 9
  // and 6 to 8 give the running counts 1, 0, 1, 2, 1, 0, so the result is 2.
  std::sort(changes.begin(), changes.end());
  int now = 0, most = 0;
  for (auto const& [time, change] : changes) most = std::max(most, now += change);
  return most;
}

}  // namespace pellix::test
