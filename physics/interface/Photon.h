#pragma once
#include <vector>

#include "physics/interface/PATObject.h"
#include "physics/interface/RecoCandidate.h"

namespace reco {

// A photon: its calorimeter content lives in its core record; whether it is
// in the calorimeter barrel.
class Photon : public RecoCandidate {
public:
  using RecoCandidate::RecoCandidate;

  void setPhotonCore(PhotonCoreRef const& core) { core_ = core; }
  void setIsEB(bool isEB) { isEB_ = isEB; }

  PhotonCoreRef const& photonCore() const { return core_; }
  SuperClusterRef superCluster() const override { return core_->superCluster(); }
  bool isEB() const { return isEB_; }

private:
  PhotonCoreRef core_;
  bool isEB_ = false;
};

}  // namespace reco

namespace pat {

class Photon : public PATObject<reco::Photon> {
public:
  using PATObject<reco::Photon>::PATObject;
};

using PhotonCollection = std::vector<Photon>;

}  // namespace pat
