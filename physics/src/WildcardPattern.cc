#include "physics/interface/WildcardPattern.h"

namespace pellix {

WildcardPattern::WildcardPattern(std::string_view pattern) {
  leadingStar_ = pattern.starts_with('*');
  trailingStar_ = pattern.ends_with('*');
  std::size_t start = 0;
  for (;;) {
    std::size_t const star = pattern.find('*', start);
    std::string_view piece =
        pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
    if (!piece.empty()) pieces_.emplace_back(piece);
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  // A pattern without stars is a single piece that must match whole.
}

bool WildcardPattern::matches(std::string_view text) const {
  if (pieces_.empty()) return leadingStar_ || text.empty();
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    std::string_view const piece = pieces_[i];
    bool const first = i == 0, last = i + 1 == pieces_.size();
    if (first && !leadingStar_) {
      if (!text.starts_with(piece)) return false;
      pos = piece.size();
      if (last && !trailingStar_) return text.size() == piece.size();
      continue;
    }
    if (last && !trailingStar_) {
      // The final piece sits at the very end; it must not overlap what matched before.
      return text.size() >= pos + piece.size() && text.ends_with(piece);
    }
    std::size_t const found = text.find(piece, pos);
    if (found == std::string_view::npos) return false;
    pos = found + piece.size();
  }
  return true;
}

}  // namespace pellix
