// Trees written by rootio and read back by rootcheck (JSROOT) and by our own
// reader: every leaf type, counters, several baskets and clusters, late
// branches filled alone, every compression algorithm, other keys beside the
// tree, the large-file layout.

#include "TreeTestSupport.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

using nlohmann::json;
using pellix::test::readTreeValues;
using pellix::test::rootcheckKey;
using pellix::test::rootcheckTreeValues;
using pellix::test::TempDir;

// More than 256 entries, so the patterns for B and b in set() wrap around at least once, and even
// a one-byte branch outgrows a 256-byte basket. The "entry-299" length expected further down is
// tied to this value as well, so change the two together.
constexpr int kEntries = 300;

// One tree holding every leaf type the writer supports: scalars, a fixed
// array, arrays behind a counter and a string. Small baskets so that every
// branch spans several of them.
struct AllTypesRow {
  Bool_t o = false;
  Char_t B = 0;
  UChar_t b = 0;
  Short_t S = 0;
  UShort_t s = 0;
  Int_t I = 0;
  UInt_t i = 0;
  Long64_t L = 0;
  ULong64_t l = 0;
  Float_t F = 0;
  Double_t D = 0;
  Double_t fixed3[3] = {};
  // Counter for vf, vs, vl and vo. set() keeps it within 0..5, below the 8 slots each of those
  // arrays has; a larger count would run past their ends.
  UInt_t n = 0;
  Float_t vf[8] = {};
  Short_t vs[8] = {};
  ULong64_t vl[8] = {};
  Bool_t vo[8] = {};
  char text[32] = {};

  // Derives the whole row from e, so the writer and expected() reach the same values through
  // separate calls with nothing passed between them. Array slots at or above n keep what an
  // earlier call left there: e = 5 writes five elements, then e = 6 sets n to 0 and clears none of
  // them.
  void set(int e) {
    o = e % 3 == 0;
    // Covers the full signed range: e = 0 gives -128, e = 255 gives 127 and e = 256 starts again
    // at -128.
    B = static_cast<Char_t>(e % 256 - 128);
    b = static_cast<UChar_t>(e * 7 % 256);
    // Changes sign near the end of the run: e = 289 gives 32657 - 32768 = -111 and e = 290 gives
    // 2.
    S = static_cast<Short_t>(e * 113 % 65536 - 32768);
    s = static_cast<UShort_t>(e * 37 % 65536);
    I = -e * 100000;
    // Stays above 2147483647, the largest signed 32-bit value, so a reader that took this leaf for
    // Int_t would show negative numbers.
    i = 4000000000u - static_cast<UInt_t>(e);
    L = -(Long64_t{1} << 40) - e;
    // Wider than 32 bits yet under 2^53, up to which a double holds each integer exactly. A reader
    // whose numbers are doubles, as JavaScript's are, can therefore return it unchanged.
    l = (ULong64_t{1} << 52) + static_cast<ULong64_t>(e);
    // 7.1 has no exact binary form, so rounding to float is visible: e = 0 stores about
    // -7.0999999046.
    F = static_cast<Float_t>(e * 0.25 - 7.1);
    D = e / 3.0;
    fixed3[0] = e;
    fixed3[1] = -e;
    fixed3[2] = e * 0.1;
    // One entry in six has a count of 0, which puts empty arrays between filled ones throughout
    // the baskets.
    n = static_cast<UInt_t>(e % 6);
    for (UInt_t j = 0; j < n; ++j) {
      vf[j] = static_cast<Float_t>(e + j * 0.5);
      vs[j] = static_cast<Short_t>(-(e + static_cast<int>(j)));
      vl[j] = static_cast<ULong64_t>(e) * j;
      vo[j] = (static_cast<UInt_t>(e) + j) % 2 == 1;
    }
    std::snprintf(text, sizeof text, "entry-%d", e);
  }

