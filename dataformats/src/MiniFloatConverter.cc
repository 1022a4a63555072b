/*
 * Derives the shift and bit masks for a chosen mantissa width once, then applies them to single
 * values or whole runs.
 */
#include "dataformats/interface/MiniFloatConverter.h"

#include <stdexcept>
#include <string>

namespace pellix {

MiniFloatConverter::ReduceMantissaToNbitsRounding::ReduceMantissaToNbitsRounding(int bits)
    : keepsAll_(bits == kMaxBits), shift_(0), mask_(0), test_(0), maxn_(0) {
  // Must come before the shifts: 24 bits would make kMaxBits - bits negative and, as unsigned, a
  // huge shift count.
  if (bits < kMinBits || bits > kMaxBits)
    throw std::invalid_argument("ReduceMantissaToNbitsRounding: mantissa bits must be within 1 and 23, got " +
                                std::to_string(bits));
  // For 10 bits the shift is 13, the mask 0xFFFFE000 and the test bit 0x1000, the highest of the
  // dropped bits.
  shift_ = static_cast<std::uint32_t>(kMaxBits - bits);
  mask_ = (0xFFFFFFFFu >> shift_) << shift_;
  // With 23 bits nothing is dropped and keepsAll_ bypasses reduce().
  test_ = keepsAll_ ? 0u : (1u << (shift_ - 1));
  maxn_ = (1u << static_cast<std::uint32_t>(bits)) - 2u;
}

void MiniFloatConverter::ReduceMantissaToNbitsRounding::operator()(std::span<float> values) const {
  if (keepsAll_) return;
  for (float& v : values) v = fromBits(reduce(toBits(v)));
}

}  // namespace pellix
