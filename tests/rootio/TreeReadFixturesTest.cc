// Our reader on trees ROOT itself wrote, with the values the fixtures'
// README documents: every leaf type, fixed and counted arrays, strings, many
// baskets per branch, and all four compression algorithms.

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "testutil/Rootcheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using rootio::TreeReader;

// The count grows with the entry number up to 10 and then stays there: entry 3 has three elements,
// entry 24 has ten.
TEST(TreeReadFixturesTest, CounterAndVariableArray) {
  PELLIX_REQUIRE_SHARED();
  TFile file(pellix::test::fixture("root/tree_with_histos.root").c_str());
  TreeReader reader(file, "t1");
  EXPECT_EQ(reader.entries(), 25);
  EXPECT_STREQ(reader.tree().GetTitle(), "tree with histos");
  EXPECT_EQ(reader.branchNames(), (std::vector<std::string>{"mynum", "myval"}));
  EXPECT_STREQ(reader.branch("myval").GetTitle(), "myval[mynum]/F");
  // Compares addresses: the array must refer to the reader's own counter leaf, not to a copy with
  // the same name.
  EXPECT_EQ(reader.leaf("myval").GetLeafCount(), &reader.leaf("mynum"));
  EXPECT_EQ(reader.leaf("mynum").GetMaximum(), 10);

  auto const num = reader.values<int>("mynum");
  auto const val = reader.arrays<float>("myval");
  // The sizes are asserted because the loop indexes both vectors without a bounds check.
  ASSERT_EQ(num.size(), 25u);
  ASSERT_EQ(val.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(num[i], std::min(i, 10));
    ASSERT_EQ(val[i].size(), static_cast<std::size_t>(std::min(i, 10))) << i;
    // The sum is computed in double and then narrowed, and must match the stored float exactly.
    // Entry 3, element 2 is 2.3 as a float.
    for (int j = 0; j < std::min(i, 10); ++j) EXPECT_EQ(val[i][j], static_cast<float>(0.1 * i + j)) << i << "," << j;
  }
}

TEST(TreeReadFixturesTest, ZstdCompressedBaskets) {
  PELLIX_REQUIRE_SHARED();
  TFile file(pellix::test::fixture("root/tree_with_int_array_zstd.root").c_str());
  TreeReader reader(file, "t1");
  auto const a = reader.values<int>("a");
  ASSERT_EQ(a.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i], i);
}

