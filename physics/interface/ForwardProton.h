#pragma once
#include <cstdint>
#include <vector>

#include "framework/interface/Ref.h"
#include "physics/interface/LorentzVector.h"

// A track segment measured in one unit (RP) of the forward proton
// spectrometer: the unit's raw detector id (see QuorpDetId), position (mm)
// and time with its uncertainty (ns).
class QuorpLocalTrackLite {
public:
  QuorpLocalTrackLite() = default;
  QuorpLocalTrackLite(std::uint32_t rpId, float x, float y, float time, float timeUnc)
      : rpId_(rpId), x_(x), y_(y), time_(time), timeUnc_(timeUnc) {}

  std::uint32_t rpId() const { return rpId_; }
  float x() const { return x_; }
  float y() const { return y_; }
  float time() const { return time_; }
  float timeUnc() const { return timeUnc_; }

private:
  std::uint32_t rpId_ = 0;
  float x_ = 0, y_ = 0, time_ = 0, timeUnc_ = 0;
};

using QuorpLocalTrackLiteCollection = std::vector<QuorpLocalTrackLite>;
using QuorpLocalTrackLiteRef = edm::Ref<QuorpLocalTrackLiteCollection>;

namespace reco {

// A proton reconstructed from local tracks of one unit ("single RP") or of
// several ("multi RP"). Negative pz means the proton went into arm 1.
class ForwardProton {
public:
  using Vector = math::Cartesian3D<float>;

  ForwardProton() = default;
  ForwardProton(Vector const& momentum, std::vector<QuorpLocalTrackLiteRef> tracks)
      : momentum_(momentum), tracks_(std::move(tracks)) {}

  Vector const& momentum() const { return momentum_; }
  float pz() const { return momentum_.z(); }
  std::vector<QuorpLocalTrackLiteRef> const& contributingLocalTracks() const { return tracks_; }

private:
  Vector momentum_;
  std::vector<QuorpLocalTrackLiteRef> tracks_;
};

using ForwardProtonCollection = std::vector<ForwardProton>;

}  // namespace reco
