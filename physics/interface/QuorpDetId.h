#pragma once
#include <cstdint>

// Detector id of a forward-spectrometer unit (RP). Raw layout, high bits
// first: detector (4 bits, 7 here) | sub-detector (3 bits: 3 strip, 4 pixel,
// 5 diamond, 6 fast timing) | arm (1) | station (2) | rp (3) | 19 free bits.
class QuorpDetId {
public:
  enum SubDetector : std::uint32_t { Strip = 3, Pixel = 4, Diamond = 5, Timing = 6 };

  static constexpr std::uint32_t detectorCode = 7;
  static constexpr unsigned startSubDetBit = 25, maskSubDet = 0x7;
  static constexpr unsigned startArmBit = 24, maskArm = 0x1;
  static constexpr unsigned startStationBit = 22, maskStation = 0x3;
  static constexpr unsigned startRPBit = 19, maskRP = 0x7;

  explicit constexpr QuorpDetId(std::uint32_t raw) : raw_(raw) {}
  constexpr QuorpDetId(SubDetector subDet, std::uint32_t arm, std::uint32_t station, std::uint32_t rp)
      : raw_(detectorCode << 28 | (subDet & maskSubDet) << startSubDetBit | (arm & maskArm) << startArmBit |
             (station & maskStation) << startStationBit | (rp & maskRP) << startRPBit) {}

  constexpr std::uint32_t rawId() const { return raw_; }
  constexpr std::uint32_t subdetId() const { return (raw_ >> startSubDetBit) & maskSubDet; }
  constexpr std::uint32_t arm() const { return (raw_ >> startArmBit) & maskArm; }
  constexpr std::uint32_t station() const { return (raw_ >> startStationBit) & maskStation; }
  constexpr std::uint32_t rp() const { return (raw_ >> startRPBit) & maskRP; }

private:
  std::uint32_t raw_;
};
