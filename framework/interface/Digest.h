#pragma once
// MD5 digest (RFC 1321). Feed bytes with append(), then read digest().
//   vorn::Digest d("text"); d.digest().toString()  -> 32 lowercase hex digits

#include <array>
#include <cstdint>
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

  void append(std::string_view data);
  void append(void const* data, std::size_t size);
  // Result over everything appended so far; the digest can keep growing.
  MD5Result digest() const;

private:
  void processBlock(std::uint8_t const* block);

  std::array<std::uint32_t, 4> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::uint64_t length_ = 0;  // bytes appended
};

}  // namespace vorn
