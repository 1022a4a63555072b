// pellix-merge on event files: Events joined in input order, the fragments
// of a luminosity block or run merged by the counter tables' rules, the
// provenance rows and run strings kept once, the output's compression; and
// every way inputs can fail to fit together, each an error naming the file
// that leaves no output behind.
#include "../rootio/TreeTestSupport.h"
#include "testutil/BackgroundCommand.h"
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using nlohmann::json;
using pellix::test::binaryDir;
using pellix::test::readFile;
using pellix::test::readTreeValues;
using pellix::test::runCommand;
using pellix::test::TempDir;
namespace fs = std::filesystem;

// Runs the pellix-merge program on small event files whose values are known and checks exit code,
// messages and merged contents. An EventFile value describes one input; its write method turns it
// into a ROOT file through writeBlocks and writeStringRows, and fileA and fileB give the standard
// pair that many tests alter before writing. Tests then build a shell command with mergeCommand,
// run it and compare what readTreeValues finds in the output with the inputs or with stated
// numbers. The fixture owns the folder the files share and has rootcheck read what a test leaves
// there, so the file names a test picks matter.
const fs::path kSource = PELLIX_SOURCE_DIR;

// Builds a shell command line: options first, then the output, then the inputs in the order given,
// which is also the order their events are joined in. The options go in unquoted, so
// "--compression ZSTD:5" reaches the program as two arguments, while each path stands in single
// quotes and so must hold none itself.
std::string mergeCommand(fs::path const& out, std::vector<fs::path> const& inputs, std::string const& options = "") {
  std::string command = (binaryDir() / "bin" / "pellix-merge").string() + " " + options + " '" + out.string() + "'";
  for (auto const& in : inputs) command += " '" + in.string() + "'";
  return command;
}

// A luminosity block (or, with lumi 0, a run) and its counters.
struct Block {
  std::uint32_t run;
  // Not written for a run: the Runs tree gets no luminosityBlock branch, so the 0 there just fills
  // the place.
  std::uint32_t lumi;
  long long events;
  double sumw;
  // At most eight values, the size of the array writeBlocks copies them into. The length goes out
  // as the count branch nw.
  std::vector<double> w;
  // The first block of a list decides whether the column exists, so the blocks of one list should
  // either all set it or all leave it out.
  long long late = -1;  // -1: the file has no "late" column
};

// An event file laid out as the output module writes one, small enough to
// state every value. Events: entries [first, first + events) of run 1.
struct EventFile {
  // The ROOT setting, 100 times the algorithm plus the level: 109 is ZLIB at level 9, 505 is ZSTD
  // at level 5, and 0 stores baskets uncompressed.
  int compression = 109;
  int first = 0;
  int events = 0;
  // At most four names, as write keeps the bit values in an array of four. With two names, entry
  // 100 sets the first and entry 101 the second.
  std::vector<std::string> bits{"ModelA"};  // event-string bits; entry e sets bits[e % size]
  // "F" stores Jet_pt from the float array; another value takes the double array, so it should be
  // "D".
  std::string jetPtType = "F";
  bool jetPt = true;
  bool extraBranch = false;
  bool lumiTree = true;
  bool provenance = true;  // false: as rebuilt by pellix-recover, without MetaData and ParameterSets
  std::vector<Block> lumis;
  std::vector<Block> runs;
  std::vector<std::vector<std::string>> histories;  // MetaData rows
  std::vector<std::vector<std::string>> psets;      // ParameterSets rows
  std::map<std::string, std::string> strings;       // run metadata strings

  void write(fs::path const& path) const;
};

// Writes one tree of C-string columns. The branches start without an address, and each row points
// them at its own strings just before Fill, so a row needs at least as many strings as there are
// branches. The const_cast only suits the SetAddress signature, since filling reads the
// characters. The tree is created in the file, which owns it and writes it out when
// EventFile::write calls Write.
void writeStringRows(TFile& file, char const* name, char const* title, std::vector<std::string> const& branches,
                     std::vector<std::vector<std::string>> const& rows) {
  auto* tree = new TTree(name, title, 99, &file);
  tree->SetAutoSave(0);
  std::vector<TBranch*> columns;
  for (auto const& b : branches) columns.push_back(tree->Branch(b.c_str(), nullptr, (b + "/C").c_str(), 16384));
  for (auto const& row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) columns[k]->SetAddress(const_cast<char*>(row[k].c_str()));
    tree->Fill();
  }
}

