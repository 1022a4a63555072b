#pragma once
#include "base/interface/Exception.h"
#include "dataformats/interface/MiniFloatConverter.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace pellix {

// A named block of rows with typed, documented columns: one row per object
// (written as arrays behind a counter) or a singleton (written as scalars).
// Values of one element type live column after column in one contiguous store,
// so a writer can point a branch straight at a column's first value.
class FlatTable {
public:
  enum class ColumnType : std::int32_t { Float32 = 0, Int32 = 1, UInt8 = 2, Bool = 3 };

  // Name, type and place first: writers read them for every event.
  struct Column {
    std::string name;
    ColumnType type;
    std::uint32_t storeOffset;
    std::string doc;
  };

  FlatTable() = default;
  FlatTable(std::uint32_t rowCount, std::string name, bool singleton, bool extension = false);

  std::uint32_t rowCount() const { return rowCount_; }
  std::string const& tableName() const { return name_; }
  std::string const& tableDoc() const { return doc_; }
  void setTableDoc(std::string doc) { doc_ = std::move(doc); }
  bool isSingleton() const { return singleton_; }
  bool isExtension() const { return extension_; }

  std::uint32_t columnCount() const { return static_cast<std::uint32_t>(columns_.size()); }
  Column const& column(std::uint32_t i) const { return columns_.at(i); }
  // Position of the column with exactly this name, or -1.
  std::int32_t columnIndex(std::string const& name) const;

  // Whether values stored as T may carry a column of this type.
  template <typename T>
  static bool typeFits(ColumnType type);
  template <typename T>
  static constexpr ColumnType defaultColumnType();

  template <typename T>
  std::span<const T> columnValues(std::uint32_t i) const {
    Column const& c = column(i);
    if (!typeFits<T>(c.type)) throw vorn::Exception("mismatched type");
    return std::span<const T>(store<T>().data() + c.storeOffset, rowCount_);
  }

  // Adds a whole column; mantissaBits > 0 rounds Float32 values to that many
  // mantissa bits. All checks run before anything changes.
  template <typename T, typename Values>
  void addColumn(std::string const& name, Values const& values, std::string const& doc,
                 ColumnType type = defaultColumnType<T>(), int mantissaBits = -1) {
    if (columnIndex(name) != -1) throw vorn::Exception("LogicError") << "Duplicated column: " << name;
    if (std::size(values) != rowCount_) throw vorn::Exception("LogicError") << "Mismatched size for " << name;
    checkType<T>(type);
    checkMantissaBits(name, type, mantissaBits);
    std::vector<T>& s = store<T>();
    columns_.push_back(Column{name, type, static_cast<std::uint32_t>(s.size()), doc});
    auto const first = s.size();
    s.insert(s.end(), std::begin(values), std::end(values));
    if constexpr (std::is_same_v<T, float>) {
      if (type == ColumnType::Float32 && mantissaBits > 0) {
        const MiniFloatConverter::ReduceMantissaToNbitsRounding reduce(mantissaBits);
        reduce(std::span<float>(s).subspan(first));
      }
    }
  }

  // Adds a one-value column to a singleton table; the value is converted to T.
  template <typename T, typename Value>
  void addColumnValue(std::string const& name, Value value, std::string const& doc,
                      ColumnType type = defaultColumnType<T>(), int mantissaBits = -1) {
    static_assert(std::is_arithmetic_v<Value>, "column values are numbers or bools");
    if (!singleton_) throw vorn::Exception("LogicError") << "addColumnValue works only for singleton tables";
    if (columnIndex(name) != -1) throw vorn::Exception("LogicError") << "Duplicated column: " << name;
    checkType<T>(type);
    checkMantissaBits(name, type, mantissaBits);
    T converted = convert<T>(name, value);
    if constexpr (std::is_same_v<T, float>) {
      if (type == ColumnType::Float32 && mantissaBits > 0) {
        const MiniFloatConverter::ReduceMantissaToNbitsRounding reduce(mantissaBits);
        converted = reduce(converted);
      }
    }
    std::vector<T>& s = store<T>();
    columns_.push_back(Column{name, type, static_cast<std::uint32_t>(s.size()), doc});
    s.push_back(converted);
  }

private:
  template <typename T>
  static constexpr bool isElementType() {
    return std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint8_t>;
  }

  template <typename T>
  std::vector<T>& store();
  template <typename T>
  std::vector<T> const& store() const {
    return const_cast<FlatTable*>(this)->store<T>();
  }

  template <typename T>
  static void checkType(ColumnType type) {
    if (!typeFits<T>(type)) throw vorn::Exception("mismatched type");
  }
  static void checkMantissaBits(std::string const& name, ColumnType type, int mantissaBits);
  [[noreturn]] static void throwOutOfRange(std::string const& name);

  template <typename T, typename Value>
  static T convert(std::string const& name, Value value) {
    if constexpr (std::is_floating_point_v<Value> && std::is_integral_v<T>) {
      // Out-of-range float-to-integer conversion has no defined result.
      if (!(value >= static_cast<Value>(std::numeric_limits<T>::min()) &&
            value < static_cast<Value>(std::numeric_limits<T>::max()) + 1))
        throwOutOfRange(name);
    }
    return static_cast<T>(value);
  }

  std::uint32_t rowCount_ = 0;
  std::string name_;
  std::string doc_;
  bool singleton_ = false;
  bool extension_ = false;
  std::vector<Column> columns_;
  std::vector<float> floats_;
  std::vector<std::int32_t> ints_;
  std::vector<std::uint8_t> uint8s_;
};

template <typename T>
bool FlatTable::typeFits(ColumnType type) {
  static_assert(isElementType<T>(), "FlatTable stores float, int32_t and uint8_t only");
  if constexpr (std::is_same_v<T, float>)
    return type == ColumnType::Float32;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return type == ColumnType::Int32;
  else
    return type == ColumnType::UInt8 || type == ColumnType::Bool;
}

template <typename T>
constexpr FlatTable::ColumnType FlatTable::defaultColumnType() {
  static_assert(isElementType<T>(), "FlatTable stores float, int32_t and uint8_t only");
  if constexpr (std::is_same_v<T, float>)
    return ColumnType::Float32;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return ColumnType::Int32;
  else
    return ColumnType::UInt8;
}

template <>
inline std::vector<float>& FlatTable::store<float>() {
  return floats_;
}
template <>
inline std::vector<std::int32_t>& FlatTable::store<std::int32_t>() {
  return ints_;
}
template <>
inline std::vector<std::uint8_t>& FlatTable::store<std::uint8_t>() {
  return uint8s_;
}

}  // namespace pellix
