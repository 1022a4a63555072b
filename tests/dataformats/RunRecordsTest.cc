/*
 * Builds small tables of named integer, float and norm-weighted columns, merges one into another
 * and reads back the left-hand table; a string value goes through the same mergeProduct call.
 * Columns pair up by name within the list for their kind, and unmatched ones are appended. The
 * merge changes the table in place, list by list, so a vector pair of different lengths throws
 * after earlier lists have been summed. The string keeps its own value when merged, so differences
 * show only through isProductEqual.
 */
#include "dataformats/interface/MergeableCounterTable.h"
#include "dataformats/interface/UniqueString.h"

#include "dataformats/ExpectVornException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using pellix::MergeableCounterTable;
using pellix::UniqueString;
using pellix::test::throwsVorn;

// Positions count within one kind of column: "m" is the seventh column added, yet it is element 1
// of the single ints.
TEST(MergeableCounterTable, AddOperationsAppendInOrder) {
  MergeableCounterTable t;
  t.addSingleInt("n", "count", 4);
  t.addSingleFloat("x", "sum", 1.5);
  t.addSingleFloatWithNorm("w", "mean", 2.0, 1.0);
  t.addVectorInt("vi", "ints", {1, 2});
  t.addVectorFloat("vf", "floats", {0.5});
  t.addVectorFloatWithNorm("vw", "means", {1.0, 3.0}, 2.0);
  t.addSingleInt("m", "second", 1);
  ASSERT_EQ(t.singleIntColumns().size(), 2u);
  EXPECT_EQ(t.singleIntColumns()[1].name, "m");
  EXPECT_EQ(t.singleIntColumns()[0].doc, "count");
  EXPECT_EQ(t.singleFloatColumns()[0].value, 1.5);
  EXPECT_EQ(t.singleFloatWithNormColumns()[0].norm, 1.0);
  EXPECT_EQ(t.vectorIntColumns()[0].values, (std::vector<long long>{1, 2}));
  EXPECT_EQ(t.vectorFloatColumns()[0].values, (std::vector<double>{0.5}));
  EXPECT_EQ(t.vectorFloatWithNormColumns()[0].norm, 2.0);
}

TEST(MergeableCounterTable, MergeSumsMatchingColumnsAndAppendsNewOnes) {
  MergeableCounterTable a;
  a.addSingleInt("n", "events", 4);
  a.addSingleFloat("sumw", "sum of weights", 1.25);
  a.addVectorInt("bins", "bin counts", {1, 2, 3});
  a.addVectorFloat("vf", "a's doc", {0.5, 1.5});

  MergeableCounterTable b;
  b.addSingleInt("extra", "only in b", 9);
  // With "extra" ahead of "n", pairing by position would give 4 + 9 = 13 instead of the 4 + 3 = 7
  // expected below.
  b.addSingleInt("n", "other doc", 3);
  b.addSingleFloat("sumw", "", 2.5);
  b.addVectorInt("bins", "", {10, 20, 30});
  b.addVectorFloat("vf", "b's doc", {1.0, 2.0});
  b.addVectorFloat("fresh", "new vector", {7.0});

  EXPECT_TRUE(a.mergeProduct(b));
  ASSERT_EQ(a.singleIntColumns().size(), 2u);
  EXPECT_EQ(a.singleIntColumns()[0].value, 7);
  EXPECT_EQ(a.singleIntColumns()[0].doc, "events");  // docs are not compared, this table's doc stays
  EXPECT_EQ(a.singleIntColumns()[1].name, "extra");
  EXPECT_EQ(a.singleIntColumns()[1].doc, "only in b");
  EXPECT_EQ(a.singleIntColumns()[1].value, 9);
  EXPECT_EQ(a.singleFloatColumns()[0].value, 3.75);
  EXPECT_EQ(a.vectorIntColumns()[0].values, (std::vector<long long>{11, 22, 33}));
  EXPECT_EQ(a.vectorFloatColumns()[0].values, (std::vector<double>{1.5, 3.5}));
  EXPECT_EQ(a.vectorFloatColumns()[1].name, "fresh");
  EXPECT_EQ(a.vectorFloatColumns()[1].values, (std::vector<double>{7.0}));
}

