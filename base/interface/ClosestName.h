#pragma once
// The name a user most likely meant: for "did you mean ...?" in errors about
// a misspelt parameter, module or label.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The candidate closest to `name` by edit distance (case differences count
// half), when it is close enough to be a slip of the keyboard: at most one
// edit in three characters, and at most 3. The first such candidate on a tie.
std::optional<std::string> closestName(std::string_view name, std::vector<std::string> const& candidates);

}  // namespace vorn
