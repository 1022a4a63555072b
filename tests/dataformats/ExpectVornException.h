#pragma once
// Checks that a call throws vorn::Exception with exactly this category and
// message (message checked only when given); messageOf gives what it threw.
#include "base/interface/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace pellix::test {

template <typename Call>
::testing::AssertionResult throwsVorn(Call&& call, std::string const& category,
                                      std::optional<std::string> const& message = std::nullopt) {
  try {
    call();
  } catch (vorn::Exception const& e) {
    if (e.category() != category)
      return ::testing::AssertionFailure()
             << "category '" << e.category() << "', expected '" << category << "' (message: " << e.message() << ")";
    if (message && e.message() != *message)
      return ::testing::AssertionFailure() << "message '" << e.message() << "', expected '" << *message << "'";
    return ::testing::AssertionSuccess();
  } catch (std::exception const& e) {
    return ::testing::AssertionFailure() << "threw another exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "did not throw";
}

// "Category: message" of the vorn::Exception the call throws (edm::Exception
// included), or "no exception".
inline std::string messageOf(std::function<void()> const& call) {
  try {
    call();
  } catch (vorn::Exception const& e) {
    return e.category() + ": " + e.message();
  }
  return "no exception";
}

}  // namespace pellix::test
