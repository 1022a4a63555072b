// The number parser of the LHE and HepMC readers: one optional sign, the
// whole field, finite floating-point values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "physics/src/NumberText.h"

namespace {

using pellix::parseNumber;

// The double-sign cases guard against skipping a '+' and passing the rest to std::from_chars,
// which would read "+-2" as -2. Blanks and trailing characters are refused, not trimmed.
TEST(NumberText, ReadsOneSignAndTheWholeField) {
  struct Case {
    char const* text;
    std::optional<double> value;
  };
  Case const cases[] = {
      {"2", 2},
      {"+2", 2},
      {"-2", -2},
      {"-.93544317E+03", -935.44317},
      {"+4.3E+01", 43},
      {"1e-3", 1e-3},
      {"+-2", std::nullopt},
      {"+-4.3E+01", std::nullopt},
      {"-+2", std::nullopt},
      {"++2", std::nullopt},
      {"--2", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2x", std::nullopt},
      {"nan", std::nullopt},
      {"-nan", std::nullopt},
      {"inf", std::nullopt},
      {"+inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e999", std::nullopt},
  };
  // The quotes make blanks and the empty string visible in a failure message.
  for (auto const& c : cases) EXPECT_EQ(parseNumber<double>(c.text), c.value) << "'" << c.text << "'";
}

TEST(NumberText, IntegersRefuseFractionsAndOverflow) {
  EXPECT_EQ(parseNumber<int>("+7"), 7);
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would give a wider type.
  EXPECT_EQ(parseNumber<int>("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(parseNumber<int>("2147483648"), std::nullopt);
  // Stopping at the point would return 2; the unread ".5" makes the whole field invalid.
  EXPECT_EQ(parseNumber<int>("2.5"), std::nullopt);
  EXPECT_EQ(parseNumber<int>("+-2"), std::nullopt);
  EXPECT_EQ(parseNumber<long long>("-9000000000"), -9000000000LL);
}

}  // namespace
