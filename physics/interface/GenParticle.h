#pragma once
#include <vector>

#include "physics/interface/Candidate.h"

namespace reco {

// A generator-level particle (status 1 stable, 2 decayed, ...).
class GenParticle : public Candidate {
public:
  using Candidate::Candidate;
};

using GenParticleCollection = std::vector<GenParticle>;

}  // namespace reco
