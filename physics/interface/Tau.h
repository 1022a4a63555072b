#pragma once
#include <vector>

#include "physics/interface/PATObject.h"

namespace pat {

// A hadronically decaying tau; its daughters are its decay products.
class Tau : public PATObject<reco::CompositePtrCandidate> {
public:
  using PATObject<reco::CompositePtrCandidate>::PATObject;
};

using TauCollection = std::vector<Tau>;

}  // namespace pat
