#include "plugins/RunWeightSums.h"

#include <cmath>
#include <limits>

namespace pellix {

void ExactSum::add(double value) {
  if (!std::isfinite(value)) {
    finite_ = false;
    return;
  }
  if (value == 0) return;
  int exponent = 0;
  double const fraction = std::frexp(value, &exponent);  // |fraction| in [0.5, 1)
  // value = mantissa * 2^(exponent - 53), mantissa a 53-bit integer.
  auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  int const shift = exponent - 53 - kLowestExponent;  // bit position of the mantissa's unit
  int const digit = shift / 32;
  int const bit = shift % 32;
  // The 53 bits shifted by up to 31 span three digits: the mantissa's low
  // 32 bits reach the first two, its high 21 bits the second and third.
  std::int64_t const sign = mantissa < 0 ? -1 : 1;
  auto const magnitude = static_cast<std::uint64_t>(mantissa < 0 ? -mantissa : mantissa);
  std::uint64_t const low = (magnitude & 0xffffffffu) << bit;
  std::uint64_t const high = (magnitude >> 32) << bit;
  auto cell = [&](int d) -> std::int64_t& { return digits_[static_cast<std::size_t>(d)]; };
  cell(digit) += sign * static_cast<std::int64_t>(low & 0xffffffffu);
  cell(digit + 1) += sign * static_cast<std::int64_t>((low >> 32) + (high & 0xffffffffu));
  cell(digit + 2) += sign * static_cast<std::int64_t>(high >> 32);
  // Each cell changes by less than 2^32 per addition: settle before 2^31 of them.
  if (++unsettled_ == (1u << 30)) settle();
}

void ExactSum::settle() {
  for (int d = 0; d + 1 < kDigits; ++d) {
    std::int64_t const carry = digits_[static_cast<std::size_t>(d)] >> 32;  // floor division by 2^32
    digits_[static_cast<std::size_t>(d)] -= carry * (std::int64_t{1} << 32);
    digits_[static_cast<std::size_t>(d + 1)] += carry;
  }
  unsettled_ = 0;
}

double ExactSum::value() const {
  if (!finite_) return std::numeric_limits<double>::quiet_NaN();
  ExactSum settled = *this;
  settled.settle();
  // A negative sum leaves -1s in the top digits: take its magnitude instead.
  bool const negative = settled.digits_.back() < 0;
  if (negative) {
    for (auto& d : settled.digits_) d = -d;
    settled.settle();
  }
  // Digits now in [0, 2^32); added from the lowest in a fixed order, the
  // rounding is the same for every order of the additions.
  double sum = 0;
  for (int d = 0; d < kDigits; ++d)
    sum += std::ldexp(static_cast<double>(settled.digits_[static_cast<std::size_t>(d)]), kLowestExponent + 32 * d);
  return negative ? -sum : sum;
}

bool VectorSum::add(std::span<double const> values) {
  if (!started_) {
    sums_.resize(values.size());
    started_ = true;
  } else if (values.size() != sums_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < values.size(); ++i) sums_[i].add(values[i]);
  return true;
}

std::vector<double> VectorSum::values() const {
  std::vector<double> out;
  out.reserve(sums_.size());
  for (auto const& s : sums_) out.push_back(s.value());
  return out;
}

void RunWeightSums::addTo(MergeableCounterTable& table, std::string const& weightName) const {
  table.addSingleInt("genEventCount", "events processed", count);
  table.addSingleFloat("genEventSumw", "sum of the events' nominal weights (" + weightName + ")", sumw.value());
  table.addSingleFloat("genEventSumw2", "sum of the squares of the events' nominal weights (" + weightName + ")",
                       sumw2.value());
}

}  // namespace pellix
