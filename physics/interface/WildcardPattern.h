#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pellix {

// Glob pattern where '*' stands for any run of characters (possibly none);
// every other character matches itself. Split once, matched without copies.
class WildcardPattern {
public:
  explicit WildcardPattern(std::string_view pattern);
  bool matches(std::string_view text) const;

private:
  std::vector<std::string> pieces_;  // the text between the stars
  bool leadingStar_ = false;
  bool trailingStar_ = false;
};

}  // namespace pellix
