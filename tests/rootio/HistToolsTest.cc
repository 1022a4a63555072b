// The programs around histograms: the write_hist example (its file holds
// what ROOT gives for the same calls, for our reader and rootcheck alike)
// and pellix-ls on our files and ROOT's.

#include "HistExampleValues.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TH2D.h"
#include "rootio/interface/TObjString.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using pellix::test::binaryDir;
using pellix::test::CommandResult;
using pellix::test::findKey;
using pellix::test::fixture;
using pellix::test::runCommand;
using pellix::test::runRootcheck;
using pellix::test::TempDir;

namespace {

namespace expected = write_hist_expected;

// Drives the built write_hist and pellix-ls programs through the shell and checks what they leave
// behind: a file opened again with TFile or rootcheck, or the exit code and output streams of a
// listing. Listings are searched for fragments, so a fragment of several lines also fixes the
// order of those lines. TH1::AddDirectory is a process-wide switch, and a test that turns it off
// has to turn it on again for the tests after it. A file has to be closed before pellix-ls reads
// it, since that runs as a separate process.
std::string quoted(std::string const& s) { return "'" + s + "'"; }

// The path is quoted so that a build folder with spaces in its name stays one word for the shell.
std::string program(char const* name) { return quoted((binaryDir() / "bin" / name).string()); }

// Runs write_hist in a fresh folder; returns the path of its file.
std::string runWriteHist(TempDir const& dir) {
  // The cd decides where the output lands, because the path returned below assumes write_hist.root
  // in the current folder. The check is an EXPECT because gtest's ASSERT macros need a function
  // that returns void.
  const CommandResult r = runCommand("cd " + quoted(dir.path().string()) + " && " + program("write_hist"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return (dir / "write_hist.root").string();
}

// Goes over the cells, not just the bins, so underflow and overflow are compared too: 10 bins give
// 12 values, and 3 by 2 bins give 5 * 4 = 20 with x running fastest.
std::vector<double> contents(const TH1& h) {
  std::vector<double> out;
  for (int bin = 0; bin < h.GetNcells(); ++bin) out.push_back(h.GetBinContent(bin));
  return out;
}

// Copies the first n sums of GetStats: 4 for one dimension, 7 for two. n must not exceed
// TH1::kNstat, the size of the buffer.
std::vector<double> stats(const TH1& h, int n) {
  double s[TH1::kNstat] = {0};
  h.GetStats(s);
  return std::vector<double>(s, s + n);
}

// The size check guards the indexing below. Being an ASSERT, it leaves this helper only, and the
// calling test goes on.
void expectNear(std::vector<double> const& actual, std::vector<double> const& wanted) {
  ASSERT_EQ(actual.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) EXPECT_NEAR(actual[i], wanted[i], 1e-11) << i;
}

TEST(WriteHistExample, FileHoldsWhatRootGivesForTheSameFills) {
  TempDir dir;
  const std::string path = runWriteHist(dir);
  // With the switch off, the histograms read below are not attached to the file's directory and
  // belong to the unique_ptrs alone.
  TH1::AddDirectory(false);
  TFile file(path.c_str());
  std::unique_ptr<TH1D> h1(file.Get<TH1D>("h1"));
  std::unique_ptr<TH2D> h2(file.Get<TH2D>("h2"));
  // Restored before the first ASSERT, since a failing ASSERT returns from the test and would leave
  // the switch off for later ones.
  TH1::AddDirectory(true);
  ASSERT_NE(h1, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_STREQ(h1->GetTitle(), "one dimension");
  EXPECT_STREQ(h1->GetXaxis()->GetTitle(), "x");
  EXPECT_STREQ(h1->GetYaxis()->GetTitle(), "entries");
  // Contents, sumw2 and the four sums of h1 are compared for exact equality; only the sums of h2
  // get a tolerance further down.
  EXPECT_EQ(contents(*h1), expected::h1Contents);
  EXPECT_EQ(h1->GetSumw2(), expected::h1Sumw2);
  EXPECT_EQ(h1->GetEntries(), expected::h1Entries);
  EXPECT_EQ(stats(*h1, 4), expected::h1Stats);
  EXPECT_STREQ(h2->GetTitle(), "two dimensions");
  EXPECT_EQ(h2->GetXaxis()->GetXbins(), (std::vector<double>{0, 1, 3, 6}));
  EXPECT_EQ(contents(*h2), expected::h2Contents());
  EXPECT_EQ(h2->GetSumw2(), expected::h2Sumw2());
  EXPECT_EQ(h2->GetEntries(), expected::h2Entries);
  expectNear(stats(*h2, 7), expected::h2Stats);
}

TEST(WriteHistExample, RootcheckReadsTheSameValues) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const r = runRootcheck(runWriteHist(dir));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // findKey returns a pointer into r.json, so r has to outlive h1 and h2; both are checked for
  // null before they are dereferenced.
  auto const* h1 = findKey(r.json, "h1");
  auto const* h2 = findKey(r.json, "h2");
  ASSERT_NE(h1, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ((*h1)["title"], "one dimension");
  EXPECT_EQ((*h1)["axes"]["x"]["title"], "x");  // rootcheck shows only the axes of the dimension
  EXPECT_EQ((*h1)["axes"]["x"]["nbins"], 10);
  EXPECT_EQ((*h1)["contents"].get<std::vector<double>>(), expected::h1Contents);
  EXPECT_EQ((*h1)["sumw2"].get<std::vector<double>>(), expected::h1Sumw2);
  EXPECT_EQ((*h1)["entries"].get<double>(), expected::h1Entries);
  // In the order in which GetStats fills its array, so one index serves both the name and the
  // expected value. A one-dimensional histogram has the first four only.
  char const* names[] = {"fTsumw", "fTsumw2", "fTsumwx", "fTsumwx2", "fTsumwy", "fTsumwy2", "fTsumwxy"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*h1)["stats"][names[i]].get<double>(), expected::h1Stats[i]);
  EXPECT_EQ((*h2)["title"], "two dimensions");
  EXPECT_EQ((*h2)["axes"]["x"]["edges"].get<std::vector<double>>(), (std::vector<double>{0, 1, 3, 6}));
  EXPECT_EQ((*h2)["axes"]["y"]["nbins"], 2);
  EXPECT_EQ((*h2)["contents"].get<std::vector<double>>(), expected::h2Contents());
  EXPECT_EQ((*h2)["sumw2"].get<std::vector<double>>(), expected::h2Sumw2());
  EXPECT_EQ((*h2)["entries"].get<double>(), expected::h2Entries);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR((*h2)["stats"][names[i]].get<double>(), expected::h2Stats[i], 1e-11);
}

// --- pellix-ls -------------------------------------------------------------------

CommandResult pellixLs(std::string const& args) { return runCommand(program("pellix-ls") + " " + args); }

bool contains(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

TEST(PellixLs, ListsKeysHistogramsAndValuesOfOurFiles) {
  TempDir dir;
  const std::string path = runWriteHist(dir);
  const CommandResult r = pellixLs(quoted(path));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One fragment across three lines: it passes only if heading, axis and summary follow each other
  // directly, with this exact indentation.
  EXPECT_TRUE(contains(r.out, "h1;1  TH1D  \"one dimension\"\n  x: 10 bins [0, 10]\n  entries 24, integral 50\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out,
                       "h2;1  TH2D  \"two dimensions\"\n  x: 3 variable bins [0, 6]; y: 2 bins [0, 2]\n"
                       "  entries 30, integral 13.5\n"))
      << r.out;

  // The key name needs its own quotes, as the shell would take the semicolon before the cycle as
  // the end of the command.
  const CommandResult values = pellixLs(quoted(path) + " --values 'h2;1'");
  ASSERT_EQ(values.exitCode, 0) << values.err;
  EXPECT_TRUE(contains(values.out, "entries 30\n")) << values.out;
  EXPECT_TRUE(contains(values.out, "bin 0 [x underflow; y underflow]: content 0, error 0\n")) << values.out;
  // Global bin numbers count x fastest with a stride of 3 + 2 = 5: bin 8 is 3 + 5 * 1, so x bin 3
  // and y bin 1, and bin 14 is 4 + 5 * 2, so x overflow and y bin 2. The errors are roots of
  // sumw2, here of 2 and 0.25.
  EXPECT_TRUE(contains(values.out, "bin 8 [x 3, 6; y 0, 1]: content 4, error 1.4142135623730951\n")) << values.out;
  EXPECT_TRUE(contains(values.out, "bin 14 [x overflow; y 1, 2]: content 0.5, error 0.5\n")) << values.out;
}

TEST(PellixLs, ReadsRootWrittenFiles) {
  PELLIX_REQUIRE_SHARED();
  struct Case {
    char const* file;
    // Each string is searched for on its own, so the order between strings is not checked, only
    // the order of the lines inside one string.
    std::vector<std::string> lines;
  } cases[] = {
      {"root/histograms1d2d.root",
       {"myTH1F;1  TH1F  \"\"\n", "myTH1D;1  TH1D  \"\"\n  x: 2 bins [-2, 2]\n  entries 4, integral 42\n",
        "myTH2D;1  TH2D  \"\"\n  x: 2 bins [-2, 2]; y: 4 bins [-2, 2]\n  entries 4, integral 42\n",
        "myTH1D_nonuniform;1  TH1D  \"\"\n  x: 2 variable bins [-2, 2]\n"}},
      {"root/objstring.root",
       {"Lumi;1  TDirectory  \"Lumi\"\n  physics;2  TObjString  \"Collectable string class\"\n"
        "  physics;1  TObjString  \"Collectable string class\"\n"}},
      {"root/tree_with_histos.root",
       {"t1;1  TTree  \"tree with histos\"\n  entries 25\n",
        "  branch mynum  leaves \"mynum/I\"  title \"mynum/I\"  entries 25\n",
        "  branch myval  leaves \"myval[mynum]/F\"  title \"myval[mynum]/F\"  entries 25\n"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    const CommandResult r = pellixLs(quoted(fixture(c.file).string()));
    // EXPECT rather than ASSERT, so that one failing file still reports its lines and the
    // remaining files are tried.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (auto const& line : c.lines) EXPECT_TRUE(contains(r.out, line)) << "missing:\n" << line << "in:\n" << r.out;
  }
}

TEST(PellixLs, PrintsValuesOfRootWrittenObjects) {
  PELLIX_REQUIRE_SHARED();
  const std::string hists = quoted(fixture("root/histograms1d2d.root").string());
  CommandResult r = pellixLs(hists + " --values myTH1D_nonuniform");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The axis has unequal bins, so bin 1 reaches from -2 to 1. Its error 28.28 is the root of 800,
  // which is bin 1's share of the sumw2 of 802.
  EXPECT_TRUE(contains(r.out, "sumw 42, sumw2 802, sumwx -57, sumwx2 94.5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "bin 1 [x -2, 1]: content 40, error 28.284271247461902\n")) << r.out;

  // The path goes through a directory and asks for cycle 1 although the listing also shows a
  // physics;2, so an explicit cycle must win over the newest one.
  r = pellixLs(quoted(fixture("root/objstring.root").string()) + " --values 'Lumi/physics;1'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"two\"\n")) << r.out;

  r = pellixLs(quoted(fixture("root/tree_with_histos.root").string()) + " --values t1");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // mynum gives the length of myval in the same entry, so the lengths 0, 1 and 2 show the three
  // forms of the next check: empty brackets, a bare value, and a bracketed list.
  EXPECT_TRUE(contains(r.out, "mynum: 0 1 2 3 4 5 6 7 8 9 10 10")) << r.out;
  // The long digits are the stored floats widened to double: 0.1f prints as 0.10000000149011612.
  EXPECT_TRUE(contains(r.out, "myval: [] 0.10000000149011612 [0.20000000298023224, 1.2000000476837158]")) << r.out;
}

// What files of other writers hold: labelled bins, a display range, a title
// over two lines, a TObjString whose key has no title.
TEST(PellixLs, ShowsLabelsRangesAndStringsOnOneLineEach) {
  TempDir dir;
  const std::string path = (dir / "other.root").string();
  {
    // Keeps the histograms on the stack out of any directory's list, so their lifetime is that of
    // this block alone.
    TH1::AddDirectory(false);
    TH1D cutflow("cutflow", "cut flow", 3, 0., 3.);
    cutflow.GetXaxis()->SetBinLabel(1, "all");
    // Bin 2 stays without a label, so the listing has to jump from 1 to 3. The inner quotes must
    // come out escaped.
    cutflow.GetXaxis()->SetBinLabel(3, "two \"good\" jets");
    // Contents 9, 8 and 7 add up to the integral 24, and each SetBinContent counts as one entry,
    // which gives entries 3.
    for (int bin = 1; bin <= 3; ++bin) cutflow.SetBinContent(bin, 10 - bin);
    TH1D ranged("ranged", "first line\nsecond line", 4, 0., 8.);
    for (int bin = 1; bin <= 4; ++bin) ranged.SetBinContent(bin, bin);
    // Bins are 2 wide, so bins 2 to 3 cover [2, 6]. They hold 2 + 3 = 5, while the listing must
    // still show 1 + 2 + 3 + 4 = 10.
    ranged.GetXaxis()->SetRange(2, 3);
    TObjString note("release 14.2");
    TFile file(path.c_str(), "RECREATE");
    file.WriteTObject(&cutflow);
    file.WriteTObject(&ranged);
    // The key name differs from the text of the string, so the check can tell which of the two is
    // printed where.
    file.WriteObject(&note, "release");
    file.Close();
    TH1::AddDirectory(true);
  }
  const CommandResult r = pellixLs(quoted(path));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (std::string const line :
       {"cutflow;1  TH1D  \"cut flow\"\n  x: 3 bins [0, 3]\n  x labels: 1 \"all\", 3 \"two \\\"good\\\" jets\"\n"
        "  entries 3, integral 24\n",
        // The integral covers every bin, and says which range the file sets for display.
        "ranged;1  TH1D  \"first line\\nsecond line\"\n  x: 4 bins [0, 8]\n"
        "  entries 4, integral 10 (x display range set: bins 2-3 [2, 6])\n",
        "release;1  TObjString  \"release 14.2\"\n"})
    EXPECT_TRUE(contains(r.out, line)) << "missing:\n" << line << "in:\n" << r.out;

  // The values name each labelled bin's label.
  const CommandResult values = pellixLs(quoted(path) + " --values cutflow");
  ASSERT_EQ(values.exitCode, 0) << values.err;
  // No sumw2 was stored, so the error is the root of the content: 3 for 9. Bin 2 shows its edges
  // with no label after them.
  EXPECT_TRUE(contains(values.out, "bin 1 [x 0, 1 \"all\"]: content 9, error 3\nbin 2 [x 1, 2]: content 8,"))
      << values.out;
}

// One damaged entry of a key list: the others are listed and read, the
// damaged one is marked and named on standard error.
TEST(PellixLs, ListsTheOtherKeysWhenOneKeyListEntryIsDamaged) {
  TempDir dir;
  const std::string path = (dir / "damaged.root").string();
  {
    TH1::AddDirectory(false);
    TFile file(path.c_str(), "RECREATE");
    // Names of one character make the stored name two bytes, a length and the letter, which the
    // search for key b below relies on.
    for (char const* name : {"a", "b", "c"}) {
      TH1D h(name, name, 2, 0., 2.);
      h.Fill(0.5);
      file.WriteTObject(&h);
    }
    file.Close();
    TH1::AddDirectory(true);
  }
  Long64_t seekKeys = 0;
  {
    TFile file(path.c_str());
    // Read through TFile in a block of its own, so the file is closed again before its bytes are
    // edited directly.
    seekKeys = file.GetSeekKeys();
  }
  // Entry headers of small keys: nbytes i32 at 0, keylen i16 at 14, seekKey
  // i32 at 18, the class name from 26. Key b's seek goes past the file's end.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // Seeks before reading, and the write below seeks as well: a file stream needs a seek when it
  // changes between reading and writing.
  auto readAt = [&](Long64_t at, std::size_t n) {
    std::string bytes(n, '\0');
    f.seekg(at);
    f.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes;
  };
  // Numbers are stored with the high byte first: the bytes 0x01 0x2C give 1 * 256 + 44 = 300. The
  // cast to unsigned char keeps bytes from 0x80 up from being sign-extended.
  auto number = [](std::string const& bytes) {
    unsigned value = 0;
    for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
  };
  // The key list is itself a record with a key header. Skipping that header and the 4-byte number
  // of keys leads to the first entry.
  Long64_t entry = seekKeys + number(readAt(seekKeys + 14, 2)) + 4;
  for (int i = 0; i < 3; ++i) {
    const Long64_t classAt = entry + 26;
    // Strings are stored as a length byte and then the characters, so for "TH1D" the name starts 1
    // + 4 = 5 bytes after the class.
    const Long64_t nameAt = classAt + 1 + number(readAt(classAt, 1));
    // The literal is two bytes, a length of 1 and the letter b, since an octal escape ends at the
    // first character that is not an octal digit.
    if (readAt(nameAt, 2) == std::string("\1b")) {
      f.seekp(entry + 18);
      // Gives an offset of 0x7f000000, about 2.1 billion: still positive as an i32, but far beyond
      // this small file. The explicit count of 4 is needed because of the zero bytes.
      f.write("\x7f\0\0\0", 4);
    }
    // An entry is just a key header without the object's data, so keylen is the distance to the
    // next one.
    entry += number(readAt(entry + 14, 2));
  }
  // Flushes the change to disk before pellix-ls opens the file.
  f.close();

  const CommandResult r = pellixLs(quoted(path));
  // The exit code reports the damage even though the rest of the list was printed.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.out, "a;1  TH1D  \"a\"\n  x: 2 bins [0, 2]\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "c;1  TH1D  \"c\"\n  x: 2 bins [0, 2]\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "b;1  TH1D  \"b\"  (damaged: key 'b' points outside the file")) << r.out;
  EXPECT_TRUE(contains(r.err, "b;1 (TH1D): damaged key list entry: key 'b' points outside the file")) << r.err;
}

// --values of a tree: chosen branches, the first entries.
TEST(PellixLs, PrintsChosenBranchesAndFirstEntries) {
  PELLIX_REQUIRE_SHARED();
  const CommandResult r =
      pellixLs(quoted(fixture("root/tree_with_histos.root").string()) + " --values t1 --branch myval --max-entries 3");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The line break after the third value shows that printing stops there, and the heading still
  // gives the full 25 entries.
  EXPECT_TRUE(contains(r.out,
                       "entries 25 (the first 3 printed)\n"
                       "myval: [] 0.10000000149011612 [0.20000000298023224, 1.2000000476837158]\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "mynum")) << r.out;
}

// Exit code 1 stands for input that cannot be read or found, 2 for a wrong command line. Each case
// also needs its message on standard error, so a failure for another reason does not pass.
TEST(PellixLs, FailsClearlyOnBadInput) {
  PELLIX_REQUIRE_SHARED();
  TempDir dir;
  const std::string missing = (dir / "missing.root").string();
  struct Case {
    std::string args;
    int exitCode;
    std::string message;
  } cases[] = {
      {quoted(missing), 1, missing},
      {quoted(fixture("root/README.md").string()), 1, "README.md"},
      {quoted(fixture("root/histograms1d2d.root").string()) + " --values nothing", 1, "no object named 'nothing'"},
      {quoted(fixture("root/divhist.root").string()) + " --values DivHist", 1, "DivHist"},
      {quoted(fixture("root/histograms1d2d.root").string()) + " --values myTH1F --max-entries x", 2,
       "--max-entries needs a number"},
      {quoted(fixture("root/histograms1d2d.root").string()) + " --branch x", 2, "use them with --values"},
      {quoted(fixture("root/tree_with_histos.root").string()) + " --values t1 --branch nothing", 1,
       "no branch 'nothing'"},
      {"", 2, "usage"},
      {"a.root --values", 2, "option --values needs a value"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = pellixLs(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  // The file is named once, not by the tool and again by the file layer.
  const CommandResult r = pellixLs(quoted(missing));
  // First and last occurrence coincide when the path appears once. They would also coincide if it
  // were absent, but the first case above already requires it in the message.
  EXPECT_EQ(r.err.find(missing), r.err.rfind(missing)) << r.err;
}

}  // namespace
