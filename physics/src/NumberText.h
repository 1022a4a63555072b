#pragma once
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

namespace pellix {

// The whole of `text` as a T, as the generators' text files write numbers:
// one optional sign, '+' or '-', then what std::from_chars reads. Nothing
// for a second sign ("+-2"), blanks, trailing text, a value T cannot hold,
// or a floating-point value that is not finite ("nan", "inf").
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  T value{};
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>)
    if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace pellix