// Writes a counter table, one entry per block and in the order given, so a caller can store blocks
// out of order to test the merge's sorting. The branches point at this function's local variables,
// so the filling has to be finished before it returns.
void writeBlocks(TFile& file, char const* name, bool withLumi, std::vector<Block> const& blocks) {
  auto* tree = new TTree(name, name, 99, &file);
  tree->SetAutoSave(0);
  std::uint32_t run = 0, lumi = 0, nw = 0;
  long long events = 0, late = 0;
  double sumw = 0, w[8] = {};
  tree->Branch("run", &run, "run/i");
  if (withLumi) tree->Branch("luminosityBlock", &lumi, "luminosityBlock/i");
  tree->Branch("nEvents", &events, "nEvents/L")->SetTitle("events seen");
  tree->Branch("sumw", &sumw, "sumw/D")->SetTitle("sum of weights");
  // The count branch comes before the array because the leaf list "w[nw]/D" refers to nw by name;
  // Fill then stores just the first nw elements of w.
  tree->Branch("nw", &nw, "nw/i")->SetTitle("Number of entries in w");
  tree->Branch("w", w, "w[nw]/D")->SetTitle("weights by variation");
  bool const withLate = !blocks.empty() && blocks.front().late >= 0;
  if (withLate) tree->Branch("late", &late, "late/L")->SetTitle("a column met late");
  for (Block const& b : blocks) {
    run = b.run;
    lumi = b.lumi;
    events = b.events;
    sumw = b.sumw;
    nw = static_cast<std::uint32_t>(b.w.size());
    std::copy(b.w.begin(), b.w.end(), w);
    late = b.late;
    tree->Fill();
  }
}

// Writes the run strings as separate keys, then the trees, and last calls Write and Close. The
// trees belong to the file, so none is deleted here. The helpers fill their trees completely
// before returning, which leaves file.Write() to store what is still in memory.
void EventFile::write(fs::path const& path) const {
  TFile file(path.c_str(), "RECREATE", "", compression);
  for (auto const& [name, value] : strings) {
    const TObjString text(value);
    file.WriteTObject(&text, name.c_str());
  }
  auto* tree = new TTree("Events", "Events", 99, &file);
  tree->SetAutoSave(0);
  // With automatic flushing off, the explicit FlushBaskets below sets the basket borders. The
  // damage tests rely on this, as they expect basket 1 to hold entries 40..79.
  tree->SetAutoFlush(0);
  std::uint32_t run = 1, lumi = 0, nJet = 0;
  std::uint64_t event = 0;
  float ptF[4] = {};
  double ptD[4] = {};
  float muonPt = 0;
  Bool_t bitValues[4] = {};
  tree->Branch("run", &run, "run/i");
  tree->Branch("luminosityBlock", &lumi, "luminosityBlock/i");
  tree->Branch("event", &event, "event/l");
  tree->Branch("nJet", &nJet, "nJet/i")->SetTitle("jets");
  if (jetPt)
    tree->Branch("Jet_pt", jetPtType == "F" ? static_cast<void*>(ptF) : ptD, ("Jet_pt[nJet]/" + jetPtType).c_str())
        ->SetTitle("transverse momentum");
  if (extraBranch) tree->Branch("Muon_pt", &muonPt, "Muon_pt/F");
  for (std::size_t k = 0; k < bits.size(); ++k)
    tree->Branch(bits[k].c_str(), &bitValues[k], (bits[k] + "/O").c_str())->SetTitle("EventString bit");
  for (int e = first; e < first + events; ++e) {
    // Block and event number follow from the entry number alone, so files with overlapping ranges
    // hold truly equal events. Entry 70 becomes event 71 in block 1 + 70 / 50 = 2, which is the
    // pair the duplicate test looks for.
    lumi = 1 + static_cast<std::uint32_t>(e / 50);
    event = static_cast<std::uint64_t>(e) + 1;
    // Cycles through 0 to 3 jets, which stays within the arrays of four and gives empty arrays
    // too. Entry 7 has three jets with 7, 7.25 and 7.5; quarters are exact in a float at these
    // sizes, so the float and double arrays hold equal values.
    nJet = static_cast<std::uint32_t>(e % 4);
    for (std::uint32_t j = 0; j < nJet; ++j) ptD[j] = ptF[j] = static_cast<float>(e + 0.25 * j);
    muonPt = static_cast<float>(e);
    for (std::size_t k = 0; k < bits.size(); ++k) bitValues[k] = static_cast<std::size_t>(e) % bits.size() == k;
    tree->Fill();
    // Ends the baskets after each 40 entries, counted from the file's own first entry. The 100
    // entries of fileA give baskets of 40, 40 and 20, the 150 of fileB give 40, 40, 40 and 30.
    if ((e - first) % 40 == 39) tree->FlushBaskets();
  }
  if (lumiTree) writeBlocks(file, "LuminosityBlocks", true, lumis);
  writeBlocks(file, "Runs", false, runs);
  if (provenance) {
    writeStringRows(file, "MetaData", "Job metadata",
                    {"ProcessHistoryID", "processName", "parameterSetID", "releaseVersion"}, histories);
    writeStringRows(file, "ParameterSets", "Parameter sets", {"ID", "pset"}, psets);
  }
  file.Write();
  file.Close();
}

// Two files of one job: A holds events [0, 100) and blocks (1,2), (1,1) in
// that order; B holds events [100, 250), one more bit, another fragment of
// block (1,2), block (2,1) and a column A lacks.
EventFile fileA() {
  // The run's counters are the sums of the two blocks: 5 + 3 = 8 events, 1.5 + 0.5 = 2.0 for sumw
  // and {1 + 0.5, 2 + 0.25} for w. Keep them in step when changing a block.
  EventFile f;
  f.events = 100;
  f.lumis = {{1, 2, 5, 1.5, {1, 2}}, {1, 1, 3, 0.5, {0.5, 0.25}}};
  f.runs = {{1, 0, 8, 2.0, {1.5, 2.25}}};
  f.histories = {{"h1", "PELLIX", "p1", "pellix 0.1.0"}};
  f.psets = {{"a", "{x}"}, {"b", "{y}"}};
  f.strings = {{"tag", "main-job"}, {"release", "pellix 0.1.0"}};
  return f;
}

