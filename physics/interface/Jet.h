#pragma once
#include <vector>

#include "physics/interface/CompositePtrCandidate.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/PATObject.h"

namespace reco {

// A jet: its daughters are its constituents.
class Jet : public CompositePtrCandidate {
public:
  using CompositePtrCandidate::CompositePtrCandidate;
};

// A generator-level jet, built from generator particles.
class GenJet : public Jet {
public:
  using Jet::Jet;
  // The constituents that are generator particles, in daughter order.
  std::vector<GenParticle const*> getGenConstituents() const;
};

using GenJetCollection = std::vector<GenJet>;

}  // namespace reco

namespace pat {

class Jet : public PATObject<reco::Jet> {
public:
  using PATObject<reco::Jet>::PATObject;
};

using JetCollection = std::vector<Jet>;

}  // namespace pat
