#pragma once
// RNTuple's column types (one table: id, name, bits on storage, kind and
// encoding) and the page encodings: split (bytes of all elements
// regrouped by significance), zigzag for signed integers and delta for
// collection offsets, bit packing for booleans and for the reduced
// floating-point types.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rootio::ntuple {

enum class ColumnType : std::uint16_t {
  Bit = 0x00,
  Byte = 0x01,
  Char = 0x02,
  Int8 = 0x03,
  UInt8 = 0x04,
  Int16 = 0x05,
  UInt16 = 0x06,
  Int32 = 0x07,
  UInt32 = 0x08,
  Int64 = 0x09,
  UInt64 = 0x0A,
  Real16 = 0x0B,
  Real32 = 0x0C,
  Real64 = 0x0D,
  Index32 = 0x0E,
  Index64 = 0x0F,
  Switch = 0x10,
  SplitInt16 = 0x11,
  SplitUInt16 = 0x12,
  SplitInt32 = 0x13,
  SplitUInt32 = 0x14,
  SplitInt64 = 0x15,
  SplitUInt64 = 0x16,
  SplitReal16 = 0x17,
  SplitReal32 = 0x18,
  SplitReal64 = 0x19,
  SplitIndex32 = 0x1A,
  SplitIndex64 = 0x1B,
  Real32Trunc = 0x1C,
  Real32Quant = 0x1D
};

// What a column's values are, in memory.
enum class ValueKind { Bool, Byte, Char, Signed, Unsigned, Real, Index, Switch };

struct ColumnTypeInfo {
  ColumnType type;
  char const* name;
  std::uint16_t bits;  // bits on storage; 0 for the variable-width types
  ValueKind kind;
  std::uint8_t memoryBytes;  // bytes per element in memory (indices: 8, reduced floats: 4)
  bool split;
  bool zigzag;
  bool delta;
};

// The type of a column of type id `type`, or null for a type this reader
// does not know.
ColumnTypeInfo const* columnTypeInfo(std::uint16_t type);
ColumnTypeInfo const& columnTypeInfo(ColumnType type);

// A column's description as pages need it.
struct ColumnCoding {
  ColumnTypeInfo const* info = nullptr;
  std::uint16_t bitsOnStorage = 0;
  double minValue = 0, maxValue = 0;  // Real32Quant's range
  // Bytes a page of `elements` takes on storage.
  std::size_t storedSize(std::size_t elements) const;
};

// Encodes `elements` values of their in-memory form (ColumnTypeInfo) into
// the bytes a page stores before compression. Writers use the fixed-width
// types only.
void encodePage(ColumnCoding const& coding, std::span<char const> values, std::size_t elements, std::vector<char>& out);
// Decodes a page's uncompressed bytes and appends the values, in memory
// form, to `out`. `packed` holds exactly storedSize(elements) bytes.
void decodePage(ColumnCoding const& coding, std::span<char const> packed, std::size_t elements, std::vector<char>& out);

}  // namespace rootio::ntuple