  // The values as rootcheck prints them.
  static json expected() {
    json out = json::object();
    AllTypesRow r;
    for (int e = 0; e < kEntries; ++e) {
      r.set(e);
      // push_back on a key that does not exist yet turns the new null value into an array, so the
      // columns need no setup.
      out["o"].push_back(r.o);
      out["B"].push_back(r.B);
      out["b"].push_back(r.b);
      out["S"].push_back(r.S);
      out["s"].push_back(r.s);
      out["I"].push_back(r.I);
      out["i"].push_back(r.i);
      out["L"].push_back(r.L);
      out["l"].push_back(r.l);
      // Widened from the rounded float instead of recomputed in double: the file holds the float,
      // and a comparison with -7.1 itself would fail at e = 0.
      out["F"].push_back(static_cast<double>(r.F));
      out["D"].push_back(r.D);
      out["fixed3"].push_back(json::array({r.fixed3[0], r.fixed3[1], r.fixed3[2]}));
      out["n"].push_back(r.n);
      // These start as explicit arrays because an entry with n = 0 must appear as an empty array,
      // while a default json would be null.
      json vf = json::array(), vs = json::array(), vl = json::array(), vo = json::array();
      for (UInt_t j = 0; j < r.n; ++j) {
        vf.push_back(static_cast<double>(r.vf[j]));
        vs.push_back(r.vs[j]);
        vl.push_back(r.vl[j]);
        vo.push_back(r.vo[j]);
      }
      out["vf"].push_back(vf);
      out["vs"].push_back(vs);
      out["vl"].push_back(vl);
      out["vo"].push_back(vo);
      out["text"].push_back(std::string(r.text));
    }
    return out;
  }
};

// Each branch is bound to a member of one row, so the loop changes that row through set() and
// Fill() picks the values up from there. The booking order matters too: the test of the branch
// descriptions compares branches by position.
void writeAllTypes(std::filesystem::path const& path, int compression) {
  TFile file(path.c_str(), "RECREATE", "", compression);
  // Created after the file is open and without naming it: the tree attaches to the current file,
  // which is how file.Write() below comes to include it.
  auto* tree = new TTree("T", "all leaf types");
  AllTypesRow r;
  // Basket size in bytes. The smallest branch, o, takes one byte per entry, so 300 entries exceed
  // it and the check after the loop can ask each branch for a second basket.
  const Int_t small = 256;
  tree->Branch("o", &r.o, "o/O", small);
  tree->Branch("B", &r.B, "B/B", small);
  tree->Branch("b", &r.b, "b/b", small);
  tree->Branch("S", &r.S, "S/S", small);
  tree->Branch("s", &r.s, "s/s", small);
  tree->Branch("I", &r.I, "I/I", small);
  tree->Branch("i", &r.i, "i/i", small);
  tree->Branch("L", &r.L, "L/L", small);
  tree->Branch("l", &r.l, "l/l", small);
  tree->Branch("F", &r.F, "F/F", small);
  tree->Branch("D", &r.D, "D/D", small);
  tree->Branch("fixed3", r.fixed3, "fixed3[3]/D", small);
  // Must be booked before the four arrays that name it in brackets, since a leaf list whose
  // counter is not yet in the tree is refused.
  tree->Branch("n", &r.n, "n/i", small);
  tree->Branch("vf", r.vf, "vf[n]/F", small);
  tree->Branch("vs", r.vs, "vs[n]/S", small);
  tree->Branch("vl", r.vl, "vl[n]/l", small);
  tree->Branch("vo", r.vo, "vo[n]/O", small);
  tree->Branch("text", r.text, "text/C", small);
  for (int e = 0; e < kEntries; ++e) {
    r.set(e);
    tree->Fill();
  }
  // The write basket is the index of the basket being filled, so 1 or more means at least one
  // earlier basket was completed. Without this check a larger basket size could quietly reduce the
  // test to single-basket branches.
  for (TObject* obj : *tree->GetListOfBranches())
    EXPECT_GE(static_cast<TBranch*>(obj)->GetWriteBasket(), 1) << obj->GetName() << " fits one basket";
  file.Write();
  file.Close();
}

// The same expected values are held against two readers, because our own reader could share a
// misunderstanding of the format with the writer and so agree with a wrong file. Compression may
// change the stored bytes but not the values, so they are computed once.
TEST(TreeWriteTest, EveryLeafTypeReadsBackUnderEveryCompression) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  const json expected = AllTypesRow::expected();
  // By ROOT's convention a setting is the algorithm times 100 plus the level, and 0 means no
  // compression: 207 is algorithm 2 at level 7, while 101 and 109 are one algorithm at two levels.
  for (int compression : {0, 101, 109, 207, 404, 505}) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    auto const path = dir / ("types-" + std::to_string(compression) + ".root");
    writeAllTypes(path, compression);

    const json key = rootcheckKey(path, "T");
    // Stops here when the key was not found, since indexing a const json that is not an object
    // throws and would hide the reason.
    ASSERT_TRUE(key.is_object());
    EXPECT_EQ(key["class"], "TTree");
    EXPECT_EQ(key["title"], "all leaf types");
    EXPECT_EQ(key["entries"], kEntries);
    EXPECT_EQ(key["values"], expected);
    EXPECT_EQ(readTreeValues(path, "T"), expected);
  }
}

