#pragma once
// Numbers as pellix-ls prints them: the shortest text that reads back as the
// same double, so listed values can be compared exactly.

#include <string>

namespace pellix::ls {

std::string formatNumber(double value);

}  // namespace pellix::ls
