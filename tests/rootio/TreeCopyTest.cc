// Trees joined basket by basket (rootio::BasketCopier): baskets kept as
// stored or compressed again, keys of another length, ROOT-written sources,
// damaged sources; reading branches basket by basket (rootio::BranchCursor);
// checking stored data without expanding it.

#include "TreeTestSupport.h"
#include "rootio/interface/BasketCopier.h"
#include "rootio/interface/Compression.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using pellix::test::readTreeValues;
using pellix::test::rootcheckTreeValues;
using pellix::test::TempDir;
namespace fs = std::filesystem;

// Entries whose values depend only on their global number, so a tree written
// in one go is the join of the trees written in pieces.
struct Row {
  // Runs from 0 to 6, so x[7] keeps one element that is never stored.
  UInt_t n = 0;
  Float_t x[7] = {};
  Long64_t l = 0;
  Double_t d3[3] = {};
  Bool_t o = false;
  char text[24] = {};

  // Only the first n elements of x are assigned; the others keep values of earlier entries. That
  // is harmless because the branch x[n] stores just n elements.
  void set(int e) {
    n = static_cast<UInt_t>(e % 7);
    for (UInt_t j = 0; j < n; ++j) x[j] = static_cast<Float_t>(e * 0.5 + j);
    // Far outside the 32-bit range, so a reader that cuts l to 32 bits shows up: entry 0 gives
    // -2199023255552.
    l = -(Long64_t{1} << 41) + e;
    d3[0] = e;
    d3[1] = -e / 3.0;
    d3[2] = e * 1e-3;
    o = e % 3 == 1;
    // The padded width cycles from 1 to 9, so string lengths vary and entries need offsets inside
    // their basket. Entry 8 gives "row-000000008", the longest form with 13 characters; entry 9
    // gives "row-9".
    std::snprintf(text, sizeof text, "row-%0*d", 1 + e % 9, e);
  }
};

// Entries [first, first + count) in tree `name`, a cluster every `flush`.
void writeRows(fs::path const& path, int compression, int first, int count, int flush, char const* name = "t") {
  // Rows take their values from the global number e, not from the position in this file. The tree
  // is not deleted here because it belongs to the open file.
  TFile file(path.c_str(), "RECREATE", "", compression);
  auto* tree = new TTree(name, "rows");
  tree->SetAutoFlush(flush);
  Row r;
  // The eight-byte l fills 300 bytes after about 37 entries, so even 200 entries without a flush
  // give it more than one basket.
  const Int_t small = 300;  // several baskets per cluster
  tree->Branch("n", &r.n, "n/i", small);
  // The title replaces the default one, which would repeat the leaf list. A join therefore has to
  // carry the title and the leaf list separately. Branch n must exist before x[n] can refer to it.
  tree->Branch("x", r.x, "x[n]/F", small)->SetTitle("x values");
  tree->Branch("l", &r.l, "l/L", small);
  tree->Branch("d3", r.d3, "d3[3]/D", small);
  tree->Branch("o", &r.o, "o/O", small);
  tree->Branch("text", r.text, "text/C", small);
  for (int e = first; e < first + count; ++e) {
    r.set(e);
    tree->Fill();
  }
  file.Write();
  file.Close();
}

// How the baskets of a join were copied, added up over its sources: as stored, or compressed
// again.
struct JoinResult {
  Long64_t kept = 0;
  Long64_t reencoded = 0;
};

