#pragma once

// Accelerator conditions of a luminosity block: crossing angle (microrad),
// beta star at the interaction point (m) and beam energy (GeV).
class LHCInfo {
public:
  LHCInfo() = default;
  LHCInfo(float crossingAngle, float betaStar, float energy)
      : crossingAngle_(crossingAngle), betaStar_(betaStar), energy_(energy) {}

  float crossingAngle() const { return crossingAngle_; }
  float betaStar() const { return betaStar_; }
  float energy() const { return energy_; }

private:
  float crossingAngle_ = 0;
  float betaStar_ = 0;
  float energy_ = 0;
};

#include "framework/interface/EventSetup.h"

// The conditions record carrying LHCInfo, valid per luminosity block.
class LHCInfoRcd : public edm::eventsetup::EventSetupRecordImplementation<LHCInfoRcd> {};
