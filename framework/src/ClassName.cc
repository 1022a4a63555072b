/*
 * Converts between C++ types and names: it demangles the compiler's type names, puts template
 * names together, and folds a full class name into one word. The folding is recursive:
 * friendlyClassName splits off the template arguments, folds each in turn and puts the outer name
 * behind them.
 */
#include "framework/interface/ClassName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace edm {

namespace detail {
std::string demangledName(std::type_info const& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the mangled name is returned.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}
}  // namespace detail

std::string templateClassName(std::string const& name, std::vector<std::string> const& arguments) {
  std::string result = name + "<";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) result += ',';
    result += arguments[i];
  }
  // Keeps two closing brackets apart: "a" with the argument "b<c>" gives "a<b<c> >".
  if (result.back() == '>') result += ' ';
  return result + ">";
}

namespace {

// Folds one name without template arguments into a word.
std::string foldPlainName(std::string name) {
  static std::pair<char const*, char const*> const builtins[] = {
      {"unsigned long long", "ULong64"}, {"long long", "Long64"},      {"unsigned long", "ulong"},
      {"unsigned int", "uint"},          {"unsigned short", "ushort"}, {"unsigned char", "uchar"},
  };
  for (auto const& [from, to] : builtins)
    if (name == from) return to;
  std::string out;
  for (char c : name)
    if (c != ':' && c != ' ') out += c;
  return out;
}

// Splits "a<b,c<d> >" into "a" and its top-level arguments.
void splitTemplate(std::string const& text, std::string& name, std::vector<std::string>& arguments) {
  auto const open = text.find('<');
  if (open == std::string::npos) {
    name = text;
    return;
  }
  name = text.substr(0, open);
  int depth = 0;
  std::string current;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    char const c = text[i];
    if (c == '<') ++depth;
    // The bracket that closes the outer list is met at depth 0 and ends the scan. In "a<b,c<d> >"
    // the first '>' lowers the depth from 1 to 0 and stays in the argument; the second one stops
    // the loop.
    if (c == '>' && depth-- == 0) break;
    if (c == ',' && depth == 0) {
      arguments.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  arguments.push_back(current);
}

std::string trim(std::string s) {
  auto const first = s.find_first_not_of(' ');
  auto const last = s.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

}  // namespace

std::string friendlyClassName(std::string const& className) {
  std::string name;
  std::vector<std::string> arguments;
  splitTemplate(trim(className), name, arguments);
  name = trim(name);
  if (name == "std::basic_string" || name == "std::string") return "String";
  // Just the element type counts, so an allocator argument is dropped: "std::vector<unsigned int>"
  // gives "uints". A vector without arguments makes at() throw.
  if (name == "std::vector") return friendlyClassName(arguments.at(0)) + "s";
  std::string result;
  // The arguments come before the outer name: "a::B<int>" gives "intaB".
  for (auto const& argument : arguments) result += friendlyClassName(argument);
  return result + foldPlainName(name);
}

}  // namespace edm
