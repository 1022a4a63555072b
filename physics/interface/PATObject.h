#pragma once
#include <map>
#include <string>

#include "physics/interface/CompositePtrCandidate.h"

namespace pat {

// Analysis-level wrapper of a reconstructed object: adds named lists of
// overlapping objects (such as the "muons" and "electrons" a jet overlaps).
template <class ObjectType>
class PATObject : public ObjectType {
public:
  using ObjectType::ObjectType;

  // The list under this label; empty when there is none.
  reco::CandidatePtrVector const& overlaps(std::string const& label) const {
    static reco::CandidatePtrVector const none;
    auto it = overlaps_.find(label);
    return it == overlaps_.end() ? none : it->second;
  }
  void setOverlaps(std::string const& label, reco::CandidatePtrVector const& overlaps) { overlaps_[label] = overlaps; }

private:
  std::map<std::string, reco::CandidatePtrVector> overlaps_;
};

}  // namespace pat