// Joins tree `from` of every source into tree `into` of `output`, as a merge
// does: branches like the first source's, then each source's baskets.
JoinResult join(fs::path const& output, int compression, std::vector<fs::path> const& sources, char const* from = "t",
                char const* into = "t") {
  // Sources are joined in the order given, which fixes the order of entries. The first one decides
  // the branches, so later sources need branches of the same names.
  TFile out(output.c_str(), "RECREATE", "", compression);
  auto* joined = new TTree(into, "rows", 99, &out);
  // Automatic flushing stays off because the cluster boundaries are recorded by hand, one per
  // source, once its baskets are in place.
  joined->SetAutoFlush(0);
  // One copier serves the whole join, so its counts cover the baskets of every source.
  rootio::BasketCopier copier;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    // The source tree belongs to this file and ends with it at the close of the iteration; nothing
    // from it may be kept for the next one.
    TFile in(sources[s].c_str(), "READ");
    auto* tree = in.Get<TTree>(from);
    if (s == 0)
      for (TObject* obj : *tree->GetListOfBranches()) {
        auto const& b = static_cast<TBranch const&>(*obj);
        // No address is given, since no entry is ever filled here. The leaf list comes from the
        // leaves rather than the title, which may be free text such as "x values".
        joined->Branch(b.GetName(), nullptr, rootio::leafListOf(b).c_str(), b.GetBasketSize())->SetTitle(b.GetTitle());
      }
    for (TObject* obj : *tree->GetListOfBranches()) {
      auto const& b = static_cast<TBranch const&>(*obj);
      TBranch* target = joined->GetBranch(b.GetName());
      // Baskets go over in index order, so the entries of a branch stay in sequence. After a
      // finished write GetWriteBasket is the number of stored baskets, which makes it the loop's
      // bound.
      for (Int_t i = 0; i < b.GetWriteBasket(); ++i) copier.copy(in, b, i, *target);
      // Copied baskets bring no values past the target's leaf, so its maximum has to be taken from
      // the source leaf. Without this the maximum of n would not reach 6.
      target->GetLeaf()->IncludeRange(*b.GetLeaf());
    }
    // Comes after the branch loop, when this source's baskets are in place. It is the one call
    // here that tells the tree itself how many entries were added; the copies work on branches.
    joined->AddClusterOfEntries(tree->GetEntries());
  }
  out.Write();
  out.Close();
  return {copier.keptBaskets(), copier.reencodedBaskets()};
}

// Sums the same bound that join loops to, so the result equals the number of copies join makes
// from this file.
Long64_t basketCount(fs::path const& path, char const* name = "t") {
  TFile file(path.c_str(), "READ");
  rootio::TreeReader reader(file, name);
  Long64_t count = 0;
  for (auto const& branch : reader.branchNames()) count += reader.branch(branch).GetWriteBasket();
  return count;
}

// The pieces hold 300 and 400 entries and flush at different intervals, so their baskets are cut
// differently from those of the whole tree. Values are therefore compared, not bytes.
TEST(TreeCopyTest, JoinedTreeHoldsEveryValueOfItsPiecesUnderEveryCompression) {
  TempDir dir;
  writeRows(dir / "whole.root", 101, 0, 700, 0);
  writeRows(dir / "a.root", 101, 0, 300, 120);
  writeRows(dir / "b.root", 101, 300, 400, 90);
  const json whole = readTreeValues(dir / "whole.root", "t");
  const Long64_t baskets = basketCount(dir / "a.root") + basketCount(dir / "b.root");

  struct Case {
    int compression;
    bool keptAsStored;
  };
  // A setting is the algorithm times 100 plus the level. Setting 1 names level 1 without an
  // algorithm and still matches sources stored with 101; 109 is zlib too, but its other level
  // forces compressing again.
  for (const Case c : {Case{101, true}, Case{1, true}, Case{109, false}, Case{404, false}, Case{0, false}}) {
    SCOPED_TRACE("output compression " + std::to_string(c.compression));
    auto const out = dir / ("joined-" + std::to_string(c.compression) + ".root");
    const JoinResult result = join(out, c.compression, {dir / "a.root", dir / "b.root"});
    // It is all or nothing: either the kept count covers both pieces and the other is zero, or the
    // reverse.
    EXPECT_EQ(result.kept, c.keptAsStored ? baskets : 0);
    EXPECT_EQ(result.reencoded, c.keptAsStored ? 0 : baskets);
    EXPECT_EQ(readTreeValues(out, "t"), whole);

    TFile file(out.c_str(), "READ");
    rootio::TreeReader reader(file, "t");
    // The pieces' own clusters of 120 and 90 entries do not survive the join.
    EXPECT_EQ(reader.clusterStarts(), (std::vector<Long64_t>{0, 300})) << "one cluster per piece";
    EXPECT_EQ(reader.leaf("n").GetMaximum(), 6) << "the counter's maximum sizes readers' buffers";
    // The longest text has 13 characters, as in entry 8, and the terminating null makes 14.
    EXPECT_EQ(reader.leaf("text").GetMaximum(), 14);
    EXPECT_STREQ(reader.branch("x").GetTitle(), "x values");
    // The branch reports the output's setting even where its baskets were kept: with setting 1
    // they were stored under 101.
    for (auto const& name : reader.branchNames())
      EXPECT_EQ(reader.branch(name).GetCompressionSettings(), c.compression) << name;
  }
  PELLIX_REQUIRE_ROOTCHECK();
  // Rootcheck reads one file whose baskets were kept and one whose baskets were compressed again.
  EXPECT_EQ(rootcheckTreeValues(dir / "joined-101.root", "t"), whole);
  EXPECT_EQ(rootcheckTreeValues(dir / "joined-404.root", "t"), whole);
}

