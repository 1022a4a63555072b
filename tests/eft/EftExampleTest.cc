// The eft_example program: fills, writes, reads back and prints two EFT
// histograms; its file must be readable by rootcheck.
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

using pellix::test::binaryDir;
using pellix::test::findKey;
using pellix::test::runCommand;
using pellix::test::runRootcheck;
using pellix::test::TempDir;

namespace {

// One printed bin: its value at the SM point and at the point ctW=1, ctZ=-0.5, ctG=0.2.
struct BinLine {
  std::string histogram;
  double sm = 0;
  double point = 0;
};

// "h_eft bin  3: sm  488.9615  ctW=1,ctZ=-0.5,ctG=0.2  522.2860"
std::vector<BinLine> parse(std::string const& out) {
  std::vector<BinLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    BinLine b;
    char name[32] = {0};
    auto const smAt = line.find(": sm ");
    auto const pointAt = line.find("ctW=1,ctZ=-0.5,ctG=0.2 ");
    // The width 31 leaves room for the terminating NUL in name. A blank line makes sscanf return
    // EOF, and a line without both markers is no bin line; both are passed over.
    if (std::sscanf(line.c_str(), "%31s", name) != 1 || smAt == std::string::npos || pointAt == std::string::npos)
      continue;
    b.histogram = name;
    // The offsets 5 and 23 are the lengths of the two markers searched for above. stod skips
    // leading blanks and stops after the number, so the sample line gives 488.9615 here and
    // 522.2860 next.
    b.sm = std::stod(line.substr(smAt + 5));
    b.point = std::stod(line.substr(pointAt + 23));
    lines.push_back(b);
  }
  return lines;
}

}  // namespace

TEST(EftExample, PrintsEveryBinAndWritesAReadableFile) {
  TempDir dir;
  // The program runs inside the temporary directory because its output file is looked for there
  // below.
  auto const result =
      runCommand("cd '" + dir.path().string() + "' && " + (binaryDir() / "bin" / "eft_example").string());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto const lines = parse(result.out);
  // 20 bins of h_eft plus 4 x 3 cells of h2_eft. The check is fatal because the loops below index
  // lines up to 31.
  ASSERT_EQ(lines.size(), 32u) << result.out;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[i].histogram, "h_eft");
  for (int i = 20; i < 32; ++i) EXPECT_EQ(lines[i].histogram, "h2_eft");
  // Counts lines whose two values differ; a few may agree, so the bound stays below 32.
  int moved = 0;
  for (auto const& l : lines) moved += l.point != l.sm;
  EXPECT_GT(moved, 25) << "the non-SM point changes the bins";

  PELLIX_REQUIRE_ROOTCHECK();
  auto const check = runRootcheck(dir / "eft_example.root");
  ASSERT_EQ(check.exitCode, 0) << check.err;
  auto const* h = findKey(check.json, "h_eft");
  auto const* h2 = findKey(check.json, "h2_eft");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ((*h)["class"], "TH1EFT");
  EXPECT_EQ((*h2)["class"], "TH2EFT");
  EXPECT_EQ((*h)["axes"]["x"]["nbins"], 20);
  EXPECT_EQ((*h2)["axes"]["x"]["nbins"], 4);
  EXPECT_EQ((*h2)["axes"]["y"]["nbins"], 3);
  // Each event's SM weight is both its fill weight and its fit's sm*sm
  // coefficient: the fits at the SM point reproduce the stored contents.
  for (int bin = 1; bin <= 20; ++bin)
    EXPECT_NEAR(lines[bin - 1].sm, (*h)["contents"][bin].get<double>(), 1e-4) << "h_eft bin " << bin;
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 4; ++x)
      EXPECT_NEAR(lines[20 + (y - 1) * 4 + (x - 1)].sm, (*h2)["contents"][x + 6 * y].get<double>(), 1e-4)
          << "h2_eft cell " << x << "," << y;
}

TEST(EftExample, PellixLsPrintsTheHistogramsWithTheirFits) {
  TempDir dir;
  ASSERT_EQ(
      runCommand("cd '" + dir.path().string() + "' && " + (binaryDir() / "bin" / "eft_example").string()).exitCode, 0);
  for (char const* name : {"h_eft", "h2_eft"}) {
    SCOPED_TRACE(name);
    auto const ls = runCommand((binaryDir() / "bin" / "pellix-ls").string() + " '" +
                               (dir / "eft_example.root").string() + "' --values " + name);
    ASSERT_EQ(ls.exitCode, 0) << ls.err;
    EXPECT_NE(ls.out.find(std::string(name) + ";1  TH"), std::string::npos) << ls.out;
    // Every filled cell shows its fit after its content, the SM term first.
    std::istringstream in(ls.out);
    // previous still holds the line before the current one when a fit line is checked, so it must
    // be updated last.
    std::string line, previous;
    int fits = 0;
    while (std::getline(in, line)) {
      if (line.starts_with("  fit: sm*sm ")) {
        ++fits;
        EXPECT_TRUE(previous.starts_with("bin ")) << previous;
        EXPECT_NE(line.find(", ctW*ctW "), std::string::npos) << line;
      }
      previous = line;
    }
    // Without this count the loop would pass on output that has no fit lines at all.
    EXPECT_GT(fits, 10) << ls.out;
  }
}
