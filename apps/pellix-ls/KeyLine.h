#pragma once
// The line pellix-ls prints for a key: `name;cycle  class  "title"`. A
// TObjString's key has no title of its own: its string stands in. Line
// breaks, tabs, quotes and backslashes in names and titles are escaped, so
// that every key takes one line.

#include <string>

class TKey;

namespace pellix::ls {

std::string keyLine(TKey const& key);
// `text` in double quotes, escaped as above.
std::string quoted(std::string const& text);

}  // namespace pellix::ls
