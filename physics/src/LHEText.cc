/*
 * Cuts tags, attributes and fields out of text for the block and event readers. trim() and
 * fields() return views into their argument, while attributes(), attribute() and quoted() return
 * copies. Absence shows as an empty result, npos or nullopt, and the callers decide whether it is
 * damage.
 */
#include "physics/src/LHEText.h"

#include <algorithm>

namespace lhef {

namespace {
constexpr std::string_view kBlanks = " \t\r\n";
bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }
}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t const b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  std::size_t const e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

std::string quoted(std::string_view text, std::size_t shown) {
  return "'" + std::string(text.substr(0, shown)) + (text.size() > shown ? "...'" : "'");
}

// The name must end after `tag`: "<event" matches "<event>" and "<event npLO='1'>" but not
// "<eventgroup>".
bool startsWithTag(std::string_view line, std::string_view tag) {
  if (!line.starts_with(tag)) return false;
  if (line.size() == tag.size()) return true;
  char const c = line[tag.size()];
  return c == '>' || c == '/' || isBlank(c);
}

// The '>' that closes the tag opened at `open`: one inside a quoted
// attribute value belongs to the value.
std::size_t tagEnd(std::string_view all, std::size_t open) {
  // The open quote character, or 0 outside quotes; the other kind of quote inside a value does not
  // end it.
  char quote = 0;
  for (std::size_t i = open + 1; i < all.size(); ++i) {
    char const c = all[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    pos = line.find_first_not_of(kBlanks, pos);
    if (pos == std::string_view::npos) return out;
    std::size_t const end = line.find_first_of(kBlanks, pos);
    out.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return out;
    pos = end;
  }
}

std::optional<std::vector<std::pair<std::string, std::string>>> attributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  // Past the tag's name.
  std::size_t pos = tag.find_first_of(kBlanks);
  while (pos != std::string_view::npos) {
    std::size_t const eq = tag.find('=', pos);
    // Text without a further '=', such as the '/' of a self-closing tag, is ignored.
    if (eq == std::string_view::npos) break;
    std::string_view const name = trim(tag.substr(pos, eq - pos));
    std::size_t const open = tag.find_first_not_of(kBlanks, eq + 1);
    // An unquoted or unclosed value discards the pairs found before it too.
    if (open == std::string_view::npos || (tag[open] != '"' && tag[open] != '\'')) return std::nullopt;
    std::size_t const close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    out.emplace_back(std::string(name), std::string(trim(tag.substr(open + 1, close - open - 1))));
    pos = close + 1;
  }
  return out;
}

std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  auto const all = attributes(tag);
  // Malformed attributes and a missing name give the same result; of equal names the first holds.
  if (!all) return std::nullopt;
  for (auto const& [key, value] : *all)
    if (key == name) return value;
  return std::nullopt;
}

std::uint64_t TextBlock::lineAt(std::size_t offset) const {
  // Counts newlines before the offset: with firstLine 10, two of them give 12. An offset past the
  // text is cut to its size.
  auto const end = text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size()));
  return firstLine + static_cast<std::uint64_t>(std::count(text.begin(), end, '\n'));
}

}  // namespace lhef
