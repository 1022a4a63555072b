#pragma once
#include "physics/interface/CaloCluster.h"
#include "physics/interface/Candidate.h"

namespace reco {

// A reconstructed candidate that may own a calorimeter supercluster.
class RecoCandidate : public Candidate {
public:
  using Candidate::Candidate;
  // Null for candidates without one.
  virtual SuperClusterRef superCluster() const { return SuperClusterRef(); }
};

}  // namespace reco