// Row h1, parameter set b and the string tag repeat what fileA holds, while h2 and c are new, so a
// merge of the two shows both that repeated rows are dropped and that new ones are added.
EventFile fileB() {
  EventFile f;
  f.first = 100;
  f.events = 150;
  f.bits = {"ModelA", "ModelB"};
  f.lumis = {{1, 2, 7, 2.25, {3, 4}, 9}, {2, 1, 1, 1.0, {1, 1}, 2}};
  f.runs = {{1, 0, 7, 2.25, {3, 4}, 9}, {2, 0, 1, 1.0, {1, 1}, 2}};
  f.histories = {{"h1", "PELLIX", "p1", "pellix 0.1.0"}, {"h2", "PELLIX", "p2", "pellix 0.1.0"}};
  f.psets = {{"b", "{y}"}, {"c", "{z}"}};
  f.strings = {{"tag", "main-job"}};
  return f;
}

// The key of the stored record of Jet_pt's second basket (entries 40..79),
// the basket the damage tests break.
rootio::KeyHeader secondJetPtBasket(fs::path const& path) {
  // Declared before the tree pointer, so the tree is destroyed first, while the file is still
  // open. The returned header is a plain description of where the record lies: seekKey is its
  // start in the file, and seekKey + keylen is the first byte after the key.
  TFile file(path.c_str(), "READ");
  std::unique_ptr<TTree> events(file.Get<TTree>("Events"));
  TBranch const* pt = events->GetBranch("Jet_pt");
  std::vector<char> record;
  return file.ReadStoredRecord(pt->GetBasketSeek(1), pt->GetBasketBytes(1), record);
}

// Every file a test leaves in its folder must read in rootcheck.
class PellixMergeEventFiles : public testing::Test {
protected:
  // Runs after each test, including the failed ones. Files whose names begin with "bad-" are
  // passed over, so a test that damages a file on purpose has to name it that way, and whatever
  // else ends in .root must be a readable ROOT file by then.
  void TearDown() override {
    if (!pellix::test::rootcheckAvailable()) return;  // the tests that need it say so
    for (auto const& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().extension() != ".root" || entry.path().filename().string().rfind("bad-", 0) == 0) continue;
      auto const check = pellix::test::runRootcheck(entry.path(), {});
      EXPECT_EQ(check.exitCode, 0) << entry.path() << ": " << check.err;
    }
  }
  TempDir dir_;
};

TEST_F(PellixMergeEventFiles, EventsJoinAndBlockFragmentsMergeByTheCounterRules) {
  fileA().write(dir_ / "a.root");
  fileB().write(dir_ / "b.root");
  auto const merged = dir_ / "merged.root";
  auto const result = runCommand(mergeCommand(merged, {dir_ / "a.root", dir_ / "b.root"}));
  // The text is compared as a whole, so it also shows that run 1, which both files hold as well,
  // is summed without a warning.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Block (1,2) is the one both files hold a fragment of.
  EXPECT_EQ(result.err, "pellix-merge: warning: LuminosityBlocks run 1 luminosityBlock 2 is in " +
                            (dir_ / "a.root").string() + " and " + (dir_ / "b.root").string() +
                            ": the fragments' counters and conditions were summed\n");
  EXPECT_NE(result.out.find("Events: 250 entries"), std::string::npos) << result.out;

  // Events: A's entries, then B's; A never set ModelB.
  json expected = readTreeValues(dir_ / "a.root", "Events");
  // Has to be set before the values of B are appended: the column then reads 100 times false for
  // A's entries, followed by B's 150 values.
  expected["ModelB"] = json(std::vector<bool>(100, false));
  const json second = readTreeValues(dir_ / "b.root", "Events");
  for (auto const& [branch, column] : second.items())
    for (auto const& v : column) expected[branch].push_back(v);
  EXPECT_EQ(readTreeValues(merged, "Events"), expected);

  // Fragments of (1,2) and of run 1 add up, ordered by run then block; a
  // column A lacks reads 0 in A's block.
  const json lumis = readTreeValues(merged, "LuminosityBlocks");
  // A stores block 2 ahead of block 1, so this order shows that the merge sorts. For block (1,2)
  // the sums are 5 + 7 = 12 events, 1.5 + 2.25 = 3.75 for sumw, {1 + 3, 2 + 4} for w and 0 + 9 for
  // late.
  EXPECT_EQ(lumis["run"], json({1, 1, 2}));
  EXPECT_EQ(lumis["luminosityBlock"], json({1, 2, 1}));
  EXPECT_EQ(lumis["nEvents"], json({3, 12, 1}));
  EXPECT_EQ(lumis["sumw"], json({0.5, 3.75, 1.0}));
  EXPECT_EQ(lumis["w"], json({{0.5, 0.25}, {4.0, 6.0}, {1.0, 1.0}}));
  EXPECT_EQ(lumis["late"], json({0, 9, 2}));
  const json runs = readTreeValues(merged, "Runs");
  EXPECT_EQ(runs["run"], json({1, 2}));
  EXPECT_EQ(runs["nEvents"], json({15, 1}));
  EXPECT_EQ(runs["w"], json({{4.5, 6.25}, {1.0, 1.0}}));

  // Provenance rows and run strings: each distinct one once.
  EXPECT_EQ(readTreeValues(merged, "MetaData")["ProcessHistoryID"], json({"h1", "h2"}));
  EXPECT_EQ(readTreeValues(merged, "ParameterSets")["ID"], json({"a", "b", "c"}));
  TFile out(merged.c_str(), "READ");
  // The string tag is in both inputs and release in A alone. A second write under the same name
  // would raise the cycle to 2, so cycle 1 shows that the repeated tag was not stored again.
  for (auto const& [name, value] : fileA().strings) {
    std::unique_ptr<TObjString> text(out.Get<TObjString>(name.c_str()));
    ASSERT_NE(text, nullptr) << name;
    EXPECT_EQ(text->GetString(), value);
    EXPECT_EQ(out.GetKey(name.c_str())->GetCycle(), 1) << name << " written once";
  }
  EXPECT_EQ(out.GetCompressionSettings(), 109) << "the first input's compression";

  PELLIX_REQUIRE_ROOTCHECK();
  EXPECT_EQ(pellix::test::rootcheckTreeValues(merged, "Events"), expected);
  EXPECT_EQ(pellix::test::rootcheckTreeValues(merged, "LuminosityBlocks"), lumis);
}

