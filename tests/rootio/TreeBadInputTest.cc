// Damaged baskets: every inconsistency between a basket and its branch is
// reported as a RootIOError naming the file and the branch, never a crash or
// a silently wrong value. Damaged records free whatever was read of them (the
// sanitizer build's leak check fails the test otherwise).

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using pellix::test::TempDir;

// A tree with a fixed-size branch "x" and a variable one "v[n]", one basket each.
void writeSmallTree(std::filesystem::path const& path, int compression) {
  TFile file(path.c_str(), "RECREATE", "", compression);
  auto* tree = new TTree("T", "");
  Int_t x = 0;
  UInt_t n = 0;
  Double_t v[4] = {};
  tree->Branch("x", &x, "x/I");
  tree->Branch("n", &n, "n/i");
  tree->Branch("v", v, "v[n]/D");
  for (x = 0; x < 200; ++x) {
    n = static_cast<UInt_t>(x % 4);
    for (UInt_t j = 0; j < n; ++j) v[j] = x * 10.0 + j;
    tree->Fill();
  }
  file.Write();
  file.Close();
}

struct BasketPlace {
  Long64_t seek;
  Int_t nbytes;
  Int_t keylen;
};

BasketPlace firstBasket(std::filesystem::path const& path, std::string const& branch) {
  TFile file(path.c_str());
  rootio::TreeReader reader(file, "T");
  TBranch const& b = reader.branch(branch);
  std::ifstream in(path, std::ios::binary);
  in.seekg(b.GetBasketSeek(0) + 14);
  unsigned char k[2];
  in.read(reinterpret_cast<char*>(k), 2);
  return {b.GetBasketSeek(0), b.GetBasketBytes(0), k[0] << 8 | k[1]};
}

void patch(std::filesystem::path const& path, Long64_t offset, std::vector<unsigned char> const& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(offset);
  f.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> bigEndian(Int_t v) {
  auto const u = static_cast<std::uint32_t>(v);
  return {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 8),
          static_cast<unsigned char>(u)};
}

TEST(TreeBadInputTest, DamagedBasketsAreReportedWithFileAndBranch) {
  struct Case {
    char const* what;
    int compression;
    char const* branch;
    std::function<void(std::filesystem::path const&, BasketPlace const&)> damage;
  };
  const Case cases[] = {
      {"compressed size in the block header lies", 101, "x",
       [](auto const& p, BasketPlace const& b) {
         patch(p, b.seek + b.keylen + 3, {0xFF, 0x0F, 0x00});
       }},
      {"compressed stream garbled", 101, "v",
       [](auto const& p, BasketPlace const& b) {
         patch(p, b.seek + b.keylen + 12, {0xDE, 0xAD, 0xBE, 0xEF});
       }},
      {"basket claims more entries", 0, "x",
       [](auto const& p, BasketPlace const& b) { patch(p, b.seek + b.keylen - 19 + 10, bigEndian(201)); }},
      {"data end beyond the record", 0, "x",
       [](auto const& p, BasketPlace const& b) { patch(p, b.seek + b.keylen - 19 + 14, bigEndian(1 << 20)); }},
      {"fixed-size data of the wrong length", 0, "x",
       [](auto const& p, BasketPlace const& b) { patch(p, b.seek + b.keylen - 19 + 14, bigEndian(b.keylen + 797)); }},
      {"entry offset outside the data", 0, "v",
       [](auto const& p, BasketPlace const& b) {
         // The table follows the data: count, then the offsets; damage entry 5.
         std::ifstream in(p, std::ios::binary);
         in.seekg(b.seek + b.keylen - 19 + 14);
         unsigned char l[4];
         in.read(reinterpret_cast<char*>(l), 4);
         const Long64_t last = l[0] << 24 | l[1] << 16 | l[2] << 8 | l[3];
         patch(p, b.seek + last + 4 + 5 * 4, bigEndian(1 << 24));
       }},
      {"record size differs from the branch's table", 0, "x",
       [](auto const& p, BasketPlace const& b) { patch(p, b.seek, bigEndian(b.nbytes + 8)); }},
      {"record is no basket", 0, "x", [](auto const& p, BasketPlace const& b) { patch(p, b.seek + 35, {'X'}); }},
  };
  TempDir dir;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const path = dir / "damaged.root";
    writeSmallTree(path, c.compression);
    c.damage(path, firstBasket(path, c.branch));
    TFile file(path.c_str());
    rootio::TreeReader reader(file, "T");
    try {
      reader.column(c.branch);
      ADD_FAILURE() << "damage not noticed";
    } catch (rootio::RootIOError const& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(path.string()), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("branch '") + c.branch + "'"), std::string::npos) << what;
    }
    // Other branches stay readable.
    EXPECT_EQ(reader.values<int>("n").size(), 200u);
  }
}

TEST(TreeBadInputTest, TruncatedFileIsRefusedWithItsName) {
  TempDir dir;
  auto const path = dir / "truncated.root";
  writeSmallTree(path, 101);
  auto const size = std::filesystem::file_size(path);
  for (auto keep : {size / 2, size - 10}) {
    SCOPED_TRACE(keep);
    auto const cut = dir / "cut.root";
    std::filesystem::copy_file(path, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, keep);
    try {
      TFile file(cut.c_str());
      rootio::TreeReader reader(file, "T");
      for (char const* b : {"x", "n", "v"}) reader.column(b);
      ADD_FAILURE() << "truncated file read";
    } catch (rootio::RootIOError const& e) {
      EXPECT_NE(std::string(e.what()).find(cut.string()), std::string::npos) << e.what();
    }
  }
}

// The elements of a StreamerInfo come in an array read whole; when the byte
// count around it then disagrees, the elements read go with the array.
TEST(TreeBadInputTest, RecordFailingAfterACollectionFreesItsElements) {
  TempDir dir;
  auto const path = dir / "elements.root";
  writeSmallTree(path, 0);
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first array written with its class name is the first StreamerInfo's
  // element list; its byte count sits before the class tag.
  const std::string tag = std::string(4, '\xff') + "TObjArray" + '\0';
  auto const at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  ASSERT_NE(at, bytes.end());
  auto const countAt = (at - bytes.begin()) - 4;
  Int_t count = 0;
  for (int i = 0; i < 4; ++i)
    count = count << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(countAt + i)]);
  patch(path, countAt, bigEndian(count + 4));
  try {
    TFile file(path.c_str());
    rootio::TreeReader reader(file, "T");
    ADD_FAILURE() << "damaged StreamerInfo read";
  } catch (rootio::RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

}  // namespace
