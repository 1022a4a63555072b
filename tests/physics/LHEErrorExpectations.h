#pragma once
// What a damaged LHE file's error must say: a file-read error whose message
// starts "LHE file PATH, line N: " and names the problem.

#include <gtest/gtest.h>

#include <string>

#include "framework/interface/Exception.h"

namespace pellix::test {

inline void expectLHEDamageAt(edm::Exception const& e, std::string const& path, int line, std::string const& problem,
                              std::string const& what) {
  EXPECT_EQ(e.categoryCode(), edm::errors::FileReadError) << what;
  std::string const expected = "LHE file " + path + ", line " + std::to_string(line) + ": ";
  EXPECT_EQ(e.message().substr(0, expected.size()), expected) << what << ": " << e.message();
  EXPECT_NE(e.message().find(problem), std::string::npos) << what << ": " << e.message();
}

}  // namespace pellix::test
