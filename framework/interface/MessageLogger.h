#pragma once
// Message logger: `edm::LogWarning("Category") << "text " << value;`
// The message goes out when the temporary dies, as one line on standard
// error ("%MSG-w Category: text"), unless a sink is installed.
//
// Tests capture messages with edm::ScopedMessageCapture.

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace edm {

enum class Severity { Info, Warning, Error };

struct LogMessage {
  Severity severity;
  std::string category;
  std::string text;
};

using MessageSink = std::function<void(LogMessage const&)>;

// Installs a sink for every later message; returns the previous one. An
// empty sink restores writing to standard error. Thread-safe.
MessageSink setMessageSink(MessageSink sink);

// Formats and sends one message to the current sink (serialised).
void sendMessage(LogMessage const& message);

std::string formatMessage(LogMessage const& message);

class MessageStream {
public:
  MessageStream(Severity severity, std::string_view category);
  ~MessageStream();
  MessageStream(MessageStream const&) = delete;
  MessageStream& operator=(MessageStream const&) = delete;

  template <class T>
  MessageStream& operator<<(T const& value) {
    text_ << value;
    return *this;
  }

private:
  Severity severity_;
  std::string category_;
  std::ostringstream text_;
};

class LogInfo : public MessageStream {
public:
  explicit LogInfo(std::string_view category) : MessageStream(Severity::Info, category) {}
};
class LogWarning : public MessageStream {
public:
  explicit LogWarning(std::string_view category) : MessageStream(Severity::Warning, category) {}
};
class LogError : public MessageStream {
public:
  explicit LogError(std::string_view category) : MessageStream(Severity::Error, category) {}
};

// Collects every message sent while it lives (and nothing reaches stderr).
class ScopedMessageCapture {
public:
  ScopedMessageCapture();
  ~ScopedMessageCapture();
  ScopedMessageCapture(ScopedMessageCapture const&) = delete;
  ScopedMessageCapture& operator=(ScopedMessageCapture const&) = delete;

  std::vector<LogMessage> messages() const;

private:
  mutable std::mutex mutex_;
  std::vector<LogMessage> messages_;
  MessageSink previous_;
};

}  // namespace edm
