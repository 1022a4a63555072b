/*
 * Sends each finished log message to one process-wide sink, or to std::cerr when none is set. A
 * MessageStream sends its collected text from its destructor. ScopedMessageCapture swaps in a sink
 * that stores messages and restores the previous one at its end, so nested captures must end in
 * reverse order.
 */
#include "framework/interface/MessageLogger.h"

#include <iostream>

namespace edm {

namespace {

struct SinkHolder {
  std::mutex mutex;
  MessageSink sink;
};

// The local static is built on first use, so logging also works during static initialization.
SinkHolder& holder() {
  static SinkHolder h;
  return h;
}

char severityLetter(Severity s) {
  switch (s) {
    case Severity::Info: return 'i';
    case Severity::Warning: return 'w';
    case Severity::Error: return 'e';
  }
  return '?';
}

}  // namespace

std::string formatMessage(LogMessage const& message) {
  std::string line = "%MSG-";
  line += severityLetter(message.severity);
  line += ' ';
  line += message.category;
  line += ": ";
  line += message.text;
  return line;
}

MessageSink setMessageSink(MessageSink sink) {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  std::swap(h.sink, sink);
  return sink;
}

void sendMessage(LogMessage const& message) {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  if (h.sink) {
    // The sink runs under the lock: calls are serialized, and a sink must not log or replace the
    // sink itself.
    h.sink(message);
  } else {
    std::cerr << formatMessage(message) << '\n';
  }
}

MessageStream::MessageStream(Severity severity, std::string_view category) : severity_(severity), category_(category) {}

MessageStream::~MessageStream() {
  try {
    sendMessage(LogMessage{severity_, std::move(category_), text_.str()});
  } catch (...) {
    // A failing sink must not turn a log line into a terminate().
  }
}

ScopedMessageCapture::ScopedMessageCapture() {
  previous_ = setMessageSink([this](LogMessage const& m) {
    std::lock_guard lock(mutex_);
    messages_.push_back(m);
  });
}

ScopedMessageCapture::~ScopedMessageCapture() { setMessageSink(std::move(previous_)); }

std::vector<LogMessage> ScopedMessageCapture::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

}  // namespace edm
