#include "framework/interface/Exception.h"

namespace edm {

Exception::Exception(errors::ErrorCodes code) : vorn::Exception(codeToString(code)), code_(code) {}

Exception::Exception(errors::ErrorCodes code, std::string_view message)
    : vorn::Exception(codeToString(code), message), code_(code) {}

std::string Exception::codeToString(errors::ErrorCodes code) {
  using namespace errors;
  switch (code) {
    case OtherError: return "OtherError";
    case StdException: return "StdException";
    case Unknown: return "Unknown";
    case BadAlloc: return "BadAlloc";
    case BadExceptionType: return "BadExceptionType";
    case ProductNotFound: return "ProductNotFound";
    case DictionaryNotFound: return "DictionaryNotFound";
    case InsertFailure: return "InsertFailure";
    case Configuration: return "Configuration";
    case LogicError: return "LogicError";
    case UnimplementedFeature: return "UnimplementedFeature";
    case InvalidReference: return "InvalidReference";
    case NullPointerError: return "NullPointerError";
    case NoProductSpecified: return "NoProductSpecified";
    case EventTimedOut: return "EventTimedOut";
    case EventCorruption: return "EventCorruption";
    case ScheduleExecutionFailure: return "ScheduleExecutionFailure";
    case EventProcessorFailure: return "EventProcessorFailure";
    case FileInPathError: return "FileInPathError";
    case FileOpenError: return "FileOpenError";
    case FileReadError: return "FileReadError";
    case FatalRootError: return "FatalRootError";
    case MismatchedInputFiles: return "MismatchedInputFiles";
    case ProductDoesNotSupportViews: return "ProductDoesNotSupportViews";
    case ProductDoesNotSupportPtr: return "ProductDoesNotSupportPtr";
    case NotFound: return "NotFound";
  }
  return "UnknownCode" + std::to_string(static_cast<int>(code));
}

}  // namespace edm
