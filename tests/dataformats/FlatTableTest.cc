/*
 * Exercises FlatTable by building small tables in memory and checking both the column metadata and
 * the stored values. Columns are appended through addColumn (a whole range) or addColumnValue (one
 * value), then read back through columnValues and column. Columns with the same C++ value type
 * share one store, so many checks rest on storeOffset, which counts values, not bytes. Rejected
 * calls go through throwsVorn, and later counts or offsets show that they left nothing behind.
 * Each test builds its own tables, so no state passes between tests.
 */
#include "dataformats/interface/FlatTable.h"

#include "dataformats/ExpectVornException.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <list>
#include <vector>

namespace {
using pellix::FlatTable;
using pellix::test::throwsVorn;
using Type = FlatTable::ColumnType;

// Compares floats by bit pattern, so a change in the last mantissa bit shows up and expected
// values can be written exactly in hex.
std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(FlatTable, ConstructionAndDoc) {
  FlatTable t(3, "Jet", false, true);
  EXPECT_EQ(t.rowCount(), 3u);
  EXPECT_EQ(t.tableName(), "Jet");
  EXPECT_FALSE(t.isSingleton());
  EXPECT_TRUE(t.isExtension());
  EXPECT_EQ(t.columnCount(), 0u);
  EXPECT_EQ(t.tableDoc(), "");
  t.setTableDoc("jets");
  EXPECT_EQ(t.tableDoc(), "jets");
  // An unknown name gives -1 instead of throwing, which is why the index is signed.
  EXPECT_EQ(t.columnIndex("pt"), -1);
}

// Bool and UInt8 are both held as uint8_t, so d and e share a store although their column types
// differ. With 2 rows, the second column of a store starts at offset 2: c follows a, and e follows
// d, whatever was added in between.
TEST(FlatTable, TypesShareStoresButNotColumnOrder) {
  FlatTable t(2, "X", false, false);
  t.addColumn<float>("a", std::vector<float>{1.5f, 2.5f}, "doc a");
  t.addColumn<std::int32_t>("b", std::array<std::int32_t, 2>{-7, 9}, "doc b");
  t.addColumn<float>("c", std::list<float>{3.5f, 4.5f}, "doc c");
  t.addColumn<std::uint8_t>("d", std::vector<std::uint8_t>{1, 0}, "doc d", Type::Bool);
  t.addColumn<std::uint8_t>("e", std::vector<std::uint8_t>{200, 7}, "doc e", Type::UInt8);

  // ASSERT ends the test here on a wrong count, before the loop indexes columns that might not
  // exist.
  ASSERT_EQ(t.columnCount(), 5u);
  const struct {
    char const* name;
    Type type;
    std::uint32_t offset;
  } expected[] = {{"a", Type::Float32, 0},
                  {"b", Type::Int32, 0},
                  {"c", Type::Float32, 2},
                  {"d", Type::Bool, 0},
                  {"e", Type::UInt8, 2}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(t.column(i).name, expected[i].name);
    EXPECT_EQ(t.column(i).doc, std::string("doc ") + expected[i].name);
    EXPECT_EQ(t.column(i).type, expected[i].type);
    EXPECT_EQ(t.column(i).storeOffset, expected[i].offset) << expected[i].name;
    EXPECT_EQ(t.columnIndex(expected[i].name), static_cast<std::int32_t>(i));
  }
  // begin() and end() come from two separate calls, so this pair is valid only because both
  // results view the same storage.
  EXPECT_EQ(std::vector<float>(t.columnValues<float>(2).begin(), t.columnValues<float>(2).end()),
            (std::vector<float>{3.5f, 4.5f}));
  EXPECT_EQ(t.columnValues<std::int32_t>(1)[0], -7);
  EXPECT_EQ(t.columnValues<std::uint8_t>(4)[0], 200);
  // Columns of one store are contiguous, so a branch can point at the first value.
  EXPECT_EQ(t.columnValues<float>(0).data() + 2, t.columnValues<float>(2).data());
}

// The requested C++ type must match the store behind the column. A Bool column is therefore read
// as uint8_t, and asking for another type throws.
TEST(FlatTable, ColumnValuesEnforceTheTypeRule) {
  FlatTable t(1, "X", false, false);
  t.addColumn<float>("f", std::vector<float>{1.f}, "");
  t.addColumn<std::uint8_t>("flag", std::vector<std::uint8_t>{1}, "", Type::Bool);
  EXPECT_TRUE(throwsVorn([&] { t.columnValues<std::int32_t>(0); }, "mismatched type"));
  EXPECT_TRUE(throwsVorn([&] { t.columnValues<float>(1); }, "mismatched type"));
  EXPECT_EQ(t.columnValues<std::uint8_t>(1)[0], 1);
}

TEST(FlatTable, AddColumnErrorsInCheckOrderAndLeaveTableUnchanged) {
  FlatTable t(2, "Jet", false, false);
  t.addColumn<float>("pt", std::vector<float>{1.f, 2.f}, "");

  // The duplicate check comes before the size check.
  EXPECT_TRUE(throwsVorn([&] { t.addColumn<float>("pt", std::vector<float>{1.f}, ""); }, "LogicError",
                         "Duplicated column: pt"));
  EXPECT_TRUE(throwsVorn([&] { t.addColumn<float>("eta", std::vector<float>{1.f}, ""); }, "LogicError",
                         "Mismatched size for eta"));
  // Size before type.
  EXPECT_TRUE(throwsVorn([&] { t.addColumn<float>("id", std::vector<float>{1.f}, "", Type::Int32); }, "LogicError",
                         "Mismatched size for id"));
  // The size is right from here on, so the type check is the one that fires. The empty string
  // requires an empty message, whereas leaving the argument out would skip the message check.
  EXPECT_TRUE(throwsVorn(
      [&] {
        t.addColumn<float>("id", std::vector<float>{1.f, 2.f}, "", Type::Int32);
      },
      "mismatched type", ""));
  EXPECT_TRUE(throwsVorn(
      [&] {
        t.addColumn<std::int32_t>("q", std::vector<std::int32_t>{1, 2}, "", Type::Bool);
      },
      "mismatched type"));
  EXPECT_TRUE(throwsVorn(
      [&] {
        t.addColumn<std::uint8_t>("q", std::vector<std::uint8_t>{1, 2}, "", Type::Float32);
      },
      "mismatched type"));
  EXPECT_TRUE(throwsVorn(
      [&] {
        // 24 is one above 23, the largest mantissa width the reduction test below accepts.
        t.addColumn<float>("eta", std::vector<float>{1.f, 2.f}, "", Type::Float32, 24);
      },
      "LogicError"));

  ASSERT_EQ(t.columnCount(), 1u);
  // A successful add after the failures lands right after pt in the store.
  t.addColumn<float>("eta", std::vector<float>{3.f, 4.f}, "");
  // Offset 2 is just pt's two values; had a rejected float column left its values in the store,
  // eta would start later.
  EXPECT_EQ(t.column(1).storeOffset, 2u);
}

TEST(FlatTable, AddColumnReducesOnlyFloat32WithPositiveBits) {
  const std::vector<float> values{3.14159274f, -3.14159274f, 0.1f, 100.7f};
  // These widths leave every bit as it was: -1 and 0 request no reduction, and 23 is the full
  // mantissa of a 32-bit float.
  for (int bits : {-1, 0, 23}) {
    FlatTable t(4, "X", false, false);
    t.addColumn<float>("v", values, "", Type::Float32, bits);
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(bitsOf(t.columnValues<float>(0)[i]), bitsOf(values[i])) << "bits " << bits;
  }
  FlatTable t(4, "X", false, false);
  t.addColumn<float>("keep", values, "");
  t.addColumn<float>("v", values, "", Type::Float32, 10);
  // Keeping 10 of 23 bits drops the low 13. For 0x40490FDB these are 0xFDB = 4059, below the
  // halfway point 4096, so the value rounds down to 0x40490000. The negative value differs only in
  // its sign bit.
  EXPECT_EQ(bitsOf(t.columnValues<float>(1)[0]), 0x40490000u);
  EXPECT_EQ(bitsOf(t.columnValues<float>(1)[1]), 0xC0490000u);
  // The earlier column in the same store is untouched by the in-place reduction.
  EXPECT_EQ(bitsOf(t.columnValues<float>(0)[0]), 0x40490FDBu);
  // Integer columns ignore the mantissa bits.
  t.addColumn<std::int32_t>("i", std::vector<std::int32_t>{1, 2, 3, 0x7FFFFFFF}, "", Type::Int32, 3);
  // 0x7FFFFFFF has 31 significant bits, so rounding to 3 would visibly change it.
  EXPECT_EQ(t.columnValues<std::int32_t>(2)[3], 0x7FFFFFFF);
}

TEST(FlatTable, ZeroRowTableAcceptsEmptyColumns) {
  FlatTable t(0, "Empty", false, false);
  t.addColumn<float>("a", std::vector<float>{}, "", Type::Float32, 8);
  t.addColumn<std::int32_t>("b", std::vector<std::int32_t>{}, "");
  EXPECT_EQ(t.columnCount(), 2u);
  EXPECT_TRUE(t.columnValues<float>(0).empty());
  // Zero rows is a real size to match, so a single value is already too many.
  EXPECT_TRUE(
      throwsVorn([&] { t.addColumn<float>("c", std::vector<float>{1.f}, ""); }, "LogicError", "Mismatched size for c"));
}

TEST(FlatTable, AddColumnValueConvertsAndReduces) {
  FlatTable t(1, "MET", true, false);
  t.addColumnValue<float>("pt", 0.1, "", Type::Float32, 8);  // double -> nearest float -> 8 bits
  t.addColumnValue<float>("phi", 0.1, "");
  t.addColumnValue<std::uint8_t>("low", 0x1FFu, "", Type::UInt8);  // keeps the low 8 bits
  t.addColumnValue<std::uint8_t>("ok", true, "", Type::Bool);
  t.addColumnValue<std::int32_t>("n", -3.0, "");
  // 0.1f is 0x3DCCCCCD. Keeping 8 bits drops the low 15, which hold 0x4CCD = 19661, above the
  // halfway point 16384, so it rounds up to 0x3DCD0000; plain truncation would give 0x3DCC8000.
  EXPECT_EQ(bitsOf(t.columnValues<float>(0)[0]), 0x3DCD0000u);
  EXPECT_EQ(bitsOf(t.columnValues<float>(1)[0]), 0x3DCCCCCDu);
  EXPECT_EQ(t.columnValues<std::uint8_t>(2)[0], 0xFF);
  EXPECT_EQ(t.columnValues<std::uint8_t>(3)[0], 1);
  EXPECT_EQ(t.columnValues<std::int32_t>(4)[0], -3);
  // "ok" sits behind "low" in the uint8_t store, one value per column.
  EXPECT_EQ(t.column(3).storeOffset, 1u);
}

TEST(FlatTable, AddColumnValueErrors) {
  FlatTable collection(1, "Jet", false, false);
  collection.addColumn<float>("pt", std::vector<float>{1.f}, "");
  // The singleton check comes first, even for a duplicated name.
  EXPECT_TRUE(throwsVorn([&] { collection.addColumnValue<float>("pt", 1.f, ""); }, "LogicError",
                         "addColumnValue works only for singleton tables"));

  FlatTable single(1, "MET", true, false);
  single.addColumnValue<float>("pt", 1.f, "");
  // Both the name and the type are wrong here, and the duplicate name is reported first.
  EXPECT_TRUE(throwsVorn([&] { single.addColumnValue<std::int32_t>("pt", 1, "", Type::Bool); }, "LogicError",
                         "Duplicated column: pt"));
  EXPECT_TRUE(throwsVorn([&] { single.addColumnValue<std::int32_t>("n", 1, "", Type::Bool); }, "mismatched type"));
  // 3e10 exceeds the int32_t maximum of 2147483647 and is rejected, unlike the unsigned 0x1FF
  // above, which is cut to its low 8 bits.
  EXPECT_TRUE(throwsVorn([&] { single.addColumnValue<std::int32_t>("n", 3e10, ""); }, "LogicError",
                         "Value out of range for column n"));
  EXPECT_TRUE(throwsVorn([&] { single.addColumnValue<float>("x", 1.0, "", Type::Float32, 30); }, "LogicError"));
  EXPECT_EQ(single.columnCount(), 1u);
}

// Each call appends exactly one value even though the table declares 3 rows, so b starts at offset
// 1, not 3.
TEST(FlatTable, AddColumnValueIgnoresRowCount) {
  FlatTable t(3, "Odd", true, false);
  t.addColumnValue<std::int32_t>("a", 5, "");
  t.addColumnValue<std::int32_t>("b", 6, "");
  EXPECT_EQ(t.column(1).storeOffset, 1u);
}

}  // namespace
