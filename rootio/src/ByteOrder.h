#pragma once
// Copies arrays of basic values between native memory and the big-endian
// order of baskets, choosing the swap by value size.

#include "rootio/interface/TBuffer.h"

#include <cstddef>
#include <cstdint>

namespace rootio {

// `count` values of `size` bytes (1, 2, 4 or 8) from src to dst, reversing
// the byte order of each value on little-endian machines.
inline void copyByteSwapped(void* dst, void const* src, std::size_t count, int size) {
  if (count == 0) return;
  auto* d = static_cast<char*>(dst);
  auto const* s = static_cast<char const*>(src);
  switch (size) {
    case 1: detail::copySwapped<std::uint8_t>(d, s, count); break;
    case 2: detail::copySwapped<std::uint16_t>(d, s, count); break;
    case 4: detail::copySwapped<std::uint32_t>(d, s, count); break;
    default: detail::copySwapped<std::uint64_t>(d, s, count); break;
  }
}

}  // namespace rootio
