#pragma once
#include <vector>

#include "physics/interface/PATObject.h"
#include "physics/interface/RecoCandidate.h"

namespace reco {

// An electron: its supercluster, the supercluster that supercluster was
// rebuilt from by energy corrections (the parent), and whether it is in the
// calorimeter barrel.
class GsfElectron : public RecoCandidate {
public:
  using RecoCandidate::RecoCandidate;

  void setSuperClusters(SuperClusterRef const& superCluster, SuperClusterRef const& parent) {
    superCluster_ = superCluster;
    parentSuperCluster_ = parent;
  }
  void setIsEB(bool isEB) { isEB_ = isEB; }

  SuperClusterRef superCluster() const override { return superCluster_; }
  virtual SuperClusterRef parentSuperCluster() const { return parentSuperCluster_; }
  bool isEB() const { return isEB_; }

private:
  SuperClusterRef superCluster_;
  SuperClusterRef parentSuperCluster_;
  bool isEB_ = false;
};

}  // namespace reco

namespace pat {

class Electron : public PATObject<reco::GsfElectron> {
public:
  using PATObject<reco::GsfElectron>::PATObject;
};

using ElectronCollection = std::vector<Electron>;

}  // namespace pat