TEST(TreeWriteTest, BranchesAndLeavesDescribeThemselvesAsRootDoes) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "types.root";
  writeAllTypes(path, 101);
  const json key = rootcheckKey(path, "T");
  ASSERT_TRUE(key.is_object());
  // What a reader should learn about one leaf. Signed and unsigned integers share a leaf class, so
  // b and B are both TLeafB and differ in typeName and the unsigned flag. len is the fixed part of
  // the length: 3 for fixed3, but 1 for vf, whose real length comes from its counter.
  struct Leaf {
    char const* branch;
    char const* title;
    char const* type;
    char const* typeName;
    int len;
    char const* counter;
    bool isUnsigned;
  };
  const Leaf leaves[] = {
      {"o", "o/O", "TLeafO", "Bool_t", 1, nullptr, false},
      {"B", "B/B", "TLeafB", "Char_t", 1, nullptr, false},
      {"b", "b/b", "TLeafB", "UChar_t", 1, nullptr, true},
      {"S", "S/S", "TLeafS", "Short_t", 1, nullptr, false},
      {"s", "s/s", "TLeafS", "UShort_t", 1, nullptr, true},
      {"I", "I/I", "TLeafI", "Int_t", 1, nullptr, false},
      {"i", "i/i", "TLeafI", "UInt_t", 1, nullptr, true},
      {"L", "L/L", "TLeafL", "Long64_t", 1, nullptr, false},
      {"l", "l/l", "TLeafL", "ULong64_t", 1, nullptr, true},
      {"F", "F/F", "TLeafF", "Float_t", 1, nullptr, false},
      {"D", "D/D", "TLeafD", "Double_t", 1, nullptr, false},
      {"fixed3", "fixed3[3]/D", "TLeafD", "Double_t", 3, nullptr, false},
      {"n", "n/i", "TLeafI", "UInt_t", 1, nullptr, true},
      {"vf", "vf[n]/F", "TLeafF", "Float_t", 1, "n", false},
      {"vs", "vs[n]/S", "TLeafS", "Short_t", 1, "n", false},
      {"vl", "vl[n]/l", "TLeafL", "ULong64_t", 1, "n", true},
      {"vo", "vo[n]/O", "TLeafO", "Bool_t", 1, "n", false},
  };
  // The extra branch is text, booked last. It is left out of the table because its length depends
  // on the strings written, which is checked at the end of this test.
  ASSERT_EQ(key["branches"].size(), std::size(leaves) + 1);
  for (std::size_t k = 0; k < std::size(leaves); ++k) {
    auto const& want = leaves[k];
    json const& branch = key["branches"][k];
    SCOPED_TRACE(want.branch);
    EXPECT_EQ(branch["name"], want.branch);
    EXPECT_EQ(branch["title"], want.title);
    EXPECT_EQ(branch["class"], "TBranch");
    ASSERT_EQ(branch["leaves"].size(), 1u);
    json const& leaf = branch["leaves"][0];
    EXPECT_EQ(leaf["type"], want.type);
    EXPECT_EQ(leaf["typeName"], want.typeName);
    EXPECT_EQ(leaf["len"], want.len);
    // A leaf without a counter is reported as null. The pointer is tested first because json
    // cannot build a string from a null char pointer.
    EXPECT_EQ(leaf["counter"], want.counter ? json(want.counter) : json());
    EXPECT_EQ(leaf["unsigned"], want.isUnsigned);
  }
  // The counter's maximum sizes readers' buffers: the largest count written.
  TFile file(path.c_str());
  rootio::TreeReader reader(file, "T");
  EXPECT_TRUE(reader.leaf("n").IsRange());
  EXPECT_EQ(reader.leaf("n").GetMaximum(), 5);
  // The length covers the longest string plus its terminating zero: 9 characters and 1 make 10.
  EXPECT_EQ(reader.leaf("text").GetLen(), static_cast<Int_t>(std::strlen("entry-299")) + 1);
}

