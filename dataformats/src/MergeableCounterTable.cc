/*
 * Appends columns to the vector of their kind and merges two tables kind by kind. mergeProduct
 * calls tryMerge once for each of the six vectors, and tryMerge leaves the arithmetic to the
 * column type. An int and a float column of the same name therefore never meet.
 */
#include "dataformats/interface/MergeableCounterTable.h"

#include "base/interface/Exception.h"

namespace pellix {

namespace {
// Works for any column type that has name, compatible and merge. For each incoming column it
// searches the own ones by name, then either appends a copy or merges in place. The order of the
// own columns stays, and new ones follow in the order of the other table.
template <typename Column>
void tryMerge(std::vector<Column>& mine, std::vector<Column> const& others) {
  for (Column const& y : others) {
    // Points into mine, so it must not be used after a push_back, which may move the elements. The
    // branch that appends goes straight to the next column for that reason.
    Column* x = nullptr;
    for (Column& candidate : mine) {
      if (candidate.name == y.name) {
        x = &candidate;
        break;
      }
    }
    if (x == nullptr) {
      mine.push_back(y);
      continue;
    }
    // The names are equal here, so for vector columns this catches differing lengths, such as 3
    // values against 4, before merge indexes both.
    if (!x->compatible(y))
      throw vorn::Exception("LogicError")
          << "Trying to merge " << x->name << " with " << y.name << " failed compatibility test.\n";
    x->merge(y);
  }
}
}  // namespace

void MergeableCounterTable::addSingleInt(std::string const& name, std::string const& doc, long long value) {
  singleIntColumns_.push_back(IntColumn{name, doc, value});
}

void MergeableCounterTable::addSingleFloat(std::string const& name, std::string const& doc, double value) {
  singleFloatColumns_.push_back(FloatColumn{name, doc, value});
}

void MergeableCounterTable::addSingleFloatWithNorm(std::string const& name, std::string const& doc, double value,
                                                   double norm) {
  singleFloatWithNormColumns_.push_back(FloatWithNormColumn{name, doc, value, norm});
}

void MergeableCounterTable::addVectorInt(std::string const& name, std::string const& doc,
                                         std::vector<long long> values) {
  vectorIntColumns_.push_back(VIntColumn{name, doc, std::move(values)});
}

void MergeableCounterTable::addVectorFloat(std::string const& name, std::string const& doc,
                                           std::vector<double> values) {
  vectorFloatColumns_.push_back(VFloatColumn{name, doc, std::move(values)});
}

void MergeableCounterTable::addVectorFloatWithNorm(std::string const& name, std::string const& doc,
                                                   std::vector<double> values, double norm) {
  vectorFloatWithNormColumns_.push_back(VFloatWithNormColumn{name, doc, std::move(values), norm});
}

// The result is always true; a failed merge is reported by the exception from tryMerge.
bool MergeableCounterTable::mergeProduct(MergeableCounterTable const& other) {
  tryMerge(singleIntColumns_, other.singleIntColumns_);
  tryMerge(vectorIntColumns_, other.vectorIntColumns_);
  tryMerge(singleFloatColumns_, other.singleFloatColumns_);
  tryMerge(vectorFloatColumns_, other.vectorFloatColumns_);
  tryMerge(singleFloatWithNormColumns_, other.singleFloatWithNormColumns_);
  tryMerge(vectorFloatWithNormColumns_, other.vectorFloatWithNormColumns_);
  return true;
}

}  // namespace pellix
