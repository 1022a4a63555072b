/*
 * Lists a jet's daughters that are GenParticle objects, in daughter order, as non-owning pointers,
 * and skips the rest.
 */
#include "physics/interface/Jet.h"

namespace reco {

std::vector<GenParticle const*> GenJet::getGenConstituents() const {
  std::vector<GenParticle const*> result;
  result.reserve(numberOfDaughters());
  for (auto const& d : daughterPtrVector())
    if (auto gen = dynamic_cast<GenParticle const*>(d.get())) result.push_back(gen);
  return result;
}

}  // namespace reco
