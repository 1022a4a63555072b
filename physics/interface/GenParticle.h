#pragma once
#include <cstddef>
#include <vector>

#include "framework/interface/Ref.h"
#include "physics/interface/Candidate.h"

namespace reco {

class GenParticle;
using GenParticleCollection = std::vector<GenParticle>;
using GenParticleRef = edm::Ref<GenParticleCollection>;
using GenParticleRefVector = edm::RefVector<GenParticleCollection>;

// A generator-level particle (status 1 stable, 2 decayed, ...). When the
// record says where it comes from and what it decays to, its mothers and
// daughters are references into the same collection; its daughters are also
// its candidate daughters.
class GenParticle : public Candidate {
public:
  using Candidate::Candidate;

  GenParticleRefVector const& motherRefVector() const { return mothers_; }
  GenParticleRefVector const& daughterRefVector() const { return daughters_; }
  std::size_t numberOfMothers() const { return mothers_.size(); }
  // Null beyond the last mother.
  GenParticle const* mother(std::size_t i) const { return i < mothers_.size() ? mothers_[i].get() : nullptr; }
  std::size_t numberOfDaughters() const override { return daughters_.size(); }
  Candidate const* daughter(std::size_t i) const override {
    return i < daughters_.size() ? daughters_[i].get() : nullptr;
  }

  void addMother(GenParticleRef const& mother) { mothers_.push_back(mother); }
  void addDaughter(GenParticleRef const& daughter) { daughters_.push_back(daughter); }

private:
  GenParticleRefVector mothers_;
  GenParticleRefVector daughters_;
};

}  // namespace reco
