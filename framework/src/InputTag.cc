#include "framework/interface/InputTag.h"

#include "framework/interface/Exception.h"

namespace edm {

InputTag::InputTag(std::string_view encoded) {
  std::string* fields[] = {&label_, &instance_, &process_};
  std::size_t field = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= encoded.size(); ++i) {
    if (i == encoded.size() || encoded[i] == ':') {
      if (field == 3) {
        throw Exception(errors::Configuration)
            << "InputTag \"" << encoded << "\" has more than three fields (label:instance:process)";
      }
      fields[field++]->assign(encoded.substr(start, i - start));
      start = i + 1;
    }
  }
}

InputTag::InputTag(std::string label, std::string instance, std::string process)
    : label_(std::move(label)), instance_(std::move(instance)), process_(std::move(process)) {}

std::string InputTag::encode() const {
  std::string out = label_;
  if (!instance_.empty() || !process_.empty()) {
    out += ':';
    out += instance_;
  }
  if (!process_.empty()) {
    out += ':';
    out += process_;
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, InputTag const& tag) { return out << tag.encode(); }

}  // namespace edm