// The example program of the repository, checked value by value.
TEST(TreeWriteTest, WriteTreeExampleWritesTheDocumentedValues) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const program = pellix::test::binaryDir() / "bin" / "write_tree";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  // Runs inside the temporary folder because the program writes write_tree.root into its current
  // directory.
  auto const run = pellix::test::runCommand("cd '" + dir.path().string() + "' && '" + program.string() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto const path = dir / "write_tree.root";

  json expected = json::object();
  for (std::uint64_t event = 0; event < 1000; ++event) {
    // Event 7 has 7 % 5 = 2 jets, with pt 17 and 27 and id false and true, the latter because 0 +
    // 7 is odd and 1 + 7 is even.
    auto const nJet = static_cast<unsigned>(event % 5);
    json pt = json::array(), id = json::array();
    for (unsigned i = 0; i < nJet; ++i) {
      // Computed in double and then rounded to float, so that the expectation carries the same
      // rounding as a Float_t branch.
      pt.push_back(static_cast<double>(static_cast<float>(10.0 * (i + 1) + static_cast<double>(event))));
      id.push_back((i + event) % 2 == 0);
    }
    expected["nJet"].push_back(nJet);
    expected["Jet_pt"].push_back(pt);
    expected["Jet_id"].push_back(id);
    expected["run"].push_back(1);
    expected["event"].push_back(event);
    expected["MET_pt"].push_back(static_cast<double>(static_cast<float>(0.5 * static_cast<double>(event))));
    expected["HLT_A"].push_back(event % 2 == 1);
  }
  auto const check = pellix::test::runRootcheck(path, {"--values"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  json const* events = pellix::test::findKey(check.json, "Events");
  ASSERT_NE(events, nullptr);
  EXPECT_EQ((*events)["entries"], 1000);
  EXPECT_EQ((*events)["values"], expected);
  json const* tag = pellix::test::findKey(check.json, "tag");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ((*tag)["class"], "TObjString");
  EXPECT_EQ((*tag)["string"], "pellix");
  EXPECT_EQ(readTreeValues(path, "Events"), expected);
}

// The output module's pattern: automatic flushing off, explicit flushes,
// basket sizes re-chosen after the first cluster, branches added late and
// filled alone so that they line up with the others.
TEST(TreeWriteTest, ExplicitClustersOptimisedBasketsAndLateBranches) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "clusters.root";
  constexpr int kTotal = 2600;
  {
    TFile file(path.c_str(), "RECREATE", "", 209);
    auto* tree = new TTree("Events", "Events", 99, &file);
    // With automatic saving and flushing both off, cluster borders before the final write come
    // from the explicit FlushBaskets() calls alone, which makes the cluster starts checked at the
    // end predictable.
    tree->SetAutoSave(0);
    tree->SetAutoFlush(0);
    UInt_t run = 7;
    ULong64_t event = 0;
    UInt_t nLate = 0;
    Float_t late[4] = {};
    Double_t lateScalar = 0;
    tree->Branch("run", &run, "run/i");
    tree->Branch("event", &event, "event/l");
    int sinceFlush = 0;
    for (int e = 0; e < kTotal; ++e) {
      // Runs before entry 1000 is filled, so the first cluster is exactly entries 0..999. The
      // flush has to precede the optimisation, which takes its memory budget from the byte totals
      // of the baskets written so far.
      if (e == 1000) {
        EXPECT_EQ(tree->GetEntriesFast(), 1000);
        tree->FlushBaskets();
        EXPECT_GT(tree->GetTotBytes(), tree->GetZipBytes());
        EXPECT_GT(tree->GetZipBytes(), 0);
        const Int_t before = tree->GetBranch("event")->GetBasketSize();
        tree->OptimizeBaskets(static_cast<ULong64_t>(tree->GetTotBytes()) * 5, 1.0F, "");
        EXPECT_NE(tree->GetBranch("event")->GetBasketSize(), before);
        sinceFlush = 0;
      }
      if (e == 1500) {
        // A scalar and an array added late, back-filled with zeros / empty arrays.
        Double_t zero = 0;
        UInt_t zeroCount = 0;
        TBranch* scalar = tree->Branch("lateScalar", &zero, "lateScalar/D");
        TBranch* counter = tree->Branch("nLate", &zeroCount, "nLate/i");
        // The null address is accepted here because the counter holds 0 during the back-fill and
        // there are no elements to fetch. A scalar branch without an address makes a fill throw.
        TBranch* values = tree->Branch("late", nullptr, "late[nLate]/F");
        // Adds 1500 entries to each late branch. Filling a branch directly does not change the
        // tree's entry count, so the loop bound stays put while the branches catch up.
        for (Long64_t k = 0; k < tree->GetEntries(); ++k) {
          scalar->Fill();
          counter->Fill();
          values->Fill();
        }
        // The real buffers must be set before this block ends, as zero and zeroCount go out of
        // scope with it and the next tree->Fill() would read through dangling addresses.
        scalar->SetAddress(&lateScalar);
        counter->SetAddress(&nLate);
        values->SetAddress(late);
      }
      event = static_cast<ULong64_t>(e);
      lateScalar = e * 2.0;
      nLate = static_cast<UInt_t>(e % 4);
      for (UInt_t j = 0; j < nLate; ++j) late[j] = static_cast<Float_t>(e + j);
      tree->Fill();
      // Counting starts with entry 1000, so the 700th is entry 1699 and the flush leaves 1700
      // entries in the tree; the next one comes at 2400.
      if (e >= 1000 && ++sinceFlush == 700) {
        tree->FlushBaskets();
        sinceFlush = 0;
      }
    }
    file.Write();
    file.Close();
  }

  const json values = rootcheckTreeValues(path, "Events");
  ASSERT_TRUE(values.is_object());
  EXPECT_EQ(values, readTreeValues(path, "Events"));
  ASSERT_EQ(values["event"].size(), static_cast<std::size_t>(kTotal));
  // Both sides of the first flush and of the late booking, plus the two ends. Entry 2599 shows the
  // late branches carrying data: 5198 for the scalar, and 2599 % 4 = 3 array elements.
  for (int e : {0, 999, 1000, 1499, 1500, 2599}) {
    SCOPED_TRACE(e);
    EXPECT_EQ(values["run"][e], 7);
    EXPECT_EQ(values["event"][e], e);
    EXPECT_EQ(values["lateScalar"][e], e < 1500 ? 0.0 : e * 2.0);
    EXPECT_EQ(values["nLate"][e], e < 1500 ? 0 : e % 4);
    EXPECT_EQ(values["late"][e].size(), e < 1500 ? 0u : static_cast<std::size_t>(e % 4));
  }

  // Clusters: 1000, then every 700 entries counted from there, then the rest.
  TFile file(path.c_str());
  rootio::TreeReader reader(file, "Events");
  EXPECT_EQ(reader.clusterStarts(), (std::vector<Long64_t>{0, 1000, 1700, 2400}));
}

TEST(TreeWriteTest, AutoFlushByEntriesCutsEveryBranchAtTheSameEntries) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "autoflush.root";
  {
    TFile file(path.c_str(), "RECREATE", "", 404);
    auto* tree = new TTree("T", "");
    // A positive setting counts entries, not bytes. That is why x with 4 bytes per entry and y
    // with 8 are cut at the same places.
    tree->SetAutoFlush(40);
    Int_t x = 0;
    Float_t y[2] = {};
    tree->Branch("x", &x, "x/I");
    tree->Branch("y", y, "y[2]/F");
    // The loop variable is itself the buffer of branch x, so changing it sets the next value to be
    // filled.
    for (x = 0; x < 130; ++x) {
      y[0] = static_cast<Float_t>(x);
      y[1] = -y[0];
      tree->Fill();
    }
    for (TBranch* branch : {tree->GetBranch("x"), tree->GetBranch("y")}) {
      // 130 entries make three full baskets starting at 0, 40 and 80; the last 10 entries are
      // still in basket 3, which Write() stores.
      EXPECT_EQ(branch->GetWriteBasket(), 3);
      for (Int_t k = 0; k < 3; ++k) EXPECT_EQ(branch->GetBasketEntry(k), 40 * k);
    }
    file.Write();
    file.Close();
  }
  const json values = rootcheckTreeValues(path, "T");
  ASSERT_EQ(values["x"].size(), 130u);
  EXPECT_EQ(values["x"][129], 129);
  EXPECT_EQ(values["y"][129], json::array({129.0, -129.0}));
  TFile file(path.c_str());
  rootio::TreeReader reader(file, "T");
  EXPECT_EQ(reader.clusterStarts(), (std::vector<Long64_t>{0, 40, 80, 120}));
  EXPECT_EQ(reader.tree().GetAutoFlush(), 40);
}

