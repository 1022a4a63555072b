/*
 * Converts column values between their layout in memory and the packed bytes of a page, steered by
 * one table row per column type. The row gives the stored width, the kind of value, the size in
 * memory and whether bytes are split, differences taken or signs folded. Encoding takes the
 * difference or folds the sign first and spreads the bytes last; decoding undoes these steps in
 * reverse. Encoding replaces its output while decoding appends to it, and no state passes from one
 * page to the next.
 */
#include "rootio/ntuple/ColumnTypes.h"

#include "rootio/interface/RootIOError.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace rootio::ntuple {

namespace {
using K = ValueKind;
using T = ColumnType;
// clang-format off
constexpr ColumnTypeInfo kColumnTypes[] = {
    {T::Bit, "Bit", 1, K::Bool, 1, false, false, false},
    {T::Byte, "Byte", 8, K::Byte, 1, false, false, false},
    {T::Char, "Char", 8, K::Char, 1, false, false, false},
    {T::Int8, "Int8", 8, K::Signed, 1, false, false, false},
    {T::UInt8, "UInt8", 8, K::Unsigned, 1, false, false, false},
    {T::Int16, "Int16", 16, K::Signed, 2, false, false, false},
    {T::UInt16, "UInt16", 16, K::Unsigned, 2, false, false, false},
    {T::Int32, "Int32", 32, K::Signed, 4, false, false, false},
    {T::UInt32, "UInt32", 32, K::Unsigned, 4, false, false, false},
    {T::Int64, "Int64", 64, K::Signed, 8, false, false, false},
    {T::UInt64, "UInt64", 64, K::Unsigned, 8, false, false, false},
    {T::Real16, "Real16", 16, K::Real, 4, false, false, false},
    {T::Real32, "Real32", 32, K::Real, 4, false, false, false},
    {T::Real64, "Real64", 64, K::Real, 8, false, false, false},
    {T::Index32, "Index32", 32, K::Index, 8, false, false, false},
    {T::Index64, "Index64", 64, K::Index, 8, false, false, false},
    {T::Switch, "Switch", 96, K::Switch, 12, false, false, false},
    {T::SplitInt16, "SplitInt16", 16, K::Signed, 2, true, true, false},
    {T::SplitUInt16, "SplitUInt16", 16, K::Unsigned, 2, true, false, false},
    {T::SplitInt32, "SplitInt32", 32, K::Signed, 4, true, true, false},
    {T::SplitUInt32, "SplitUInt32", 32, K::Unsigned, 4, true, false, false},
    {T::SplitInt64, "SplitInt64", 64, K::Signed, 8, true, true, false},
    {T::SplitUInt64, "SplitUInt64", 64, K::Unsigned, 8, true, false, false},
    {T::SplitReal16, "SplitReal16", 16, K::Real, 4, true, false, false},
    {T::SplitReal32, "SplitReal32", 32, K::Real, 4, true, false, false},
    {T::SplitReal64, "SplitReal64", 64, K::Real, 8, true, false, false},
    {T::SplitIndex32, "SplitIndex32", 32, K::Index, 8, true, false, true},
    {T::SplitIndex64, "SplitIndex64", 64, K::Index, 8, true, false, true},
    {T::Real32Trunc, "Real32Trunc", 0, K::Real, 4, false, false, false},
    {T::Real32Quant, "Real32Quant", 0, K::Real, 4, false, false, false},
};
// clang-format on

bool isReduced(ColumnType t) { return t == T::Real32Trunc || t == T::Real32Quant; }

// IEEE half precision to single precision.
float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  int const exponent = (h >> 10) & 0x1F;
  const std::uint32_t mantissa = h & 0x3FF;
  // Zero and subnormals: the value is mantissa * 2^-24. Adding it to a zero of the same sign keeps
  // -0 negative.
  if (exponent == 0)
    return std::bit_cast<float>(sign) + (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(mantissa), -24);
  // Infinity (mantissa 0) and NaN; the NaN payload moves to the top of the wider mantissa.
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000U | (mantissa << 13));
  // Moves the exponent from bias 15 to bias 127: 0x3C00 has exponent 15, which becomes 127 and
  // gives 1.0f.
  return std::bit_cast<float>(sign | (static_cast<std::uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13));
}

std::uint64_t readUnsigned(char const* p, std::size_t bytes) {
  // Bytes not read stay zero, so a narrow negative number comes out zero-extended and the caller
  // must restore its sign.
  std::uint64_t v = 0;
  std::memcpy(&v, p, bytes);  // little-endian machine and format
  return v;
}

// Values of `bits` bits each, least significant bit first.
std::uint32_t unpackBits(std::span<char const> packed, std::size_t index, unsigned bits) {
  std::uint32_t v = 0;
  // A value may straddle bytes: with 10 bits, value 3 takes bits 30 to 39, the end of byte 3 and
  // all of byte 4.
  const std::size_t first = index * bits;
  for (unsigned b = 0; b < bits; ++b) {
    const std::size_t bit = first + b;
    if ((static_cast<unsigned char>(packed[bit / 8]) >> (bit % 8)) & 1U) v |= 1U << b;
  }
  return v;
}
}  // namespace

ColumnTypeInfo const* columnTypeInfo(std::uint16_t type) {
  for (ColumnTypeInfo const& info : kColumnTypes)
    if (static_cast<std::uint16_t>(info.type) == type) return &info;
  // Type numbers read from a file may be unknown, so callers of this overload must test for null.
  return nullptr;
}

