#pragma once
// The message of the edm::Exception(Configuration) a call throws; any other
// outcome fails the calling test.
#include "framework/interface/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pellix::test {

inline std::string configurationError(std::function<void()> const& call) {
  try {
    call();
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::Configuration) << e.what();
    return e.message();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

}  // namespace pellix::test
