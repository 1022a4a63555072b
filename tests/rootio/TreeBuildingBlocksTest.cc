// The pieces of tree writing that need no file: leaf-list parsing, basket
// assembly with entry-offset tables, cluster ranges and basket sizing.

#include "rootio/interface/ClusterLayout.h"
#include "rootio/interface/LeafType.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBasket.h"
#include "rootio/src/BasketSizing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Decodes n consecutive 32-bit big-endian integers starting at p, so the basket tests can compare
// stored bytes with plain numbers on a host of either byte order. Nothing here checks the length:
// the caller must know that 4 * n bytes are readable at p.
std::vector<std::int32_t> readBigEndianInts(char const* p, std::size_t n) {
  std::vector<std::int32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Reading through unsigned char keeps a byte such as 0xFF from being sign-extended and
    // spilling ones into the higher bytes.
    auto const* b = reinterpret_cast<unsigned char const*>(p + 4 * i);
    out[i] = static_cast<std::int32_t>(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                       std::uint32_t(b[2]) << 8 | b[3]);
  }
  return out;
}

// A counter in the first bracket goes to counterName and stays out of fixedDims, so fixedLength()
// is the product of the constant dimensions alone: m[3][4] gives 12, v[n][2] gives 2 and
// Jet_pt[nJet] gives 1. The title keeps the brackets but drops the type letter, and a list without
// a type falls back to 'F'.
TEST(LeafListTest, ParsesNameDimensionsCounterAndType) {
  struct Case {
    char const* leafList;
    char const* name;
    char const* title;
    std::vector<int> dims;
    char const* counter;
    char code;
    char const* leafClass;
    int fixedLength;
  };
  const Case cases[] = {
      {"x/F", "x", "x", {}, "", 'F', "TLeafF", 1},
      {"run/i", "run", "run", {}, "", 'i', "TLeafI", 1},
      {"Jet_pt[nJet]/F", "Jet_pt", "Jet_pt[nJet]", {}, "nJet", 'F', "TLeafF", 1},
      {"a[3]/l", "a", "a[3]", {3}, "", 'l', "TLeafL", 3},
      {"m[3][4]/D", "m", "m[3][4]", {3, 4}, "", 'D', "TLeafD", 12},
      {"v[n][2]/s", "v", "v[n][2]", {2}, "n", 's', "TLeafS", 2},
      {"flag/O", "flag", "flag", {}, "", 'O', "TLeafO", 1},
      {"noType", "noType", "noType", {}, "", 'F', "TLeafF", 1},
      {"str/C", "str", "str", {}, "", 'C', "TLeafC", 1},
      {"SMS-T1tttt_m-1.5 x/O", "SMS-T1tttt_m-1.5 x", "SMS-T1tttt_m-1.5 x", {}, "", 'O', "TLeafO", 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.leafList);
    auto const desc = rootio::parseLeafList(c.leafList);
    EXPECT_EQ(desc.name, c.name);
    EXPECT_EQ(desc.title, c.title);
    EXPECT_EQ(desc.fixedDims, c.dims);
    EXPECT_EQ(desc.counterName, c.counter);
    // An assertion rather than an expectation, because the next lines dereference the type.
    ASSERT_NE(desc.type, nullptr);
    EXPECT_EQ(desc.type->code, c.code);
    EXPECT_STREQ(desc.type->className, c.leafClass);
    EXPECT_EQ(desc.fixedLength(), c.fixedLength);
  }
}

