/*
 * Computes an MD5 digest piece by piece: append feeds bytes into a running state, and digest
 * returns the result for the bytes so far. The state sits behind a pointer to Context, which is
 * defined here.
 */
#include "framework/interface/Digest.h"

#include <md5.h>

namespace vorn {

struct Digest::Context {
  MD5_CTX state;
};

std::string MD5Result::toString() const {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (auto b : bytes) {
    // High half first: the byte 0x1f gives "1f".
    out += hex[b >> 4];
    out += hex[b & 0xf];
  }
  return out;
}

Digest::Digest() : context_(std::make_unique<Context>()) { MD5Init(&context_->state); }

Digest::Digest(std::string_view data) : Digest() { append(data); }

// Defaulted here, where Context is complete, as unique_ptr needs the full type to delete it. A
// moved-from Digest has no context and must be assigned to before further use.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::append(std::string_view data) { append(data.data(), data.size()); }

void Digest::append(void const* data, std::size_t size) {
  MD5Update(&context_->state, static_cast<std::uint8_t const*>(data), size);
}

MD5Result Digest::digest() const {
  // Finishing consumes the state: finish a copy so that appending can go on.
  MD5_CTX finished = context_->state;
  MD5Result result;
  MD5Final(result.bytes.data(), &finished);
  return result;
}

}  // namespace vorn
