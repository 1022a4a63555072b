/*
 * Looks columns up by name and returns their values as plain vectors that own their data, so
 * results stay usable after the table is gone. cellOf builds on columnOf and copies the column to
 * pick one cell.
 */
#pragma once
// Reading a flat table's cells by column name in tests.
#include "dataformats/interface/FlatTable.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellix::test {

template <typename T>
std::vector<T> columnOf(pellix::FlatTable const& table, std::string const& name) {
  const std::int32_t i = table.columnIndex(name);
  // The check has to precede the cast below, where a negative index would become a huge unsigned
  // one.
  if (i < 0) throw std::out_of_range("table " + table.tableName() + " has no column " + name);
  auto const values = table.columnValues<T>(static_cast<std::uint32_t>(i));
  return {values.begin(), values.end()};
}

template <typename T>
T cellOf(pellix::FlatTable const& table, std::string const& name, std::size_t row = 0) {
  // at() throws when the row is past the end.
  return columnOf<T>(table, name).at(row);
}

// Column names in table order.
inline std::vector<std::string> columnNames(pellix::FlatTable const& table) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < table.columnCount(); ++i) names.push_back(table.column(i).name);
  return names;
}

}  // namespace pellix::test
