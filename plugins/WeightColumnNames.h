#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellix {

// The LHEWeight table's column of the event's own weight XWGTUP.
inline constexpr char const* kOriginalWeightColumn = "originalXWGTUP";

// The column name of each weight of a weights table: the weight's own name
// when it is an identifier not taken by an earlier weight or by `reserved`
// (the table's other columns), else its position ("0", "1", ...: the branch
// is then TABLE_0).
std::vector<std::string> weightColumnNames(std::vector<std::string_view> const& names,
                                           std::set<std::string, std::less<>> reserved = {});

}  // namespace pellix
