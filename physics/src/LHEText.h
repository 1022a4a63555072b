#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pieces of Les Houches event file text: lines, fields and XML-like tags.
namespace lhef {

std::string_view trim(std::string_view s);

// `text` in single quotes for a message, cut after `shown` characters
// ("'abc...'"): a damaged file may hold megabytes on one line.
std::string quoted(std::string_view text, std::size_t shown = 60);

// `line` opens (or closes) tag `tag`: "<event" matches "<event>" and
// "<event npLO=...>", not "<eventgroup>".
bool startsWithTag(std::string_view line, std::string_view tag);

// The '>' that closes the tag whose '<' is at `open`, or npos: a '>' inside
// a quoted attribute value belongs to the value.
std::size_t tagEnd(std::string_view text, std::size_t open);

// Whitespace-separated fields of a line.
std::vector<std::string_view> fields(std::string_view line);

// The attributes name="value" (or 'value') of a tag's text, values trimmed,
// in order; nothing when an attribute is not closed.
std::optional<std::vector<std::pair<std::string, std::string>>> attributes(std::string_view tag);

// The value of attribute `name` in a tag's text.
std::optional<std::string> attribute(std::string_view tag, std::string_view name);

// A problem found in a block of text, at a line of the file; the reader
// turns it into its error for that file.
struct LineProblem {
  std::uint64_t line;
  std::string problem;
};

// Lines of the file from `firstLine` on, joined (with their ends).
struct TextBlock {
  std::uint64_t firstLine = 0;
  std::string text;

  // The file line of the character at `offset`.
  std::uint64_t lineAt(std::size_t offset) const;
};

}  // namespace lhef