// Entry offsets count from the start of the basket's key: a key of another
// length (here a longer tree name) moves them.
TEST(TreeCopyTest, BasketsUnderKeysOfAnotherLengthKeepTheirEntries) {
  TempDir dir;
  writeRows(dir / "a.root", 101, 0, 250, 100);
  auto const out = dir / "renamed.root";
  const JoinResult result = join(out, 101, {dir / "a.root"}, "t", "a_much_longer_tree_name");
  // The compression matches, so the name alone rules out keeping: it is 22 characters longer than
  // "t". This also holds for branches of fixed-size entries such as l.
  EXPECT_EQ(result.kept, 0);
  EXPECT_EQ(result.reencoded, basketCount(dir / "a.root"));
  EXPECT_EQ(readTreeValues(out, "a_much_longer_tree_name"), readTreeValues(dir / "a.root", "t"));
  PELLIX_REQUIRE_ROOTCHECK();
  EXPECT_EQ(rootcheckTreeValues(out, "a_much_longer_tree_name"), readTreeValues(dir / "a.root", "t"));
}

TEST(TreeCopyTest, RootWrittenTreesJoinWithTheirOwnOrAnotherCompression) {
  PELLIX_REQUIRE_SHARED();
  TempDir dir;
  for (char const* name : {"sample-6.20.04-zlib.root", "sample-6.20.04-lz4.root"}) {
    SCOPED_TRACE(name);
    auto const source = pellix::test::fixture(std::string("root/") + name);
    // Expected result of joining a source with itself: every column followed by its own values.
    // The loop reads the input's column, not the growing copy.
    auto const twice = [](json const& values) {
      json out = json::object();
      for (const auto& [branch, column] : values.items()) {
        out[branch] = column;
        for (const auto& v : column) out[branch].push_back(v);
      }
      return out;
    };
    auto const out = dir / (std::string("twice-") + name);
    const JoinResult result = join(out, 104, {source, source}, "sample", "sample");
    bool const sameCompression = std::string(name).find("zlib") != std::string::npos;
    // Together the two checks demand that no file mixes both ways of copying.
    EXPECT_EQ(result.kept > 0, sameCompression);
    EXPECT_EQ(result.reencoded > 0, !sameCompression);
    EXPECT_EQ(readTreeValues(out, "sample"), twice(readTreeValues(source, "sample")));
    // rootcheck reads Char_t arrays as strings: compare it with itself.
    if (pellix::test::rootcheckAvailable()) {
      EXPECT_EQ(rootcheckTreeValues(out, "sample"), twice(rootcheckTreeValues(source, "sample")));
    }
  }
}