// Provenance-style trees: each branch filled on its own, the entry count set
// from the branches afterwards.
TEST(TreeWriteTest, SetEntriesTakesTheCountFromBranchesFilledAlone) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "setentries.root";
  {
    TFile file(path.c_str(), "RECREATE");
    auto* tree = new TTree("Meta", "Job metadata");
    Int_t a = 0;
    Short_t b = 0;
    TBranch* ba = tree->Branch("a", &a, "a/I");
    TBranch* bb = tree->Branch("b", &b, "b/S");
    for (a = 0; a < 5; ++a) ba->Fill();
    for (b = 10; b < 15; ++b) bb->Fill();
    // Branch fills leave the tree's own count at 0. SetEntries(-1) then takes it from the
    // branches, and must do so before Write() or the stored tree would claim no entries.
    EXPECT_EQ(tree->GetEntries(), 0);
    EXPECT_EQ(tree->SetEntries(-1), 5);
    file.Write();
    file.Close();
  }
  const json key = rootcheckKey(path, "Meta");
  EXPECT_EQ(key["entries"], 5);
  EXPECT_EQ(key["values"]["a"], json::array({0, 1, 2, 3, 4}));
  EXPECT_EQ(key["values"]["b"], json::array({10, 11, 12, 13, 14}));
}