TEST(LeafListTest, UnsignedLettersShareTheLeafClassOfTheirSignedPeer) {
  for (char code : std::string("bsil")) {
    auto const* u = rootio::findLeafType(code);
    // Maps a lower-case letter to its upper-case peer, for example 'b' to 'B'; the lower-case one
    // is the unsigned type.
    auto const* s = rootio::findLeafType(static_cast<char>(code - 'a' + 'A'));
    ASSERT_TRUE(u && s);
    EXPECT_TRUE(u->isUnsigned);
    EXPECT_FALSE(s->isUnsigned);
    EXPECT_STREQ(u->className, s->className);
    EXPECT_EQ(u->size, s->size);
    // Both signs share one class name, so the lookup by class needs the flag to tell them apart.
    // Comparing pointers also demands that both lookups return the same descriptor, not an equal
    // copy.
    EXPECT_EQ(rootio::findLeafTypeByClass(u->className, true), u);
    EXPECT_EQ(rootio::findLeafTypeByClass(s->className, false), s);
  }
}

TEST(LeafListTest, RejectsMalformedLeafListsNamingThem) {
  // Besides plain syntax errors, the list holds dimensions that parse but are not allowed: a zero
  // length, a counter after a constant dimension, two counters, and an array of strings.
  for (char const* bad : {"x/Q", "x/FF", "a:b/F", "x[0]/F", "x[]/F", "x[3][n]/F", "[3]/F", "x]/F", "a\tb/F", "x[n/F",
                          "s[3]/C", "x[n][m]/I"}) {
    SCOPED_TRACE(bad);
    try {
      rootio::parseLeafList(bad);
      ADD_FAILURE() << "accepted";
    } catch (rootio::RootIOError const& e) {
      // The whole list must appear unaltered in the message, including the raw tab in one of them.
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

// ROOT's own basket of `myval[mynum]/F` in tree_with_histos.root: 25 entries
// of min(i,10) floats, key length 70, fObjlen 888, fLast 850, offset table
// 26, 70, 70, 74, ..., 810, 0.
TEST(BasketTest, OffsetTableMatchesRootWrittenBasket) {
  TBasket basket(32000, true);
  std::vector<float> values(10, 1.5f);
  // Entries 0 to 9 hold 45 floats together and the other 15 hold 10 each: 195 floats, or 780 bytes
  // of data. Entry 0 is empty, so entries 0 and 1 start at the same offset.
  for (int i = 0; i < 25; ++i) {
    basket.BeginEntry();
    basket.AppendValues(values.data(), static_cast<std::size_t>(std::min(i, 10)), 4);
  }
  EXPECT_EQ(basket.GetDataSize() + 70, 850u);
  // The projected size already counts the table before it is written: 27 integers of 4 bytes add
  // 108 to the 780 data bytes.
  EXPECT_EQ(basket.GetProjectedSize(70), 70u + 888u);
  // Offsets count from the start of the record, key included, which is why the key length is
  // passed in and the first entry sits at 70.
  basket.CloseEntryOffsets(70);
  // Stops the test before the table is read if the payload is too short to hold it.
  ASSERT_EQ(basket.PayloadSize(), 888u);
  auto const table = readBigEndianInts(basket.Payload() + 780, 27);
  EXPECT_EQ(table[0], 26);
  std::int32_t expected = 70;
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(table[1 + i], expected) << "entry " << i;
    expected += 4 * std::min(i, 10);
  }
  EXPECT_EQ(table[26], 0);
  EXPECT_EQ(basket.GetDataSize(), 780u);  // the table is not entry data
  // 25 entries are stored, so the result has to exceed the 4 passed in.
  EXPECT_GE(basket.GetNevBufSize(4), 26);
}

TEST(BasketTest, StoresEveryValueSizeBigEndianAndResets) {
  TBasket basket(64, false);
  const std::uint16_t s = 0x0102;
  const std::uint32_t i = 0x01020304;
  const std::uint64_t l = 0x0102030405060708ull;
  bool const b[2] = {true, false};
  basket.BeginEntry();
  basket.AppendValues(&s, 1, 2);
  basket.AppendValues(&i, 1, 4);
  basket.AppendValues(&l, 1, 8);
  basket.AppendValues(b, 2, 1);
  // The values lie back to back without padding: 2 + 4 + 8 + 2 = 16 bytes, although the 4-byte
  // value then starts at offset 2.
  unsigned char const want[] = {1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0};
  ASSERT_EQ(basket.PayloadSize(), sizeof want);
  EXPECT_EQ(std::memcmp(basket.Payload(), want, sizeof want), 0);
  basket.CloseEntryOffsets(70);  // no table for fixed-size entries
  EXPECT_EQ(basket.PayloadSize(), sizeof want);
  EXPECT_EQ(basket.GetNevBufSize(16), 16);

  // Growing far beyond the initial buffer keeps earlier bytes.
  std::vector<std::uint32_t> many(5000);
  std::iota(many.begin(), many.end(), 0u);
  basket.BeginEntry();
  basket.AppendValues(many.data(), many.size(), 4);
  // The second entry starts right after the 16 bytes of the first, so its last value is at 16 + 4
  // * 4999.
  EXPECT_EQ(readBigEndianInts(basket.Payload() + 16 + 4 * 4999, 1)[0], 4999);
  EXPECT_EQ(std::memcmp(basket.Payload(), want, sizeof want), 0);

  basket.Reset(128);
  EXPECT_EQ(basket.GetNevBuf(), 0);
  EXPECT_EQ(basket.PayloadSize(), 0u);
  EXPECT_EQ(basket.GetBufferSize(), 128);
}

TEST(BasketTest, StringsUseShortAndLongLengthForms) {
  TBasket basket(64, true);
  const std::string shortText = "hey-7";
  const std::string longText(300, 'x');
  basket.BeginEntry();
  basket.AppendString(shortText.data(), shortText.size());
  basket.BeginEntry();
  basket.AppendString(longText.data(), longText.size());
  // The short string takes one length byte and 5 characters; the long one takes a marker byte of
  // 255, a 4-byte length and 300 characters.
  ASSERT_EQ(basket.GetDataSize(), 1 + 5 + 5 + 300u);
  EXPECT_EQ(basket.Payload()[0], 5);
  EXPECT_EQ(static_cast<unsigned char>(basket.Payload()[6]), 255);
  EXPECT_EQ(readBigEndianInts(basket.Payload() + 7, 1)[0], 300);
  basket.CloseEntryOffsets(50);
  auto const table = readBigEndianInts(basket.Payload() + basket.GetDataSize(), 4);
  // Two entries give a leading 3, then the starts 50 and 50 + 6 = 56, then the closing 0.
  EXPECT_EQ(table, (std::vector<std::int32_t>{3, 50, 56, 0}));
}

TEST(ClusterLayoutTest, RecordsRangesOnlyWhenClustersAreIrregular) {
  struct Case {
    char const* what;
    std::vector<std::int64_t> flushes;
    std::int64_t entries, autoFlush;
    std::vector<std::int64_t> rangeEnd, size, starts;
  };
  // Flushes are given as the entry count reached, while rangeEnd holds the last entry inside the
  // range, so a flush at 1000 ends a range at 999. Neighbouring clusters of equal size merge:
  // flushes at 1000, 2000 and 3000 with 3500 entries give one range of size 1000 up to 2999 and
  // one of 500 up to 3499.
  const Case cases[] = {
      {"never flushed", {}, 50, 0, {}, {}, {0}},
      {"multiples of autoFlush", {10, 20}, 25, 10, {}, {}, {0, 10, 20}},
      {"multiples, short last flush ends the tree", {10, 20, 25}, 25, 10, {}, {}, {0, 10, 20}},
      {"flushes with autoFlush off", {1000, 2000, 3000}, 3500, 0, {2999, 3499}, {1000, 500}, {0, 1000, 2000, 3000}},
      {"first cluster differs", {1000, 6000}, 9000, 5000, {999, 5999, 8999}, {1000, 5000, 3000}, {0, 1000, 6000}},
      {"flush at the very end", {4, 8}, 8, 0, {7}, {4}, {0, 4}},
      {"repeated flush ignored", {5, 5, 7}, 7, 0, {4, 6}, {5, 2}, {0, 5}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    rootio::ClusterLayout layout;
    for (auto f : c.flushes) layout.markClusterEnd(f);
    auto const r = layout.ranges(c.entries, c.autoFlush);
    EXPECT_EQ(r.rangeEnd, c.rangeEnd);
    EXPECT_EQ(r.size, c.size);
    // Rebuilds the starts from the ranges and autoFlush alone, without the layout object, so this
    // checks that the ranges lose nothing. A flush at the last entry must not add an empty
    // cluster.
    EXPECT_EQ(rootio::ClusterLayout::clusterStarts(c.entries, c.autoFlush, r), c.starts);
  }
}

TEST(ClusterLayoutTest, StartsFollowRangesThenAutoFlushAndSurviveNonsense) {
  const rootio::ClusterRanges r{{99}, {50}};
  // The range covers entries 0 to 99 in steps of 50; from 100 on, autoFlush steps by 60, and the
  // cluster at 220 is cut short at 250.
  EXPECT_EQ(rootio::ClusterLayout::clusterStarts(250, 60, r), (std::vector<std::int64_t>{0, 50, 100, 160, 220}));
  // Ranges that go backwards or have no size still terminate.
  const rootio::ClusterRanges bad{{10, 5}, {0, -3}};
  // The range without a size counts as one cluster up to entry 10. The next range ends at 5,
  // already passed, so it adds no start, and with autoFlush 0 the rest is one cluster from 11.
  EXPECT_EQ(rootio::ClusterLayout::clusterStarts(20, 0, bad), (std::vector<std::int64_t>{0, 11}));
}

TEST(BasketSizingTest, SplitsTheBudgetByBytesPerEntry) {
  const std::vector<rootio::BranchUsage> branches{
      {4000 + 100, 1000, 1000, 32000},     // 4 bytes per entry
      {40000 + 1000, 20000, 1000, 32000},  // 40 bytes per entry
      {0, 0, 0, 32000},                    // nothing written yet
      {8000, 9000, 1000, 32000},           // grew when compressed
  };
  const std::uint64_t budget = 1 << 20;
  auto const plans = rootio::planBasketSizes(branches, budget, 1.0);
  ASSERT_EQ(plans.size(), 4u);
  std::uint64_t sum = 0;
  // Branch 2 is left out: with no entries it keeps its 32000 bytes, which is not a multiple of 512
  // and does not count against the budget.
  for (std::size_t i : {0u, 1u, 3u}) {
    EXPECT_EQ(plans[i].basketSize % 512, 0);
    sum += static_cast<std::uint64_t>(plans[i].basketSize);
  }
  EXPECT_LE(sum, budget);
  // The shares follow uncompressed bytes per entry, 41000 / 1000 against 4100 / 1000. The
  // tolerance leaves room for rounding to 512-byte blocks.
  EXPECT_NEAR(double(plans[1].basketSize) / plans[0].basketSize, 41.0 / 4.1, 0.2);
  EXPECT_EQ(plans[2].basketSize, 32000);
  EXPECT_FALSE(plans[0].disableCompression);
  // 8000 bytes became 9000 when compressed, so compression is turned off for this branch.
  EXPECT_TRUE(plans[3].disableCompression);

  // A tiny budget never yields an empty basket.
  for (auto const& p : rootio::planBasketSizes(branches, 10, 1.0)) EXPECT_GE(p.basketSize, 512);

  // A largest size cuts only the branches above it, to whole blocks.
  auto const capped = rootio::planBasketSizes(branches, budget, 1.0, 128 * 1024 + 100);
  EXPECT_EQ(capped[0].basketSize, plans[0].basketSize);
  // The limit of 131172 bytes is no multiple of 512, so it is rounded down to 131072, or 256
  // blocks.
  EXPECT_EQ(capped[1].basketSize, 128 * 1024);
}

}  // namespace