// Dereferences the lookup unchecked, so each enumerator passed here needs a row in kColumnTypes.
ColumnTypeInfo const& columnTypeInfo(ColumnType type) { return *columnTypeInfo(static_cast<std::uint16_t>(type)); }

std::size_t ColumnCoding::storedSize(std::size_t elements) const {
  // A width of 0 in the table means the column itself sets it. The size is rounded up to whole
  // bytes: 3 values of 10 bits take 4 bytes.
  const std::size_t bits = info->bits != 0 ? info->bits : bitsOnStorage;
  return (elements * bits + 7) / 8;
}

void encodePage(ColumnCoding const& coding, std::span<char const> values, std::size_t elements,
                std::vector<char>& out) {
  ColumnTypeInfo const& info = *coding.info;
  out.clear();
  if (info.kind == K::Bool) {
    out.assign((elements + 7) / 8, 0);
    for (std::size_t i = 0; i < elements; ++i)
      if (values[i] != 0) out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
    return;
  }
  const std::size_t width = info.bits / 8;
  out.resize(elements * width);
  if (!info.split) {
    if (info.kind == K::Index) {
      // An index has 8 bytes in memory whatever its stored width, so the low `width` bytes are
      // picked out one element at a time.
      for (std::size_t i = 0; i < elements; ++i) std::memcpy(out.data() + i * width, values.data() + i * 8, width);
    } else {
      std::memcpy(out.data(), values.data(), out.size());
    }
    return;
  }
  // Starts at zero for each page, so the first element is stored whole and a page decodes without
  // its predecessor: 3, 5, 9 become 3, 2, 4.
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < elements; ++i) {
    std::uint64_t v = readUnsigned(values.data() + i * info.memoryBytes, width);
    if (info.delta) {
      const std::uint64_t delta = v - previous;
      previous = v;
      v = delta;
    } else if (info.zigzag) {
      unsigned const shift = static_cast<unsigned>(width * 8 - 1);
      // Shifting up and back down extends the sign from the stored width to 64 bits. The fold then
      // maps 0, -1, 1, -2 to 0, 1, 2, 3, so that small magnitudes leave the high bytes zero.
      auto const s = static_cast<std::int64_t>(v << (64 - width * 8)) >> (64 - width * 8);
      v = (static_cast<std::uint64_t>(s) << 1) ^ static_cast<std::uint64_t>(s >> shift);
    }
    // Puts the lowest bytes of all elements first, then the next ones: with 3 elements, byte 1 of
    // element 2 lands at 1 * 3 + 2 = 5.
    for (std::size_t b = 0; b < width; ++b) out[b * elements + i] = static_cast<char>(v >> (8 * b));
  }
}

void decodePage(ColumnCoding const& coding, std::span<char const> packed, std::size_t elements,
                std::vector<char>& out) {
  ColumnTypeInfo const& info = *coding.info;
  // What `out` already holds is kept, so pages can be decoded one after another into one buffer.
  // `packed` must hold at least coding.storedSize(elements) bytes, as the loops below do not check
  // its length.
  const std::size_t start = out.size();
  out.resize(start + elements * info.memoryBytes);
  char* dest = out.data() + start;
  if (info.kind == K::Bool) {
    for (std::size_t i = 0; i < elements; ++i) dest[i] = static_cast<char>((packed[i / 8] >> (i % 8)) & 1);
    return;
  }
  if (isReduced(info.type)) {
    unsigned const bits = coding.bitsOnStorage;
    for (std::size_t i = 0; i < elements; ++i) {
      const std::uint32_t v = unpackBits(packed, i, bits);
      float f = 0;
      if (info.type == T::Real32Trunc) {
        // The stored bits are the top bits of the float and the dropped ones become zero: 0x3F80
        // in 16 bits gives 0x3F800000, or 1.0f. The shift needs a width from 1 to 32.
        f = std::bit_cast<float>(v << (32 - bits));
      } else {
        // The largest code stands for maxValue exactly: with 8 bits over 0 to 10, code 255 gives
        // 10 and code 51 gives 2.
        double const top = std::ldexp(1.0, static_cast<int>(bits)) - 1;
        f = static_cast<float>(coding.minValue + (coding.maxValue - coding.minValue) * static_cast<double>(v) / top);
      }
      std::memcpy(dest + i * 4, &f, 4);
    }
    return;
  }
  const std::size_t width = info.bits / 8;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < elements; ++i) {
    std::uint64_t v = 0;
    if (info.split) {
      for (std::size_t b = 0; b < width; ++b)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(packed[b * elements + i])) << (8 * b);
    } else {
      v = readUnsigned(packed.data() + i * width, width);
    }
    if (info.delta) {
      v += previous;
      previous = v;
    } else if (info.zigzag) {
      // Undoes the fold: 3 is odd, so 1 is inverted to -2. The copy below keeps only the low bytes
      // that the type has in memory.
      v = (v >> 1) ^ (0 - (v & 1));
    }
    if (info.type == T::Real16 || info.type == T::SplitReal16) {
      float const f = halfToFloat(static_cast<std::uint16_t>(v));
      std::memcpy(dest + i * 4, &f, 4);
    } else {
      // For a 32-bit index this copies 8 bytes, and the zero upper half of `v` widens it.
      std::memcpy(dest + i * info.memoryBytes, &v, info.memoryBytes);
    }
  }
}

}  // namespace rootio::ntuple
