#pragma once
// Sums over the events of a run that a generator counter table records:
// the event count, the sum of the nominal weight and of its square, and
// element-wise sums of lists of numbers (each weight column, the processes'
// cross sections). Kept by one module for all streams, so the caller locks.
// The sums are exact (fixed point over the whole double range) and rounded
// once when read, so they do not depend on the order in which the streams
// deliver the events: a job writes the same counters on any number of threads.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dataformats/interface/MergeableCounterTable.h"

namespace pellix {

// The exact sum of finite doubles: 32-bit digits of a fixed-point number
// from 2^-1152 (below the smallest subnormal's last bit) to 2^1152, each in a
// 64-bit signed cell whose carries are settled now and then. A non-finite
// value makes the sum NaN.
class ExactSum {
public:
  void add(double value);
  double value() const;

private:
  static constexpr int kDigits = 72;
  static constexpr int kLowestExponent = -1152;  // of the lowest digit's unit
  void settle();

  std::array<std::int64_t, kDigits> digits_{};
  std::uint32_t unsettled_ = 0;
  bool finite_ = true;
};

// Element-wise exact sums of lists of one length, fixed by the first list added.
class VectorSum {
public:
  // False (and nothing added) when `values` has another length than the first.
  bool add(std::span<double const> values);
  std::vector<double> values() const;
  std::size_t length() const { return sums_.size(); }

private:
  std::vector<ExactSum> sums_;
  bool started_ = false;
};

struct RunWeightSums {
  long long count = 0;
  ExactSum sumw, sumw2;

  void add(double weight) {
    ++count;
    sumw.add(weight);
    sumw2.add(weight * weight);
  }
  // genEventCount, genEventSumw, genEventSumw2; `weightName` says which weight.
  void addTo(MergeableCounterTable& table, std::string const& weightName) const;
};

}  // namespace pellix
