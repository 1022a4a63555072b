// The exact sums behind the generator counters: the same value in any order
// of the additions (so on any number of threads), and exact where plain
// double addition is not.
#include "plugins/RunWeightSums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Adds lists of doubles with pellix::ExactSum, a fresh sum for each call of sumOf, and compares
// the results exactly: first for chosen cases, then for one random list in several orders.
// VectorSum is checked for its rule on lengths.
double sumOf(std::vector<double> const& values) {
  pellix::ExactSum sum;
  for (double v : values) sum.add(v);
  return sum.value();
}

TEST(ExactSum, ExactAndIndependentOfOrder) {
  struct Case {
    char const* what;
    std::vector<double> values;
    double expected;
  };
  // The smallest positive double; small multiples of it are exact, so 3 * tiny is too.
  double const tiny = std::numeric_limits<double>::denorm_min();
  Case const cases[] = {
      {"nothing", {}, 0.0},
      {"the doubles 0.1 + 0.2 - 0.3, exactly", {0.1, 0.2, -0.3}, 2.7755575615628914e-17},
      {"cancelling giants keep the small", {1e300, 1.5, -1e300}, 1.5},
      {"ten times -0.1: -1 rounded once (added in turn: -0.9999999999999999)",
       {-0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1},
       -1.0},
      {"subnormals", {tiny, tiny, tiny}, 3 * tiny},
      {"the largest doubles", {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 2.0}, 2.0},
  };
  for (auto const& c : cases) EXPECT_EQ(sumOf(c.values), c.expected) << c.what;

  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> values;
  // Magnitudes spread over about 1e-30 to 1e30, where plain addition would round differently in
  // each order.
  for (int i = 0; i < 20000; ++i) values.push_back(u(random) * std::pow(10.0, std::round(u(random) * 30)));
  double const first = sumOf(values);
  for (int shuffle = 0; shuffle < 3; ++shuffle) {
    std::shuffle(values.begin(), values.end(), random);
    EXPECT_EQ(sumOf(values), first);
  }
  // An infinite term makes the sum NaN, where plain addition would give infinity.
  EXPECT_TRUE(std::isnan(sumOf({1.0, std::numeric_limits<double>::infinity()})));
}

TEST(VectorSum, RefusesAnotherLength) {
  pellix::VectorSum sum;
  EXPECT_TRUE(sum.add(std::vector<double>{1, 2}));
  // The first vector fixes the length. A refused one must leave the sums untouched: 1 + 0.5 and 2
  // + 0.25.
  EXPECT_FALSE(sum.add(std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(sum.add(std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(sum.values(), (std::vector<double>{1.5, 2.25}));
}

}  // namespace
