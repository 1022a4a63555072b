/*
 * Picks a suggestion by computing an edit distance from the name to each candidate and keeping the
 * smallest one within a limit that grows with the name's length.
 */
#include "base/interface/ClosestName.h"

#include <algorithm>
#include <cctype>

namespace vorn {
namespace {

// Edit distance in half steps, swapping two neighbours counting as one edit:
// a case-only difference costs 1, any other edit 2.
std::size_t halfEdits(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  // d[i][j] is the cost of turning the first i characters of a into the first j of b.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = 2 * i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = 2 * j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      char const x = a[i - 1], y = b[j - 1];
      std::size_t const change = x == y ? 0 : lower(x) == lower(y) ? 1 : 2;
      d[i][j] = std::min({d[i - 1][j] + 2, d[i][j - 1] + 2, d[i - 1][j - 1] + change});
      // Swapped neighbours: "jte" to "jet" costs 2 here, where two separate changes would cost 4.
      if (i > 1 && j > 1 && x == b[j - 2] && a[i - 2] == y) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 2);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closestName(std::string_view name, std::vector<std::string> const& candidates) {
  // In half steps, like the distance: 7 characters allow 7 / 3 = 2 edits, so 4.
  std::size_t const allowed = 2 * std::min<std::size_t>(3, std::max<std::size_t>(1, name.size() / 3));
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  for (std::string const& c : candidates) {
    if (c == name) continue;
    std::size_t const d = halfEdits(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

}  // namespace vorn
