#pragma once
#include <vector>

#include "framework/interface/Ref.h"
#include "physics/interface/Candidate.h"

namespace pat {

// A compact particle-flow candidate. Two collections hold them: the main one
// and the "lost" tracks kept apart from it.
class PackedCandidate : public reco::Candidate {
public:
  using reco::Candidate::Candidate;
};

using PackedCandidateCollection = std::vector<PackedCandidate>;
using PackedCandidateRef = edm::Ref<PackedCandidateCollection>;

// An isolated track, with a reference to the packed candidate it was built
// from (in the main or the lost-track collection; null when none).
class IsolatedTrack : public reco::Candidate {
public:
  using reco::Candidate::Candidate;
  void setPackedCandRef(PackedCandidateRef const& ref) { packedCand_ = ref; }
  PackedCandidateRef const& packedCandRef() const { return packedCand_; }

private:
  PackedCandidateRef packedCand_;
};

using IsolatedTrackCollection = std::vector<IsolatedTrack>;

}  // namespace pat