// Damage that only the stored bytes show (the tables still agree): each
// copy names the file, branch and basket.
TEST(TreeCopyTest, DamagedSourceBasketsAreErrorsNamingThem) {
  TempDir dir;
  writeRows(dir / "a.root", 101, 0, 200, 0);
  Long64_t seek = 0;
  Int_t keylen = 0;
  {
    TFile file((dir / "a.root").c_str(), "READ");
    TBranch const& l = *file.Get<TTree>("t")->GetBranch("l");
    // Basket 1 rather than 0, so the index in the message cannot be right by default.
    seek = l.GetBasketSeek(1);
    std::vector<char> record;
    const rootio::KeyHeader key = file.ReadStoredRecord(seek, l.GetBasketBytes(1), record);
    // The first two cases overwrite the header of a compressed block, which a raw basket would not
    // have.
    ASSERT_TRUE(key.isCompressed());
    keylen = key.keylen;
  }
  struct Case {
    char const* what;
    Long64_t at;
    std::string bytes;
    char const* message;
  };
  // A block starts with a two-byte type, and its stored size follows at byte 3, low byte first: ff
  // ff 00 is 65535, far more than this small basket holds. The entry count lies nine bytes before
  // the key's end, high byte first. Explicit lengths keep the zero bytes in the strings.
  const Case cases[] = {
      {"unknown block type", seek + keylen, "QQ", "unknown compression block type 'QQ'"},
      {"block size past the data", seek + keylen + 3, std::string("\xff\xff\x00", 3), "runs past the stored data"},
      {"entry count", seek + keylen - 9, std::string("\x00\x00\x00\x07", 4), "holds 7 entries"},
  };
  std::ifstream original(dir / "a.root", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(original)), {});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    // The replacement has the length of what it overwrites, so later records keep their offsets.
    damaged.replace(static_cast<std::size_t>(c.at), c.bytes.size(), c.bytes);
    auto const path = dir / "damaged.root";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // join opens it.
    std::ofstream(path, std::ios::binary) << damaged;
    try {
      // Branches n and x are undamaged and copied before l, so the error has to come from l.
      join(dir / "out.root", 101, {path});
      ADD_FAILURE() << "copied a damaged basket";
    } catch (rootio::RootIOError const& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path.string() + ": tree 't' branch 'l' basket 1"), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

TEST(TreeCopyTest, CursorReadsEntriesBasketByBasketInAnyOrder) {
  TempDir dir;
  writeRows(dir / "a.root", 404, 0, 500, 64);
  TFile file((dir / "a.root").c_str(), "READ");
  rootio::TreeReader reader(file, "t");
  // With too few baskets the jumps below would hardly leave the one already loaded.
  ASSERT_GT(reader.branch("x").GetWriteBasket(), 3);
  rootio::BranchCursor x(file, reader.branch("x"));
  rootio::BranchCursor text(file, reader.branch("text"));
  auto const allX = reader.arrays<float>("x");
  auto const allText = reader.strings("text");
  // Entries 63 and 64 lie on either side of a cluster boundary, 499 is the last entry, and the
  // steps to 250 and 3 go backwards.
  for (Long64_t e : {0, 1, 63, 64, 499, 250, 3, 498, 100}) {
    EXPECT_EQ(x.values<float>(e), allX[static_cast<std::size_t>(e)]) << e;
    EXPECT_EQ(text.string(e), allText[static_cast<std::size_t>(e)]) << e;
  }
  try {
    x.values<float>(500);
    ADD_FAILURE() << "read past the last entry";
  } catch (rootio::RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find("tree 't' branch 'x': entry 500 out of range"), std::string::npos) << e.what();
  }
}

TEST(TreeCopyTest, StoredFormIsCheckedWithoutExpandingIt) {
  std::vector<char> data(5000);
  // The repeating pattern makes the data shrink under each setting. That matters because data of
  // full size counts as raw, as the check after the loop shows.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 13);
  for (int setting : {101, 207, 404, 505}) {
    SCOPED_TRACE(setting);
    const std::vector<char> stored = rootio::compress(setting, data);
    ASSERT_LT(stored.size(), data.size());
    EXPECT_NO_THROW(rootio::checkStoredForm(stored, data.size()));
    EXPECT_THROW(rootio::checkStoredForm(stored, data.size() + 1), rootio::RootIOError) << "sizes must add up";
    std::vector<char> trailing = stored;
    trailing.push_back(0);
    EXPECT_THROW(rootio::checkStoredForm(trailing, data.size()), rootio::RootIOError) << "bytes after the blocks";
  }
  EXPECT_NO_THROW(rootio::checkStoredForm(data, data.size())) << "raw data";
  std::vector<char> lz4 = rootio::compress(404, data);
  // Flipping one bit leaves the sizes intact, so only the checksum can reveal it.
  lz4.back() = static_cast<char>(lz4.back() ^ 1);
  try {
    rootio::checkStoredForm(lz4, data.size());
    ADD_FAILURE() << "LZ4 checksum not checked";
  } catch (rootio::RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find("checksum"), std::string::npos) << e.what();
  }
}

}  // namespace