TEST(TreeWriteTest, TreesShareTheFileWithOtherKeys) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "mixed.root";
  {
    TFile file(path.c_str(), "RECREATE", "", 101);
    TObjString before("first");
    file.WriteTObject(&before, "before");
    Int_t x = 0;
    auto* runs = new TTree("Runs", "Runs");
    runs->Branch("x", &x, "x/I");
    auto* lumis = new TTree("LuminosityBlocks", "LuminosityBlocks");
    lumis->Branch("x", &x, "x/I");
    // Both trees have a branch named x bound to the same variable, so each fill loop finishes with
    // one tree before the other starts. Different lengths, 3 and 4, would reveal a mix-up between
    // them.
    for (x = 0; x < 3; ++x) runs->Fill();
    for (x = 0; x < 4; ++x) lumis->Fill();
    TObjString after("second");
    file.WriteTObject(&after, "after");
    file.Write();
    file.Close();
  }
  auto const check = pellix::test::runRootcheck(path, {"--values"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  std::map<std::string, std::string> classes;
  for (auto const& key : check.json["keys"]) {
    // A second copy of a key would get a higher cycle. The map below is keyed by name and would
    // merge such copies, so they have to be caught here.
    EXPECT_EQ(key["cycle"], 1) << key["name"];
    classes[key["name"]] = key["class"];
  }
  EXPECT_EQ(classes,
            (std::map<std::string, std::string>{
                {"before", "TObjString"}, {"after", "TObjString"}, {"Runs", "TTree"}, {"LuminosityBlocks", "TTree"}}));
  EXPECT_EQ((*pellix::test::findKey(check.json, "Runs"))["values"]["x"], json::array({0, 1, 2}));
  EXPECT_EQ((*pellix::test::findKey(check.json, "LuminosityBlocks"))["values"]["x"], json::array({0, 1, 2, 3}));
}

// Past the large-file threshold every seek is 64-bit; a lowered threshold
// puts a small file there.
TEST(TreeWriteTest, BasketsPastTheLargeFileThresholdUse64BitSeeks) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "large.root";
  // The threshold outlives this test's file, so it is saved here and put back once the file is
  // closed. Write() and Close() must still run under the lowered value.
  const Long64_t saved = rootio::startBigFile();
  rootio::setStartBigFile(20000);
  {
    // Left uncompressed so that the size is certain: 20000 entries of 8 bytes are 160000 bytes,
    // well past the threshold of 20000, whereas a run of consecutive integers would shrink.
    TFile file(path.c_str(), "RECREATE", "", 0);
    auto* tree = new TTree("T", "");
    Long64_t x = 0;
    tree->Branch("x", &x, "x/L", 1000);
    for (x = 0; x < 20000; ++x) tree->Fill();
    // The write basket is still in memory, so the one before it is the last with a place in the
    // file.
    EXPECT_GT(tree->GetBranch("x")->GetBasketSeek(tree->GetBranch("x")->GetWriteBasket() - 1), 20000);
    file.Write();
    file.Close();
  }
  rootio::setStartBigFile(saved);
  const json values = rootcheckTreeValues(path, "T");
  ASSERT_EQ(values["x"].size(), 20000u);
  EXPECT_EQ(values["x"][19999], 19999);
  EXPECT_EQ(readTreeValues(path, "T"), values);
}

