#pragma once
// The exception type of every layer above the file layer: a category word,
// the streamed message and the context added on the way up.
//
//   throw vorn::Exception("LogicError") << "bad index " << i;
//
// message() is exactly the streamed text; what() is a readable summary with
// the category, the message and any context the host added on the way up.

#include <concepts>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorn {

class Exception : public std::exception {
public:
  explicit Exception(std::string category);
  Exception(std::string category, std::string_view message);

  std::string const& category() const noexcept { return category_; }
  std::string const& message() const noexcept { return message_; }
  // Where the error was met, innermost first ("constructing module 'vtx'").
  std::vector<std::string> const& context() const noexcept { return context_; }
  void addContext(std::string text);

  char const* what() const noexcept override { return what_.c_str(); }

  void append(std::string_view text);
  template <class T>
  void append(T const& value) {
    std::ostringstream out;
    out << value;
    append(std::string_view(out.str()));
  }

private:
  void refreshWhat();

  std::string category_;
  std::string message_;
  std::vector<std::string> context_;
  std::string what_;
};

// Streaming keeps the exception's own type, so that
// `throw edm::Exception(code) << ...` throws an edm::Exception.
template <class E, class T>
requires std::derived_from<std::remove_cvref_t<E>, Exception> E && operator<<(E&& e, T const& value) {
  e.append(value);
  return std::forward<E>(e);
}

}  // namespace vorn
