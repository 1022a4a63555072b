#pragma once
// Tokens a module gets when it declares what it reads (consumes,
// esConsumes) and what it writes (produces). They index the module's own
// declarations, so a lookup by token is an array access.

#include <limits>
#include <string>

namespace edm {

// An index into one list of a module's declarations; the tag keeps tokens
// of different lists from converting into each other.
template <class Tag>
class DeclarationToken {
public:
  DeclarationToken() = default;
  explicit DeclarationToken(unsigned int index) : index_(index) {}
  unsigned int index() const noexcept { return index_; }
  bool isUninitialized() const noexcept { return index_ == invalid; }

private:
  static constexpr unsigned int invalid = std::numeric_limits<unsigned int>::max();
  unsigned int index_ = invalid;
};

using EDGetToken = DeclarationToken<struct ConsumesTag>;
using EDPutToken = DeclarationToken<struct ProducesTag>;

template <class T>
class EDGetTokenT : public EDGetToken {
public:
  EDGetTokenT() = default;
  explicit EDGetTokenT(unsigned int index) : EDGetToken(index) {}
};

template <class T>
class EDPutTokenT : public EDPutToken {
public:
  EDPutTokenT() = default;
  explicit EDPutTokenT(unsigned int index) : EDPutToken(index) {}
};

// Conditions data T from record R, under an optional label.
template <class T, class R>
class ESGetToken {
public:
  ESGetToken() = default;
  explicit ESGetToken(std::string label) : label_(std::move(label)), initialized_(true) {}
  std::string const& label() const noexcept { return label_; }
  bool isInitialized() const noexcept { return initialized_; }

private:
  std::string label_;
  bool initialized_ = false;
};

}  // namespace edm
