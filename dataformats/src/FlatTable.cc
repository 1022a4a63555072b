/*
 * Implements the parts of FlatTable that need no template: construction, the lookup by name, and
 * the precision and range errors of the add methods.
 */
#include "dataformats/interface/FlatTable.h"

namespace pellix {

FlatTable::FlatTable(std::uint32_t rowCount, std::string name, bool singleton, bool extension)
    : rowCount_(rowCount), name_(std::move(name)), singleton_(singleton), extension_(extension) {}

// Compares names one after the other; the add methods rely on the -1 to refuse duplicates.
std::int32_t FlatTable::columnIndex(std::string const& name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].name == name) return static_cast<std::int32_t>(i);
  return -1;
}

// Zero and negative values pass, since the add methods take them as "no rounding". Types other
// than Float32 ignore the setting.
void FlatTable::checkMantissaBits(std::string const& name, ColumnType type, int mantissaBits) {
  using Rounding = MiniFloatConverter::ReduceMantissaToNbitsRounding;
  if (type == ColumnType::Float32 && mantissaBits > Rounding::kMaxBits)
    throw vorn::Exception("LogicError") << "Precision of " << mantissaBits << " mantissa bits for column " << name
                                        << " is above the " << Rounding::kMaxBits << " bits of a float";
}

void FlatTable::throwOutOfRange(std::string const& name) {
  throw vorn::Exception("LogicError") << "Value out of range for column " << name;
}

}  // namespace pellix
