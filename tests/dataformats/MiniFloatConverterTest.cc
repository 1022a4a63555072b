#include "dataformats/interface/MiniFloatConverter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {
using pellix::MiniFloatConverter;
using Rounding = MiniFloatConverter::ReduceMantissaToNbitsRounding;

std::uint32_t reduceBits(std::uint32_t input, int bits) {
  return std::bit_cast<std::uint32_t>(Rounding(bits)(std::bit_cast<float>(input)));
}

struct Worked {
  std::uint32_t input;
  int bits;
  std::uint32_t expected;
};

TEST(MiniFloatConverter, WorkedValues) {
  const Worked cases[] = {
      {0x40490FDB, 10, 0x40490000},  // pi: highest dropped bit clear, truncated
      {0x3DCCCCCD, 8, 0x3DCD0000},   // 0.1 rounded up
      {0x42C96666, 6, 0x42CA0000},   // 100.7 -> 101
      {0x3FFFFCB9, 10, 0x3FFFE000},  // kept mantissa all ones: never carries into the exponent
      {0xC0490FDB, 10, 0xC0490000},  // negative values reduce like their magnitudes
      {0xBDCCCCCD, 8, 0xBDCD0000},  {0x3F800000, 1, 0x3F800000},  // 1.0 is exact at any width
      {0x3F800000, 12, 0x3F800000}, {0x3FFFFFFF, 1, 0x3FC00000},  // kept mantissa 1 is not below maxn 0: truncated
      {0x3FC00000, 2, 0x3FC00000},                                // 1.5 exact in 2 bits
      {0x3FF00000, 2, 0x3FE00000},                                // 1.875 with 2 bits: kept 3 > maxn 2, truncated
      {0x3FD00000, 2, 0x3FC00000},  // 1.625 with 2 bits: kept 2 == maxn, truncated (minus 2, not 1)
      {0x3FB00000, 2, 0x3FC00000},  // 1.375 with 2 bits: tie rounds away from zero to 1.5
      {0x7F800000, 5, 0x7F800000},  // +inf
      {0xFF800000, 5, 0xFF800000},  // -inf
      {0x00000001, 4, 0x00000000},  // smallest denormal: dropped bit clear
      {0x00000000, 4, 0x00000000},  {0x80000000, 4, 0x80000000},  // -0 keeps its sign
  };
  for (Worked const& c : cases)
    EXPECT_EQ(reduceBits(c.input, c.bits), c.expected)
        << std::hex << "input 0x" << c.input << std::dec << " bits " << c.bits;
}

TEST(MiniFloatConverter, NanKeepsExponentAndReducesPayload) {
  const std::uint32_t out = reduceBits(0x7FC12345, 8);
  EXPECT_EQ(out & 0xFF800000u, 0x7F800000u);
  EXPECT_TRUE(std::isnan(std::bit_cast<float>(out)));
  EXPECT_EQ(out & 0x7FFFu, 0u);
}

TEST(MiniFloatConverter, TwentyThreeBitsKeepEveryValue) {
  std::mt19937 gen(7);
  const Rounding keep(23);
  for (int i = 0; i < 10000; ++i) {
    const std::uint32_t u = gen();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(keep(std::bit_cast<float>(u))), u);
  }
}

// Independent statement of the rule in real arithmetic: the nearest value
// with `bits` mantissa bits, ties away from zero, except that the kept
// mantissa never reaches its top two codes by rounding up.
double expectedMagnitude(float x, int bits) {
  double const mag = std::fabs(static_cast<double>(x));
  int exponent = 0;
  std::frexp(mag, &exponent);  // mag = f * 2^exponent with f in [0.5, 1)
  double const ulp = std::ldexp(1.0, exponent - 1 - bits);
  double const low = std::floor(mag / ulp) * ulp;
  double const kept = low / ulp - std::ldexp(1.0, bits);  // mantissa field without the hidden bit
  bool const roundUp = mag - low >= ulp / 2 && kept < std::ldexp(1.0, bits) - 2;
  return roundUp ? low + ulp : low;
}

TEST(MiniFloatConverter, MatchesNearestRepresentableForNormalFloats) {
  std::mt19937 gen(42);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-100, 100);
  for (int bits : {1, 3, 7, 10, 15, 22}) {
    const Rounding reduce(bits);
    for (int i = 0; i < 5000; ++i) {
      float const x = std::ldexp(mantissa(gen), exponent(gen)) * (i % 2 ? -1.0f : 1.0f);
      float const got = reduce(x);
      EXPECT_EQ(std::fabs(static_cast<double>(got)), expectedMagnitude(x, bits)) << x << " bits " << bits;
      EXPECT_EQ(std::signbit(got), std::signbit(x));
    }
  }
}

TEST(MiniFloatConverter, SpanFormMatchesScalarForm) {
  std::vector<float> values{3.14159274f, -0.1f, 100.7f, 1.9999f, 0.0f, 12345.678f};
  const std::vector<float> original = values;
  const Rounding reduce(6);
  reduce(std::span<float>(values));
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values[i]), std::bit_cast<std::uint32_t>(reduce(original[i])));
}

TEST(MiniFloatConverter, RejectsWidthsOutsideOneToTwentyThree) {
  for (int bits : {-1, 0, 24, 32}) EXPECT_THROW(Rounding{bits}, std::invalid_argument) << bits;
}

}  // namespace
