/*
 * Keeps the text behind what() up to date: each change to the message or context rebuilds it at
 * once, because what() is noexcept and only hands out a pointer, which a later change can
 * invalidate.
 */
#include "base/interface/Exception.h"

namespace vorn {

Exception::Exception(std::string category) : category_(std::move(category)) { refreshWhat(); }

Exception::Exception(std::string category, std::string_view message)
    : category_(std::move(category)), message_(message) {
  refreshWhat();
}

void Exception::append(std::string_view text) {
  message_.append(text);
  refreshWhat();
}

void Exception::addContext(std::string text) {
  context_.push_back(std::move(text));
  refreshWhat();
}

void Exception::refreshWhat() {
  what_ = category_;
  what_ += ": ";
  what_ += message_;
  for (auto const& c : context_) {
    if (!what_.empty() && what_.back() != '\n') {
      what_ += '\n';
    }
    what_ += "  while ";
    what_ += c;
  }
}

}  // namespace vorn
