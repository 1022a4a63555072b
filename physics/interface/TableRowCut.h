#pragma once
// A selection of flat-table rows written in the expression language over the
// table's column names, e.g. "pdgId == 25 && status == 1". The text is
// compiled once; the columns it names are looked up in each event's table
// (bind), since a table's column layout is known only when it is filled.

#include "dataformats/interface/FlatTable.h"
#include "physics/interface/expr/Node.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellix {

// One column of a table read as numbers, whatever its stored type.
class TableColumnReader {
public:
  TableColumnReader(FlatTable const& table, std::uint32_t column);
  double operator()(std::uint32_t row) const;

private:
  FlatTable::ColumnType type_;
  void const* values_;
};

class TableRowCut {
public:
  // An empty (or blank) text selects every row. Throws edm::Exception
  // (Configuration) "failed to parse ..." for a text that does not compile.
  explicit TableRowCut(std::string const& text);

  // The column names the text uses, in order of first use.
  std::vector<std::string> const& columnNames() const { return columns_; }

  // The cut over one event's table, valid while the table lives.
  class Bound {
  public:
    bool operator()(std::uint32_t row) const;

  private:
    friend class TableRowCut;
    Bound(expr::Node const& tree, std::vector<TableColumnReader> columns)
        : tree_(&tree), columns_(std::move(columns)) {}
    expr::Node const* tree_;
    std::vector<TableColumnReader> columns_;
  };

  // Null when the table lacks a column the text uses; `missing` then names it.
  std::optional<Bound> bind(FlatTable const& table, std::string& missing) const;

private:
  std::vector<std::string> columns_;
  std::shared_ptr<expr::Node const> tree_;
};

}  // namespace pellix
