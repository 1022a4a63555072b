/*
 * Builds the one-line text for a key, escaping names and titles so that they cannot break the
 * line. keyLine() takes the title from titleOf(), which may have to read the object itself.
 */
#include "KeyLine.h"

#include "rootio/interface/TKey.h"
#include "rootio/interface/TObjString.h"

#include <memory>

namespace pellix::ls {

namespace {
std::string escaped(std::string const& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      // Backslashes are doubled so that a real line break and a backslash followed by n stay
      // distinguishable.
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// The string of a TObjString key; its key title when it cannot be read
// (the listing reports that on its own).
std::string titleOf(TKey const& key) {
  // The object is read only for an undamaged TObjString without a title; other keys cost no read.
  if (*key.GetTitle() || std::string(key.GetClassName()) != "TObjString" || !key.GetDamage().empty())
    return key.GetTitle();
  try {
    std::unique_ptr<TObject> obj(key.ReadObj());
    if (auto const* s = dynamic_cast<TObjString const*>(obj.get())) return s->GetString();
  } catch (std::exception const&) {}
  // Reached when the read failed or gave another class; the title is empty here.
  return key.GetTitle();
}
}  // namespace

std::string quoted(std::string const& text) { return '"' + escaped(text) + '"'; }

std::string keyLine(TKey const& key) {
  std::string line = escaped(key.GetName()) + ';' + std::to_string(key.GetCycle()) + "  " +
                     escaped(key.GetClassName()) + "  " + quoted(titleOf(key));
  if (!key.GetDamage().empty()) line += "  (damaged: " + key.GetDamage() + ")";
  return line;
}

}  // namespace pellix::ls
