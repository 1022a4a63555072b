#pragma once
#include <vector>

#include "framework/interface/Ptr.h"
#include "framework/interface/PtrVector.h"
#include "physics/interface/Candidate.h"

namespace reco {

using CandidatePtr = edm::Ptr<Candidate>;
using CandidatePtrVector = edm::PtrVector<Candidate>;

// A candidate made of other candidates, referred to by product and index.
class CompositePtrCandidate : public Candidate {
public:
  using daughters = std::vector<CandidatePtr>;
  using Candidate::Candidate;

  void addDaughter(CandidatePtr const& daughter) { daughters_.push_back(daughter); }
  daughters const& daughterPtrVector() const { return daughters_; }
  CandidatePtr daughterPtr(std::size_t i) const { return i < daughters_.size() ? daughters_[i] : CandidatePtr(); }

  std::size_t numberOfDaughters() const override { return daughters_.size(); }
  Candidate const* daughter(std::size_t i) const override {
    return i < daughters_.size() ? daughters_[i].get() : nullptr;
  }

private:
  daughters daughters_;
};

// A composite candidate with the fitted vertex it decays from: chi2, degrees
// of freedom and the vertex position covariance (cm^2).
class VertexCompositePtrCandidate : public CompositePtrCandidate {
public:
  using CompositePtrCandidate::CompositePtrCandidate;

  void setVertexFit(double chi2, double ndof, CovarianceMatrix const& covariance) {
    chi2_ = chi2;
    ndof_ = ndof;
    covariance_ = covariance;
  }

  double vertexChi2() const override { return chi2_; }
  double vertexNdof() const override { return ndof_; }
  CovarianceMatrix vertexCovariance() const override { return covariance_; }

private:
  double chi2_ = 0;
  double ndof_ = 0;
  CovarianceMatrix covariance_;
};

using VertexCompositePtrCandidateCollection = std::vector<VertexCompositePtrCandidate>;

}  // namespace reco
