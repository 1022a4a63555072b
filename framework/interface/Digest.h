#pragma once
// MD5 digest (RFC 1321). Feed bytes with append(), then read digest().
//   vorn::Digest d("text"); d.digest().toString()  -> 32 lowercase hex digits

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorn {

struct MD5Result {
  std::array<std::uint8_t, 16> bytes{};
  std::string toString() const;  // lowercase hex
  friend bool operator==(MD5Result const&, MD5Result const&) = default;
  friend auto operator<=>(MD5Result const&, MD5Result const&) = default;
};

class Digest {
public:
  Digest();
  explicit Digest(std::string_view data);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void append(std::string_view data);
  void append(void const* data, std::size_t size);
  // Result over everything appended so far; the digest can keep growing.
  MD5Result digest() const;

private:
  // The system MD5 library's running state, kept out of this header.
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace vorn
