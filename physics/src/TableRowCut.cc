/*
 * Evaluates a text selection on the rows of a FlatTable. Construction compiles the text once and
 * collects the column names it uses, in order of first appearance; bind then looks those names up
 * in a given table and pairs the tree with one reader per name. A tree leaf stores only a position
 * in that list, so the order of names and the order of readers must stay the same.
 */
#include "physics/interface/TableRowCut.h"

#include <algorithm>
#include <iterator>

namespace pellix {

TableColumnReader::TableColumnReader(FlatTable const& table, std::uint32_t column) : type_(table.column(column).type) {
  // The column type is settled here once; operator() must cast values_ back to the type picked in
  // this switch. Bool columns share the UInt8 storage.
  switch (type_) {
    case FlatTable::ColumnType::Float32: values_ = table.columnValues<float>(column).data(); break;
    case FlatTable::ColumnType::Int32: values_ = table.columnValues<std::int32_t>(column).data(); break;
    case FlatTable::ColumnType::UInt8:
    case FlatTable::ColumnType::Bool: values_ = table.columnValues<std::uint8_t>(column).data(); break;
  }
}

double TableColumnReader::operator()(std::uint32_t row) const {
  switch (type_) {
    // Widening to double is exact for all of these types, but a Float32 0.1 is not the double 0.1,
    // so "x == 0.1" fails on it.
    case FlatTable::ColumnType::Float32: return static_cast<float const*>(values_)[row];
    case FlatTable::ColumnType::Int32: return static_cast<std::int32_t const*>(values_)[row];
    case FlatTable::ColumnType::UInt8:
    case FlatTable::ColumnType::Bool: break;
  }
  return static_cast<std::uint8_t const*>(values_)[row];
}

namespace {

// What a compiled cut evaluates: one row of the bound columns.
struct RowOfColumns {
  TableColumnReader const* columns;
  std::uint32_t row;
};

class ColumnLeaf final : public expr::Node {
public:
  explicit ColumnLeaf(std::size_t column) : column_(column) {}
  double eval(void const* obj) const override {
    auto const& at = *static_cast<RowOfColumns const*>(obj);
    return at.columns[column_](at.row);
  }

private:
  std::size_t column_;
};

// Every plain name is a column; the k-th distinct name reads bound column k.
class ColumnNames final : public expr::NameResolver {
public:
  explicit ColumnNames(std::vector<std::string>& names) : names_(names) {}
  expr::NodePtr resolve(std::string_view name, std::vector<expr::Argument> const& args) const override {
    // A null result makes compile reject the text, so "pt(1)" and "a.b" are errors here.
    if (!args.empty() || name.find('.') != std::string_view::npos) return nullptr;
    auto it = std::find(names_.begin(), names_.end(), name);
    // In "pt > 20 && eta < 2 && pt < 50" the names become {pt, eta} and the leaves read columns 0,
    // 1 and 0.
    if (it == names_.end()) it = names_.insert(names_.end(), std::string(name));
    return std::make_unique<ColumnLeaf>(static_cast<std::size_t>(std::distance(names_.begin(), it)));
  }

private:
  std::vector<std::string>& names_;
};

}  // namespace

TableRowCut::TableRowCut(std::string const& text) {
  ColumnNames const names(columns_);
  // The last argument lets blank text compile to a constant true, which needs no columns and
  // accepts every row.
  tree_ = expr::compile(text, names, true);
}

std::optional<TableRowCut::Bound> TableRowCut::bind(FlatTable const& table, std::string& missing) const {
  std::vector<TableColumnReader> readers;
  readers.reserve(columns_.size());
  for (std::string const& name : columns_) {
    std::int32_t const index = table.columnIndex(name);
    if (index < 0) {
      // Only the first absent column is reported; missing is left untouched on success.
      missing = name;
      return std::nullopt;
    }
    readers.emplace_back(table, static_cast<std::uint32_t>(index));
  }
  return Bound(*tree_, std::move(readers));
}

bool TableRowCut::Bound::operator()(std::uint32_t row) const {
  RowOfColumns const at{columns_.data(), row};
  return tree_->eval(&at) != 0;
}

}  // namespace pellix