// Every scalar type, fixed [3] arrays, [n] arrays and a char* string; many
// small baskets; zlib, lzma and lz4.
TEST(TreeReadFixturesTest, EveryLeafTypeUnderEachCompression) {
  // Expected values are formulas of the entry number i, so the same checks serve all three files.
  PELLIX_REQUIRE_SHARED();
  for (char const* name : {"sample-6.20.04-zlib.root", "sample-6.20.04-lzma.root", "sample-6.20.04-lz4.root"}) {
    SCOPED_TRACE(name);
    TFile file(pellix::test::fixture(std::string("root/") + name).c_str());
    TreeReader reader(file, "sample");
    ASSERT_EQ(reader.entries(), 30);
    EXPECT_EQ(reader.branchNames().size(), 35u);
    // With several baskets for 30 entries, looking up an entry also has to find the right basket.
    EXPECT_GT(reader.branch("i4").GetWriteBasket(), 1);

    auto const n = reader.values<int>("n");
    for (int i = 0; i < 30; ++i) {
      SCOPED_TRACE(i);
      // The entry number rounded down to a multiple of five, the base of the counted arrays. Entry
      // 29 has n = 4 and k = 25.
      int const k = i - n[i];
      EXPECT_EQ(n[i], i % 5);
      EXPECT_EQ(reader.column("b").value<bool>(i), i % 2 == 0);
      EXPECT_EQ(reader.column("ab").entry<bool>(i), (std::vector<bool>{i % 2 == 1, i % 2 == 0, i % 2 == 1}));
      // One loop covers the four widths by converting to long long. The values run from -15 to 14,
      // so they fit the narrowest type and show whether its sign is kept.
      for (char const* s : {"i1", "i2", "i4", "i8"}) EXPECT_EQ(reader.column(s).value<long long>(i), i - 15) << s;
      for (char const* s : {"u1", "u2", "u4", "u8"}) EXPECT_EQ(reader.column(s).value<long long>(i), i) << s;
      for (char const* s : {"ai1", "ai2", "ai4", "ai8"})
        EXPECT_EQ(reader.column(s).entry<long long>(i), (std::vector<long long>{i - 14, i - 13, i - 12})) << s;
      for (char const* s : {"au1", "au2", "au4", "au8"})
        EXPECT_EQ(reader.column(s).entry<long long>(i), (std::vector<long long>{i + 1, i + 2, i + 3})) << s;
      // The constant is a double, so the expectation is narrowed to float before the exact
      // comparison; f8 needs no such step.
      EXPECT_EQ(reader.column("f4").value<float>(i), static_cast<float>(i - 14.9));
      EXPECT_EQ(reader.column("f8").value<double>(i), i - 14.9);
      EXPECT_EQ(reader.column("af4").entry<float>(i),
                (std::vector<float>{static_cast<float>(i - 13.9), static_cast<float>(i - 12.9),
                                    static_cast<float>(i - 11.9)}));
      EXPECT_EQ(reader.column("af8").entry<double>(i), (std::vector<double>{i - 13.9, i - 12.9, i - 11.9}));
      EXPECT_EQ(reader.column("str").string(i), "hey-" + std::to_string(i));

      // Both arrays step by two from a base that differs by 15. Entry 29 gives 10, 12, 14, 16
      // signed and 25, 27, 29, 31 unsigned; entries with n = 0 expect empty arrays.
      std::vector<long long> signedArray, unsignedArray;
      for (int j = 0; j < n[i]; ++j) {
        signedArray.push_back(k - 15 + 2 * j);
        unsignedArray.push_back(k + 2 * j);
      }
      for (char const* s : {"Ai1", "Ai2", "Ai4", "Ai8"})
        EXPECT_EQ(reader.column(s).entry<long long>(i), signedArray) << s;
      for (char const* s : {"Au1", "Au2", "Au4", "Au8"})
        EXPECT_EQ(reader.column(s).entry<long long>(i), unsignedArray) << s;
      // All n flags of an entry are equal and follow the parity of k, not of i: entry 6 has k = 5
      // and so one false.
      EXPECT_EQ(reader.column("Ab").entry<bool>(i), std::vector<bool>(static_cast<std::size_t>(n[i]), k % 2 == 0));
      auto const af8 = reader.column("Af8").entry<double>(i);
      auto const af4 = reader.column("Af4").entry<float>(i);
      // The lengths must hold before the elements are indexed below.
      ASSERT_EQ(af8.size(), static_cast<std::size_t>(n[i]));
      ASSERT_EQ(af4.size(), static_cast<std::size_t>(n[i]));
      for (int j = 0; j < n[i]; ++j) {
        // A tolerance is used because 1.1 * j is rounded; the one for float is wider, as its
        // values carry fewer digits.
        EXPECT_NEAR(af8[j], k - 15 + 1.1 * j, 1e-12);
        EXPECT_NEAR(af4[j], k - 15 + 1.1 * j, 1e-5);
      }
    }
    // Spot checks straight from the README.
    EXPECT_EQ(reader.column("Ai4").entry<int>(29), (std::vector<int>{10, 12, 14, 16}));
    // Reading a float branch as double must show the stored float widened, not the decimal it came
    // from: -13.9 appears as -13.899999618530273.
    EXPECT_EQ(reader.column("Af4").entry<double>(4),
              (std::vector<double>{-15, -13.899999618530273, -12.800000190734863, -11.699999809265137}));
    // Leaf descriptions as stored.
    EXPECT_EQ(reader.leaf("n").GetMaximum(), 4);
    // The one counter n serves the counted arrays, so the leaf found must be that same object.
    EXPECT_EQ(reader.leaf("Au8").GetLeafCount(), &reader.leaf("n"));
    EXPECT_TRUE(reader.leaf("au2").IsUnsigned());
    EXPECT_EQ(reader.leaf("af8").GetLen(), 3);
    EXPECT_STREQ(reader.leaf("u1").GetTypeName(), "UChar_t");
    // The longest string, such as "hey-29", has six characters, and the terminating null makes
    // seven.
    EXPECT_EQ(reader.leaf("str").GetLen(), 7);
  }
}

// The error has to name both the tree asked for and the file searched, so that it can be traced
// without a debugger.
TEST(TreeReadFixturesTest, MissingTreeOrWrongClassIsNamed) {
  PELLIX_REQUIRE_SHARED();
  TFile file(pellix::test::fixture("root/tree_with_histos.root").c_str());
  try {
    TreeReader reader(file, "nope");
    ADD_FAILURE() << "found a tree that is not there";
  } catch (rootio::RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find("no tree 'nope'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("tree_with_histos.root"), std::string::npos) << e.what();
  }
  // The failed attempt leaves the file usable: a second reader opens on it, and there an unknown
  // column throws as well.
  TreeReader reader(file, "t1");
  EXPECT_THROW(reader.column("nope"), rootio::RootIOError);
}

}  // namespace
