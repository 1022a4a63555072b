#pragma once
// Names a product: module label, product instance label and process name.
// The text form is "label", "label:instance" or "label:instance:process";
// an empty process means "the newest process that has it".

#include <compare>
#include <ostream>
#include <string>
#include <string_view>

namespace edm {

class InputTag {
public:
  InputTag() = default;
  // Parses "label:instance:process"; more than two colons is a Configuration error.
  InputTag(std::string_view encoded);  // NOLINT: implicit from text, as jobs write tags
  InputTag(char const* encoded) : InputTag(std::string_view(encoded)) {}  // NOLINT
  InputTag(std::string label, std::string instance, std::string process = "");

  std::string const& label() const noexcept { return label_; }
  std::string const& instance() const noexcept { return instance_; }
  std::string const& process() const noexcept { return process_; }

  // Shortest text form that parses back to this tag.
  std::string encode() const;

  friend bool operator==(InputTag const&, InputTag const&) = default;
  friend auto operator<=>(InputTag const&, InputTag const&) = default;

private:
  std::string label_;
  std::string instance_;
  std::string process_;
};

std::ostream& operator<<(std::ostream& out, InputTag const& tag);

}  // namespace edm
