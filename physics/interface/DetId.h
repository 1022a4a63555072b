#pragma once
#include <cstdint>

// Raw 32-bit id of a detector cell (a calorimeter crystal, ...).
class DetId {
public:
  constexpr DetId() = default;
  explicit constexpr DetId(std::uint32_t raw) : raw_(raw) {}
  constexpr std::uint32_t rawId() const { return raw_; }
  constexpr bool operator==(DetId const&) const = default;
  constexpr auto operator<=>(DetId const&) const = default;

private:
  std::uint32_t raw_ = 0;
};
