#pragma once
// Exceptions of the framework and of the modules it runs.
//
//   throw vorn::Exception("LogicError") << "bad index " << i;
//   throw edm::Exception(edm::errors::Configuration) << "failed to parse \"" << expr << "\"";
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
  requires std::derived_from<std::remove_cvref_t<E>, Exception>
E&& operator<<(E&& e, T const& value) {
  e.append(value);
  return std::forward<E>(e);
}

}  // namespace vorn

namespace edm {

namespace errors {
enum ErrorCodes {
  OtherError = 8001,
  StdException = 8002,
  Unknown = 8003,
  BadAlloc = 8004,
  BadExceptionType = 8005,
  ProductNotFound = 8006,
  DictionaryNotFound = 8007,
  InsertFailure = 8008,
  Configuration = 8009,
  LogicError = 8010,
  UnimplementedFeature = 8011,
  InvalidReference = 8012,
  NullPointerError = 8013,
  NoProductSpecified = 8014,
  EventTimedOut = 8015,
  EventCorruption = 8016,
  ScheduleExecutionFailure = 8017,
  EventProcessorFailure = 8018,
  FileInPathError = 8019,
  FileOpenError = 8020,
  FileReadError = 8021,
  FatalRootError = 8022,
  MismatchedInputFiles = 8023,
  ProductDoesNotSupportViews = 8024,
  ProductDoesNotSupportPtr = 8025,
  NotFound = 8026,
};
}  // namespace errors

// Host exception: a numeric code whose name is the category word.
class Exception : public vorn::Exception {
public:
  explicit Exception(errors::ErrorCodes code);
  Exception(errors::ErrorCodes code, std::string_view message);

  errors::ErrorCodes categoryCode() const noexcept { return code_; }
  int returnCode() const noexcept { return static_cast<int>(code_); }

  // "Configuration" for 8009, "InvalidReference" for 8012, ...
  static std::string codeToString(errors::ErrorCodes code);

private:
  errors::ErrorCodes code_;
};

}  // namespace edm
