#pragma once
// Exceptions of the framework and of the modules it runs.
//
//   throw vorn::Exception("LogicError") << "bad index " << i;
//   throw edm::Exception(edm::errors::Configuration) << "failed to parse \"" << expr << "\"";
//
// edm::Exception is a vorn::Exception whose category is a numeric code's name.

#include "base/interface/Exception.h"

#include <string>
#include <string_view>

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

// A text of the job that does not compile (a cut, an expression): a
// Configuration error whose message stays the module's own. It carries the
// text and what is wrong with it where, and the host adds the module and the
// parameter that hold the text, so that a runner can say all of it.
class BadTextException : public Exception {
public:
  BadTextException(std::string text, std::string problem)
      : Exception(errors::Configuration), text_(std::move(text)), problem_(std::move(problem)) {}
  std::string const& text() const noexcept { return text_; }
  // "unknown name 'ndoff' at character 12"
  std::string const& problem() const noexcept { return problem_; }
  // "module 'vertexTable', parameter 'goodPvCut'"; empty until the host knows it.
  std::string const& holder() const noexcept { return holder_; }
  void setHolder(std::string holder) { holder_ = std::move(holder); }

private:
  std::string text_;
  std::string problem_;
  std::string holder_;
};

}  // namespace edm
