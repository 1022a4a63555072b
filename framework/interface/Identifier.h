#pragma once
#include <string_view>

namespace edm {

// Letters, digits and underscores, not starting with a digit: a word that
// may become (part of) a branch name.
inline bool isIdentifier(std::string_view s) {
  auto const letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s.front())) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace edm
