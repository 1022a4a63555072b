#pragma once
#include <string>

namespace pellix {

// One string per run (a configuration or version text). Fragments of a run are
// compared, never merged.
class UniqueString {
public:
  UniqueString() = default;
  explicit UniqueString(std::string value) : value_(std::move(value)) {}

  std::string const& value() const { return value_; }

  bool isProductEqual(UniqueString const& other) const { return value_ == other.value_; }
  // Equal fragments need no merging; the host compares them with isProductEqual.
  bool mergeProduct(UniqueString const&) { return true; }

private:
  std::string value_;
};

}  // namespace pellix
