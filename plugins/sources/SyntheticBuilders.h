#pragma once
// The builders of a synthetic event, one per kind of object, in the order
// the source runs them: each draws from the event's random stream, puts its
// products and leaves what later builders need in the SyntheticEvent.
#include "plugins/sources/SyntheticEvent.h"

namespace pellix::synthetic {

// Primary vertices (the hard one first) and their scores; sets pv.
void makeVertices(SyntheticEvent& e);
// Muons with their inner, outer and global tracks; sets muons, muonHandle.
void makeMuons(SyntheticEvent& e);
// Electrons and photons with their clusters, superclusters and rec hits;
// sets electrons, photons, electronHandle.
void makeEGamma(SyntheticEvent& e);
// Packed and lost candidates, the jets and taus made of them, secondary
// vertices and isolated tracks; sets jetAxes.
void makeCandidatesAndJets(SyntheticEvent& e);
// Trigger objects and L1 objects following the leptons, photons and jets,
// and the earlier process's path decisions.
void makeTrigger(SyntheticEvent& e);
// The LHE record of the hard scatter, generator particles and jets.
void makeGenerator(SyntheticEvent& e);
// Pileup of the crossing and its neighbours.
void makePileup(SyntheticEvent& e);
// Forward local tracks and the protons built from them.
void makeProtons(SyntheticEvent& e);

}  // namespace pellix::synthetic
