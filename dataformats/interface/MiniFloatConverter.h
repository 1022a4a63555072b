#pragma once
#include <bit>
#include <cstdint>
#include <span>

namespace pellix {

// Reduced-precision float storage: values keep their sign and exponent, and
// only the top mantissa bits survive, so the compressor sees long runs of zeros.
class MiniFloatConverter {
public:
  // Rounds the magnitude half away from zero to `bits` mantissa bits, never
  // carrying into the exponent (an all-ones kept mantissa is truncated instead).
  class ReduceMantissaToNbitsRounding {
  public:
    static constexpr int kMinBits = 1;
    static constexpr int kMaxBits = 23;

    // Throws std::invalid_argument unless kMinBits <= bits <= kMaxBits.
    explicit ReduceMantissaToNbitsRounding(int bits);

    float operator()(float value) const { return keepsAll_ ? value : fromBits(reduce(toBits(value))); }
    // In place over a contiguous run of values; no allocation.
    void operator()(std::span<float> values) const;

  private:
    static std::uint32_t toBits(float value) { return std::bit_cast<std::uint32_t>(value); }
    static float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

    std::uint32_t reduce(std::uint32_t u) const {
      if ((u & test_) == 0) return u & mask_;
      std::uint32_t m = (u & 0x007FFFFFu) >> shift_;
      if (m < maxn_) ++m;
      return (u & 0xFF800000u) | (m << shift_);
    }

    bool keepsAll_;
    std::uint32_t shift_;
    std::uint32_t mask_;
    std::uint32_t test_;
    std::uint32_t maxn_;
  };
};

}  // namespace pellix
