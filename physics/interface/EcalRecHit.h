#pragma once
#include <cstdint>

#include "physics/interface/DetId.h"

// Reconstructed energy (GeV) of one calorimeter crystal with its flag word.
// Flag bits 16 and 17 say the readout switched to gain 6 and gain 1.
class EcalRecHit {
public:
  using key_type = DetId;
  enum Flags { kHasSwitchToGain6 = 16, kHasSwitchToGain1 = 17 };

  EcalRecHit() = default;
  EcalRecHit(DetId id, float energy, std::uint32_t flags = 0) : id_(id), energy_(energy), flags_(flags) {}

  DetId id() const { return id_; }
  DetId detid() const { return id_; }
  float energy() const { return energy_; }
  std::uint32_t flagsBits() const { return flags_; }
  bool checkFlag(int bit) const { return (flags_ >> bit) & 1u; }

private:
  DetId id_;
  float energy_ = 0;
  std::uint32_t flags_ = 0;
};
