/*
 * Formats a double as its shortest round-trip text, so 0.5 gives "0.5".
 */
#include "NumberFormat.h"

#include <array>
#include <charconv>

namespace pellix::ls {

std::string formatNumber(double value) {
  // The longest such text, like -2.2250738585072014e-308, takes 24 characters, so the conversion
  // cannot run out of room.
  std::array<char, 32> text{};
  auto const result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

}  // namespace pellix::ls