TEST(TreeWriteTest, BadBranchRequestsNameTreeAndBranch) {
  TempDir dir;
  auto const path = dir / "bad.root";
  TFile file(path.c_str(), "RECREATE");
  auto* tree = new TTree("T", "");
  Int_t n = 0;
  Float_t f = 0;
  tree->Branch("n", &n, "n/I");
  // Exists to be a leaf that cannot serve as a counter: y[f] below finds it, but it is not an
  // integer.
  tree->Branch("f", &f, "f/F");
  struct Case {
    char const* name;
    char const* leaflist;
    char const* says;
  };
  // One request per reason for refusal: a name already in use, a counter that does not exist, a
  // counter of the wrong type and an unknown type letter. They share one tree, so each refusal
  // must also leave it able to judge the next.
  for (Case const& c : {Case{"n", "n/I", "already"}, Case{"x", "x[m]/F", "counter leaf 'm'"},
                        Case{"y", "y[f]/F", "not a scalar integer"}, Case{"z", "z/Q", "unsupported leaf type"}}) {
    try {
      tree->Branch(c.name, &f, c.leaflist);
      ADD_FAILURE() << c.leaflist << " accepted";
    } catch (rootio::RootIOError const& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(path.string()), std::string::npos) << what;
      EXPECT_NE(what.find("tree 'T'"), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("branch '") + c.name + "'"), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

// A fill that cannot take its values names the file, the branch at fault and
// why; each case is a tree of its own.
TEST(TreeWriteTest, FillErrorsNameFileAndBranch) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "fill.root";
  TFile file(path.c_str(), "RECREATE");
  // Declared outside the cases because the booking functions capture them by reference and Fill()
  // reads them later, after book() has returned.
  Int_t n = 0;
  Float_t values[4] = {};
  struct Case {
    char const* what;
    std::function<void(TTree&)> book;
    char const* says;
  };
  // In the second case the array's branch is blamed, since it cannot use the count of -2. In the
  // third the array w has a buffer and the blame falls on its counter branch m.
  const std::vector<Case> cases = {
      {"a branch without address", [](TTree& t) { t.Branch("x", nullptr, "x/D"); }, "branch 'x': no address set"},
      {"a negative counter",
       [&](TTree& t) {
         n = -2;
         t.Branch("n", &n, "n/I");
         t.Branch("v", values, "v[n]/F");
       },
       "branch 'v': counter 'n' holds -2"},
      {"a counter without address",
       [&](TTree& t) {
         t.Branch("m", nullptr, "m/I");
         t.Branch("w", values, "w[m]/F");
       },
       "branch 'm': no address set"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Case const& c = cases[i];
    // Numbered names, T0 to T2, let the loop after closing find each tree again by its case index.
    auto* tree = new TTree(("T" + std::to_string(i)).c_str(), "");
    c.book(*tree);
    try {
      tree->Fill();
      ADD_FAILURE() << "filled " << c.what;
    } catch (rootio::RootIOError const& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(path.string()), std::string::npos) << c.what << ": " << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << c.what << ": " << what;
    }
  }
  // What was written stays readable, and no failed fill became an entry.
  file.Write();
  file.Close();
  auto const check = pellix::test::runRootcheck(path);
  ASSERT_EQ(check.exitCode, 0) << check.err;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json const* tree = pellix::test::findKey(check.json, "T" + std::to_string(i));
    ASSERT_NE(tree, nullptr) << cases[i].what;
    // Each Fill() threw, so the count must still be 0; counting the entry before the branches had
    // taken their values would show up here.
    EXPECT_EQ((*tree)["entries"], 0) << cases[i].what;
  }
}

}  // namespace