TEST(MergeableCounterTable, WeightedAverages) {
  struct Case {
    double v1, n1, v2, n2, value, norm;
  };
  // The merged value is (v1*n1 + v2*n2) / (n1 + n2): the first row gives (2 + 15) / 4 = 4.25. In
  // the second the norms sum to 0 and the result is 0, not -3 / 0.
  const Case cases[] = {
      {2, 1, 5, 3, 4.25, 4},
      {2, 1, 5, -1, 0, 0},  // norms cancel: value 0
      {0, 0, 3, 2, 3, 2},
  };
  for (Case const& c : cases) {
    MergeableCounterTable a, b;
    a.addSingleFloatWithNorm("w", "", c.v1, c.n1);
    b.addSingleFloatWithNorm("w", "", c.v2, c.n2);
    a.addVectorFloatWithNorm("vw", "", {c.v1, 2 * c.v1}, c.n1);
    b.addVectorFloatWithNorm("vw", "", {c.v2, 2 * c.v2}, c.n2);
    a.mergeProduct(b);
    EXPECT_DOUBLE_EQ(a.singleFloatWithNormColumns()[0].value, c.value);
    EXPECT_EQ(a.singleFloatWithNormColumns()[0].norm, c.norm);
    // Every element is averaged with the old norms, not a half-updated one.
    EXPECT_DOUBLE_EQ(a.vectorFloatWithNormColumns()[0].values[0], c.value);
    // For the first row this is (4*1 + 10*3) / 4 = 8.5; with the norm already raised to 4 by
    // element 0 it would come to 46 / 7.
    EXPECT_DOUBLE_EQ(a.vectorFloatWithNormColumns()[0].values[1], 2 * c.value);
    EXPECT_EQ(a.vectorFloatWithNormColumns()[0].norm, c.norm);
  }
}

// NaN + 1 is NaN, which compares unequal to 0, so the zero-norm case does not apply and the NaN
// reaches the value.
TEST(MergeableCounterTable, NanNormCountsAsNonZero) {
  MergeableCounterTable a, b;
  a.addSingleFloatWithNorm("w", "", 1, std::numeric_limits<double>::quiet_NaN());
  b.addSingleFloatWithNorm("w", "", 1, 1);
  a.mergeProduct(b);
  EXPECT_TRUE(std::isnan(a.singleFloatWithNormColumns()[0].value));
}

TEST(MergeableCounterTable, IncompatibleVectorsStopTheMergeWhereTheyFail) {
  MergeableCounterTable a, b;
  a.addSingleInt("n", "", 1);
  a.addVectorFloat("w", "", {1, 2, 3});
  a.addSingleFloat("early", "", 1);
  a.addSingleFloatWithNorm("late", "", 1, 1);
  b.addSingleInt("n", "", 2);
  b.addVectorFloat("w", "", {1, 2, 3, 4});
  b.addSingleFloat("early", "", 5);
  b.addSingleFloatWithNorm("late", "", 3, 1);
  EXPECT_TRUE(
      throwsVorn([&] { a.mergeProduct(b); }, "LogicError", "Trying to merge w with w failed compatibility test.\n"));
  // Lists merged before the failing one stay merged (ints, then single floats,
  // then vector floats); later ones are untouched.
  EXPECT_EQ(a.singleIntColumns()[0].value, 3);
  EXPECT_EQ(a.singleFloatColumns()[0].value, 6);
  // Averaging would have made this (1 + 3) / 2 = 2 with norm 2.
  EXPECT_EQ(a.singleFloatWithNormColumns()[0].value, 1);
  EXPECT_EQ(a.singleFloatWithNormColumns()[0].norm, 1);
  EXPECT_EQ(a.vectorFloatColumns()[0].values.size(), 3u);

  MergeableCounterTable c, d;
  c.addVectorInt("v", "", {1});
  // An empty vector is a length mismatch like any other, not a neutral element.
  d.addVectorInt("v", "", {});
  EXPECT_TRUE(
      throwsVorn([&] { c.mergeProduct(d); }, "LogicError", "Trying to merge v with v failed compatibility test.\n"));
}

TEST(UniqueString, EqualityIsByteForByte) {
  // The explicit length 5 keeps the trailing NUL in withNul; built from a plain C string it would
  // equal "v1.2".
  const UniqueString a("v1.2"), same("v1.2"), other("v1.3"), longer("v1.2 "), withNul(std::string("v1.2\0", 5));
  EXPECT_EQ(a.value(), "v1.2");
  EXPECT_TRUE(a.isProductEqual(same));
  EXPECT_FALSE(a.isProductEqual(other));
  EXPECT_FALSE(a.isProductEqual(longer));
  EXPECT_FALSE(a.isProductEqual(withNul));
  UniqueString merged("x");
  EXPECT_TRUE(merged.mergeProduct(other));
  EXPECT_EQ(merged.value(), "x");
}

}  // namespace