// A chunk rebuilt after a crash has no provenance trees: it merges with the
// others, whose provenance rows the output keeps.
TEST_F(PellixMergeEventFiles, AFileWithoutProvenanceMergesAndTheOthersGiveIt) {
  // Only the two provenance trees are left out; counters and run strings stay. Parameter set a,
  // which A alone would supply, is therefore absent from the result, and the missing trees give a
  // warning rather than an error.
  EventFile recovered = fileA();
  recovered.provenance = false;
  recovered.write(dir_ / "recovered.root");
  fileB().write(dir_ / "b.root");
  auto const merged = dir_ / "merged.root";
  auto const result = runCommand(mergeCommand(merged, {dir_ / "recovered.root", dir_ / "b.root"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (char const* tree : {"MetaData", "ParameterSets"})
    EXPECT_NE(result.err.find(std::string(tree) + " missing in " + (dir_ / "recovered.root").string()),
              std::string::npos)
        << result.err;
  EXPECT_EQ(readTreeValues(merged, "Events")["event"].size(), 250u);
  EXPECT_EQ(readTreeValues(merged, "Runs")["nEvents"], json({15, 1}));
  EXPECT_EQ(readTreeValues(merged, "MetaData")["ProcessHistoryID"], json({"h1", "h2"}));
  EXPECT_EQ(readTreeValues(merged, "ParameterSets")["ID"], json({"b", "c"}));
}

TEST_F(PellixMergeEventFiles, CompressionOptionSetsTheOutputsAndKeepsEveryValue) {
  fileA().write(dir_ / "a.root");
  fileB().write(dir_ / "b.root");
  // The merge without an option is the reference. Comparing the trees of the recompressed files
  // with it separates a fault in compressing from one in merging.
  ASSERT_EQ(runCommand(mergeCommand(dir_ / "same.root", {dir_ / "a.root", dir_ / "b.root"})).exitCode, 0);
  struct Case {
    std::string option;
    int setting;
  };
  for (Case const& c : {Case{"--compression ZSTD:5", 505}, Case{"--compression=lzma:2", 202},
                        Case{"--compression none", 0}, Case{"--compression 404", 404}}) {
    SCOPED_TRACE(c.option);
    auto const merged = dir_ / ("merged-" + std::to_string(c.setting) + ".root");
    auto const result = runCommand(mergeCommand(merged, {dir_ / "a.root", dir_ / "b.root"}, c.option));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Both inputs have setting 109, so each setting tried here forces the baskets to be compressed
    // anew. The space before the 0 keeps a count such as 10 from matching.
    EXPECT_NE(result.out.find(" 0 baskets copied as stored"), std::string::npos) << result.out;
    TFile out(merged.c_str(), "READ");
    EXPECT_EQ(out.GetCompressionSettings(), c.setting);
    for (char const* tree : {"Events", "LuminosityBlocks", "Runs", "MetaData", "ParameterSets"})
      EXPECT_EQ(readTreeValues(merged, tree), readTreeValues(dir_ / "same.root", tree)) << tree;
  }
  // A level of 0, an unknown algorithm, an option whose value is taken by the output path that
  // follows it, and a misspelled option. Exit code 2 with the usage text marks a wrong command
  // line, against 1 for inputs that do not merge.
  for (char const* bad : {"--compression ZLIB:0", "--compression gzip:5", "--compression", "--compresion 101"}) {
    auto const result = runCommand(mergeCommand(dir_ / "never.root", {dir_ / "a.root"}, bad));
    EXPECT_EQ(result.exitCode, 2) << bad;
    EXPECT_NE(result.err.find("usage: pellix-merge"), std::string::npos) << bad << ": " << result.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.root"));
}

// The example job's files: a writer's own baskets, clusters, trigger bits,
// counter tables and provenance. Run 2 names other generator models.
TEST_F(PellixMergeEventFiles, FilesOfTheExampleJobJoinValueForValue) {
  {
    // The enclosing braces close the stream, so the script is completely on disk before the job
    // runs it. The script takes run, event count and model names from its arguments and names its
    // output after the run, giving run1.root and run2.root.
    std::ofstream job(dir_ / "job.py");
    job << "import sys\n"
        << "import pellix.config as px\n"
        << "sys.path.insert(0, '" << (kSource / "examples").string() << "')\n"
        << "from tables_job import process\n"
        << "run, events, models = sys.argv[1:4]\n"
        << "process.source.firstRun = px.untracked.uint32(int(run))\n"
        << "process.source.numberOfEvents = px.untracked.uint64(int(events))\n"
        << "process.exampleTable.models = px.vstring(*models.split(','))\n"
        << "process.out.fileName = px.untracked.string('run' + run + '.root')\n";
  }
  // What follows "--" goes to the script. ModelB is in both runs, ModelA just in the first and
  // ModelC just in the second, so bits are missing on either side.
  for (char const* args : {"-- 1 1300 ModelA,ModelB", "-j 2 -- 2 700 ModelC,ModelB"}) {
    auto const run = pellix::test::runPellixJob(dir_.path(), "job.py", args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  auto const merged = dir_ / "merged.root";
  auto const result = runCommand(mergeCommand(merged, {dir_ / "run1.root", dir_ / "run2.root"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;

  for (char const* tree : {"Events", "LuminosityBlocks", "Runs"}) {
    SCOPED_TRACE(tree);
    json expected = readTreeValues(dir_ / "run1.root", tree);
    const json second = readTreeValues(dir_ / "run2.root", tree);
    // Taken before anything is appended, since it says how many false values a branch that the
    // first file lacks needs in front. The runs differ and come in rising order, so the counter
    // tables too are the first file's rows followed by the second's.
    auto const entries = expected["run"].size();
    for (auto const& [branch, column] : second.items()) {
      if (!expected.contains(branch)) expected[branch] = json(std::vector<bool>(entries, false));
      for (auto const& v : column) expected[branch].push_back(v);
    }
    for (auto& [branch, column] : expected.items())
      while (column.size() < expected["run"].size()) column.push_back(false);  // a bit only the first set
    EXPECT_EQ(readTreeValues(merged, tree), expected);
  }
  TFile out(merged.c_str(), "READ");
  std::unique_ptr<TTree> events(out.Get<TTree>("Events"));
  EXPECT_GT(events->GetClusterStarts().size(), 2u) << "the inputs' clusters carry over";
  // Readers size the jet arrays by the count leaf's maximum, so the merge has to carry it over
  // along with the values.
  EXPECT_EQ(events->GetBranch("nJet")->GetLeaf()->GetMaximum(), 4);
  PELLIX_REQUIRE_ROOTCHECK();
  auto const check = pellix::test::runRootcheck(merged);
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ((*pellix::test::findKey(check.json, "Events"))["entries"], 2000);
}

// The main job as one process, and as four chunks of uneven size whose
// boundaries at events 300 and 1450 fall inside luminosity blocks 1 and 3
// (500 events each), run at -j 1 and at -j 2 and merged.
TEST_F(PellixMergeEventFiles, ChunksOfTheMainJobMergeIntoTheOneProcessFile) {
  const fs::path job = kSource / "examples/full_job.py";
  auto const whole = pellix::test::runPellixJob(dir_.path(), job, "-n 2000 -o whole.root");
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const json wholeEvents = readTreeValues(dir_ / "whole.root", "Events");
  const json wholeBlocks = readTreeValues(dir_ / "whole.root", "LuminosityBlocks");
  const json wholeRuns = readTreeValues(dir_ / "whole.root", "Runs");
  ASSERT_EQ(wholeBlocks["luminosityBlock"], json::array({1, 2, 3, 4}));

  for (int const threads : {1, 2}) {
    SCOPED_TRACE("-j " + std::to_string(threads));
    std::vector<fs::path> chunks;
    // Each chunk starts where the one before ended: 0, 300, 1000 and 1450. The border at 1000 is
    // also the border between blocks 2 and 3, so chunks 1 and 2 share no block, and two warnings
    // are expected, not three.
    int skip = 0;
    for (int const events : {300, 700, 450, 550}) {
      chunks.push_back(dir_ / ("chunk" + std::to_string(chunks.size()) + "-j" + std::to_string(threads) + ".root"));
      auto const run =
          pellix::test::runPellixJob(dir_.path(), job,
                                     "-j " + std::to_string(threads) + " --skip-events " + std::to_string(skip) +
                                         " -n " + std::to_string(events) + " -o " + chunks.back().filename().string());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      skip += events;
    }
    auto const merged = dir_ / ("merged-j" + std::to_string(threads) + ".root");
    auto const result = runCommand(mergeCommand(merged, chunks));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // One warning per block that two chunks share, and none for the others.
    for (auto const& [block, first, second] : {std::tuple{1, 0, 1}, std::tuple{3, 2, 3}})
      EXPECT_NE(result.err.find("warning: LuminosityBlocks run 1 luminosityBlock " + std::to_string(block) + " is in " +
                                chunks[first].string() + " and " + chunks[second].string() +
                                ": the fragments' counters and conditions were summed\n"),
                std::string::npos)
          << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;

    EXPECT_EQ(readTreeValues(merged, "Events"), wholeEvents);
    EXPECT_EQ(readTreeValues(merged, "Runs"), wholeRuns);
    // Blocks 1 and 3 come in two fragments, whose beam conditions add up
    // as the host adds fragments; the other blocks are as the one process
    // wrote them.
    json expected = wholeBlocks;
    // The indices are rows: 0 is block 1 and 2 is block 3. Both fragments of a block hold the same
    // condition value, so its sum is twice that of the single process.
    for (char const* column : {"crossingAngle", "betaStar", "energy"})
      for (int const block : {0, 2}) expected[column][block] = 2 * expected[column][block].get<double>();
    EXPECT_EQ(readTreeValues(merged, "LuminosityBlocks"), expected);
  }
  PELLIX_REQUIRE_ROOTCHECK();  // the fixture reads every file back with it
}

// A basket whose stored bytes are damaged past its compression header: a
// copy as stored would look fine until read. ZLIB, LZMA and LZ4 blocks carry
// checksums and ZSTD frames their content checksum; an uncompressed basket
// carries none, but an entry offset that points outside its data shows.
TEST_F(PellixMergeEventFiles, ADamagedBasketIsRefusedBeforeItIsCopiedUnlessVerifyingIsOff) {
  struct Case {
    int compression;
    std::string damage;
  };
  for (Case const& c : {Case{109, "corrupt zlib"}, Case{505, "corrupt ZSTD block"},
                        Case{404, "LZ4 block checksum mismatch"}, Case{0, "entry 3 starts at"}}) {
    SCOPED_TRACE(c.compression);
    EventFile a = fileA();
    // Giving both inputs one setting, which the output takes from the first, means the baskets
    // need no recompression that would stumble over the damage by itself.
    a.compression = c.compression;
    a.write(dir_ / "a.root");
    auto const b = dir_ / "bad-b.root";
    EventFile bFile = fileB();
    bFile.compression = c.compression;
    bFile.write(b);
    std::string bytes = readFile(b);
    auto const key = secondJetPtBasket(b);
    if (c.compression == 0) {
      // The third entry's offset, in the table after the data (fLast ends the key).
      ASSERT_FALSE(key.isCompressed());
      // The uncompressed key ends with the four bytes of fLast and one flag byte, hence the 5. The
      // number is stored high byte first and counts from the start of the key to the end of the
      // data.
      std::size_t const lastAt = static_cast<std::size_t>(key.seekKey + key.keylen) - 5;
      std::size_t const last =
          static_cast<unsigned char>(bytes[lastAt]) << 24 | static_cast<unsigned char>(bytes[lastAt + 1]) << 16 |
          static_cast<unsigned char>(bytes[lastAt + 2]) << 8 | static_cast<unsigned char>(bytes[lastAt + 3]);
      // Past the data come a four-byte count and then four bytes per entry, so 4 + 4 * 3 is the
      // offset of the entry with index 3. Flipping 0x40 in its second-highest byte adds 4194304,
      // far beyond the small basket.
      bytes[static_cast<std::size_t>(key.seekKey) + last + 4 + 4 * 3 + 1] ^= 0x40;
    } else {
      ASSERT_TRUE(key.isCompressed());
      // Skips the nine-byte header of the compression block, so that the flipped bit lies in the
      // middle of the compressed bytes and the sizes in the header stay valid.
      auto const payload = static_cast<std::size_t>(key.seekKey + key.keylen + 9);
      bytes[payload + static_cast<std::size_t>(key.nbytes - key.keylen - 9) / 2] ^= 0x02;
    }
    std::ofstream(b, std::ios::binary) << bytes;

    auto const out = dir_ / "merged.root";
    auto const refused = runCommand(mergeCommand(out, {dir_ / "a.root", b}));
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.err.find(b.string() + ": tree 'Events' branch 'Jet_pt' basket 1 (entries 40..79): " + c.damage),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(out));
    for (auto const& entry : fs::directory_iterator(dir_.path()))
      EXPECT_NE(entry.path().extension(), ".partial") << entry.path() << " left behind";

    // With verifying off the damaged basket goes through and the merge succeeds. The result is
    // unreadable at that basket, so its name has the "bad-" prefix that TearDown passes over.
    if (c.compression != 109) continue;
    auto const trusted = dir_ / "bad-trusted.root";
    auto const copied = runCommand(mergeCommand(trusted, {dir_ / "a.root", b}, "--no-verify"));
    EXPECT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_NE(copied.out.find("Events: 250 entries"), std::string::npos) << copied.out;
  }
}

// A merge stopped by a signal removes its temporary file (the shell's exec
// gives the signal to pellix-merge itself).
TEST_F(PellixMergeEventFiles, AStopSignalRemovesTheMergesTemporaryFile) {
  std::vector<fs::path> inputs;
  for (int i = 0; i < 30; ++i) {
    EventFile f = fileA();
    // Moves each input to its own events and, on the next line, to its own blocks: input 0 has
    // blocks 1 and 2, input 1 has 3 and 4. Thirty files make the merge last long enough for the
    // signal to reach it.
    f.first = 1000 * i;
    for (Block& b : f.lumis) b.lumi += 2 * static_cast<std::uint32_t>(i);
    inputs.push_back(dir_ / ("in-" + std::to_string(i) + ".root"));
    f.write(inputs.back());
  }
  auto const out = dir_ / "merged.root";
  // Under whatever temporary name.
  auto temporaryFiles = [&] {
    int found = 0;
    for (auto const& entry : fs::directory_iterator(dir_.path())) {
      std::string const name = entry.path().filename().string();
      found += name.starts_with("merged.root") && name.ends_with(".partial");
    }
    return found;
  };
  for (int const signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    pellix::test::BackgroundCommand merge("exec " + mergeCommand(out, inputs, "--allow-duplicate-events"));
    // Waiting for the temporary file makes sure there is something to clean up when the signal
    // comes; the second condition ends the wait if the merge is already over.
    ASSERT_TRUE(pellix::test::waitFor([&] { return temporaryFiles() > 0 || !merge.running(); }));
    if (!merge.running()) GTEST_SKIP() << "the merge finished before it could be stopped";
    merge.signal(signal);
    auto const status = merge.wait();
    // On a busy machine the merge may finish between the look and the signal.
    if (status.signal == 0 && status.exitCode == 0) GTEST_SKIP() << "the merge finished before the signal came";
    // The process must end by the signal itself, not by an ordinary exit code, so that whoever
    // started it can tell that it was stopped.
    EXPECT_EQ(status.signal, signal);
    EXPECT_EQ(temporaryFiles(), 0);
    EXPECT_FALSE(fs::exists(out));
  }
  for (fs::path const& input : inputs) fs::remove(input);  // read back by the other tests already
}

// Under PELLIX_REPRODUCIBLE=1 a merge gives the same bytes every time: the
// file is named after the output, not after its temporary file. An earlier
// merge's leftover temporary file is replaced.
TEST_F(PellixMergeEventFiles, AReproducibleMergeGivesTheSameBytesAndReplacesALeftover) {
  fileA().write(dir_ / "a.root");
  fileB().write(dir_ / "b.root");
  std::string merged[2];
  for (std::string& bytes : merged) {
    std::ofstream(dir_ / "merged.root.partial") << "left by a merge that was killed\n";
    auto const run =
        runCommand("PELLIX_REPRODUCIBLE=1 " + mergeCommand(dir_ / "merged.root", {dir_ / "a.root", dir_ / "b.root"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "merged.root.partial"));
    bytes = readFile(dir_ / "merged.root");
    // Removed once its bytes are read, so that the second pass starts from the same folder
    // contents as the first.
    fs::remove(dir_ / "merged.root");
  }
  // Compared inside EXPECT_TRUE, so a failure does not print two whole binary files.
  EXPECT_TRUE(merged[0] == merged[1]);
  EXPECT_EQ(merged[0].find(".partial"), std::string::npos);
}

// The same file twice, under any name, or two files with events in common:
// merged, those events would count twice.
TEST_F(PellixMergeEventFiles, InputsThatRepeatEventsAreErrorsUnlessDuplicatesAreAllowed) {
  auto const a = dir_ / "a.root";
  fileA().write(a);  // events 1..100, blocks 1 and 2
  fs::copy_file(a, dir_ / "copy.root");
  // A hard link is the same file under a second name, while the copy is a separate file with equal
  // events. The first is refused even with --allow-duplicate-events, the second just without it.
  fs::create_hard_link(a, dir_ / "link.root");
  EventFile later = fileB();
  later.first = 70;
  later.events = 100;  // events 71..170
  later.write(dir_ / "later.root");
  fileB().write(dir_ / "b.root");  // events 101..250

  auto const out = dir_ / "merged.root";
  struct Case {
    std::vector<fs::path> inputs;
    std::string options;
    std::string message;
  };
  const std::string sameFile = " is the same file as the input " + a.string() + ": its contents would be merged twice";
  // In the last case a shares events with later.root but none with b.root, which starts at event
  // 101. The message must therefore name the middle input, and 71 as the first event in common.
  const Case cases[] = {
      {{a, a}, "", a.string() + sameFile},
      {{a, dir_ / "link.root"}, "", (dir_ / "link.root").string() + sameFile},
      {{a, dir_ / "link.root"}, "--allow-duplicate-events", (dir_ / "link.root").string() + sameFile},
      {{a, dir_ / "copy.root"},
       "",
       (dir_ / "copy.root").string() + ": holds events that " + a.string() +
           " holds too, the first run 1 luminosityBlock 1 event 1; merged, they would count twice "
           "(--allow-duplicate-events merges them anyway)"},
      {{dir_ / "b.root", dir_ / "later.root", a},
       "",
       a.string() + ": holds events that " + (dir_ / "later.root").string() +
           " holds too, the first run 1 luminosityBlock 2 event 71"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.message);
    auto const result = runCommand(mergeCommand(out, c.inputs, c.options));
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
  }

  auto const allowed =
      runCommand(mergeCommand(out, {a, dir_ / "later.root", dir_ / "b.root"}, "--allow-duplicate-events"));
  ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
  EXPECT_NE(allowed.err.find("pellix-merge: warning: Events of " + (dir_ / "later.root").string() +
                             " repeat events of " + a.string() +
                             " from run 1 luminosityBlock 2 event 71 on; merged twice as asked "
                             "(--allow-duplicate-events)"),
            std::string::npos)
      << allowed.err;
  // Nothing is dropped when duplicates are allowed: 100 + 100 + 150 entries.
  EXPECT_EQ(readTreeValues(out, "Events")["event"].size(), 350u);
}

TEST_F(PellixMergeEventFiles, InputsThatDoNotFitAreErrorsNamingTheFileAndLeaveNoOutput) {
  fileA().write(dir_ / "a.root");
  auto const b = dir_ / "bad-b.root";
  auto const a = (dir_ / "a.root").string();
  struct Case {
    char const* what;
    std::function<void()> makeB;
    std::vector<std::string> messages;
    fs::path output;
  };
  const fs::path out = dir_ / "merged.root";
  // Wraps a change to fileB in a function that the loop calls later. The change is copied into it,
  // as the parameter is gone by then, and each call starts from a new fileB, so no change carries
  // over to the next case.
  auto writeB = [&](auto change) {
    return [&, change] {
      EventFile f = fileB();
      change(f);
      f.write(b);
    };
  };
  const std::vector<Case> cases = {
      {"a missing branch",
       writeB([](EventFile& f) { f.jetPt = false; }),
       {b.string() + ": tree 'Events' lacks the branch 'Jet_pt' that " + a + " holds"},
       out},
      {"an extra branch",
       writeB([](EventFile& f) { f.extraBranch = true; }),
       {b.string() + ": tree 'Events' has a branch 'Muon_pt' that " + a + " lacks"},
       out},
      {"another type",
       writeB([](EventFile& f) { f.jetPtType = "D"; }),
       {b.string() + ": tree 'Events' branch 'Jet_pt' holds Jet_pt[nJet]/D where " + a + " holds Jet_pt[nJet]/F"},
       out},
      {"a block whose arrays differ in length",
       writeB([](EventFile& f) {
         // Three weights against the two in A's fragment of the same block; arrays add element by
         // element, so the lengths have to agree.
         f.lumis[0].w = {1, 2, 3};
       }),
       {b.string() + ": tree 'LuminosityBlocks' (run 1 luminosityBlock 2) does not merge with " + a +
        ": Trying to merge w with w failed compatibility test."},
       out},
      {"another run string",
       writeB([](EventFile& f) { f.strings["tag"] = "other-job"; }),
       {b.string() + ": run metadata string 'tag' holds 'other-job' where " + a + " holds 'main-job'"},
       out},
      {"no luminosity-block tree",
       writeB([](EventFile& f) { f.lumiTree = false; }),
       {b.string() + ": has no tree 'LuminosityBlocks' while other inputs have one"},
       out},
      {"not an event file",
       [&] {
         TFile file(b.c_str(), "RECREATE");
         const TObjString text("no events here");
         file.WriteTObject(&text, "note");
       },
       {b.string() + ": has no tree 'Events' while " + a + " has one"},
       out},
      {"a truncated file",
       [&] {
         fileB().write(b);
         // Cuts off the second half after a complete write, so the file's header still describes a
         // longer file than is there.
         fs::resize_file(b, fs::file_size(b) / 2);
       },
       {b.string(), "truncated"},
       out},
      {"a damaged basket",
       [&] {
         // Breaks the size in the compression header, where the other damage test breaks the
         // compressed bytes. The size takes three bytes, lowest first, so 0x7f in the highest
         // claims more than eight million bytes for a tiny basket.
         fileB().write(b);
         std::string bytes = readFile(b);
         const auto key = secondJetPtBasket(b);
         ASSERT_TRUE(key.isCompressed());
         // The high byte of the first compression block's stored size.
         bytes[static_cast<std::size_t>(key.seekKey + key.keylen + 5)] = 0x7f;
         std::ofstream(b, std::ios::binary) << bytes;
       },
       {b.string() + ": tree 'Events' branch 'Jet_pt' basket 1"},
       out},
      {"an output that cannot be written",
       [&] { fileB().write(b); },
       {(dir_ / "missing-folder" / "merged.root").string() + ": cannot be written"},
       dir_ / "missing-folder" / "merged.root"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    c.makeB();
    // Puts a file where the output would go, to show that a failed merge neither replaces nor
    // removes it. In the last case the output path is another one, and this file must stay as it
    // is all the same.
    std::ofstream(out) << "an older file";
    auto const result = runCommand(mergeCommand(c.output, {dir_ / "a.root", b}));
    EXPECT_EQ(result.exitCode, 1) << result.out;
    for (auto const& message : c.messages)
      EXPECT_NE(result.err.find(message), std::string::npos) << "'" << message << "' not in: " << result.err;
    EXPECT_EQ(readFile(out), "an older file") << "a failed merge leaves what was there";
    for (auto const& entry : fs::directory_iterator(dir_.path()))
      EXPECT_NE(entry.path().extension(), ".partial") << entry.path() << " left behind";
    // This is plain text under a .root name, which rootcheck would fail to read in TearDown if it
    // were left behind.
    fs::remove(out);
  }
}

}  // namespace
