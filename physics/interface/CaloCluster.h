#pragma once
#include <vector>

#include "framework/interface/Ptr.h"
#include "framework/interface/Ref.h"
#include "physics/interface/DetId.h"

namespace reco {

// A calorimeter energy cluster (GeV) with the crystal that seeds it.
class CaloCluster {
public:
  CaloCluster() = default;
  CaloCluster(double energy, DetId seed) : energy_(energy), seed_(seed) {}
  double energy() const { return energy_; }
  DetId seed() const { return seed_; }

private:
  double energy_ = 0;
  DetId seed_;
};

using CaloClusterCollection = std::vector<CaloCluster>;
using CaloClusterPtr = edm::Ptr<CaloCluster>;

// Clusters joined into one electron or photon shower; the seed cluster is
// the most energetic.
class SuperCluster {
public:
  SuperCluster() = default;
  SuperCluster(double energy, CaloClusterPtr const& seed) : energy_(energy), seed_(seed) {}
  double energy() const { return energy_; }
  CaloClusterPtr const& seed() const { return seed_; }

private:
  double energy_ = 0;
  CaloClusterPtr seed_;
};

using SuperClusterCollection = std::vector<SuperCluster>;
using SuperClusterRef = edm::Ref<SuperClusterCollection>;

// The calorimeter part of a photon: its supercluster and, when corrections
// rebuilt it, the supercluster it came from (the parent).
class PhotonCore {
public:
  PhotonCore() = default;
  PhotonCore(SuperClusterRef const& superCluster, SuperClusterRef const& parentSuperCluster)
      : superCluster_(superCluster), parentSuperCluster_(parentSuperCluster) {}
  SuperClusterRef const& superCluster() const { return superCluster_; }
  SuperClusterRef const& parentSuperCluster() const { return parentSuperCluster_; }

private:
  SuperClusterRef superCluster_;
  SuperClusterRef parentSuperCluster_;
};

using PhotonCoreCollection = std::vector<PhotonCore>;
using PhotonCoreRef = edm::Ref<PhotonCoreCollection>;

}  // namespace reco
