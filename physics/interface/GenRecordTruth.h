#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "physics/interface/GenParticle.h"

namespace pellix {

// A meson or baryon by the PDG numbering: |id| below 1,000,000 with both its
// hundreds and its tens digit non-zero (not a diquark, not a
// generator-internal code).
bool isHadron(int pdgId);

// The status bits of a generator particle, as the GenPart table stores them.
enum GenStatusBit : unsigned {
  kPrompt = 0,           // no decayed hadron among its ancestors
  kFromTauDecay = 1,     // a tau among its ancestors
  kHardProcess = 2,      // its own status is a hard-process status
  kFromHardProcess = 3,  // it or an ancestor is of the hard process
  kFirstCopy = 4,        // no mother has its id
  kLastCopy = 5,         // no daughter has its id
};

// Hard-process statuses by default: 3 (older generators) and 21-29.
std::vector<int> defaultHardProcessStatuses();

// What a truth study needs to follow one event's generator record, worked
// out once from the particles' mother and daughter references: each
// particle's first mother as a position in the collection and its status
// bits. Mothers are the incoming particles of a particle's production
// vertex. Linear in the size of the record: one pass in record order when
// every particle comes after its mothers, else a depth-first search that
// also gives particles on a loop of links (a parton shower's) the
// properties of the whole loop. One object serves event after event,
// keeping its memory.
class GenRecordTruth {
public:
  // Works the record out, replacing the last one's.
  void update(reco::GenParticleCollection const& particles, std::span<int const> hardProcessStatuses);

  static constexpr int kNoMother = -1;
  // The position of the particle's first mother, kNoMother for none.
  int firstMother(std::size_t i) const { return firstMother_[i]; }
  std::uint32_t flags(std::size_t i) const { return flags_[i]; }
  bool has(std::size_t i, GenStatusBit bit) const { return flags_[i] >> bit & 1u; }

  // Positions of the particle's mothers or daughters within the collection.
  std::span<std::uint32_t const> mothers(std::size_t i) const;
  std::span<std::uint32_t const> daughters(std::size_t i) const;

  // The positions of every descendant of `i`, each once, in no set order.
  void descendants(std::size_t i, std::vector<std::uint32_t>& out);

private:
  void indexLinks(reco::GenParticleCollection const& particles);
  // Properties handed from mothers to daughters, in bits: into above_ and handed_.
  void passDown(reco::GenParticleCollection const& particles, std::span<int const> hardProcessStatuses);
  // The same for a record that is not in order; `own` gives a particle's own bits.
  template <class Own>
  void passDownAnyOrder(std::size_t n, Own const& own);

  // Lists per particle, in one array each: the entries of i are [begin[i], begin[i + 1]).
  std::vector<std::uint32_t> motherBegin_, motherList_, daughterBegin_, daughterList_;
  std::vector<int> firstMother_;
  std::vector<std::uint32_t> flags_;
  std::vector<std::uint8_t> above_, handed_;
  // The search's state, kept for the next record.
  std::vector<std::uint32_t> order_, low_, group_, path_;
  std::vector<char> open_, done_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls_;
  std::vector<std::uint32_t> seen_;  // visit stamps of descendants()
  std::uint32_t stamp_ = 0;
};

}  // namespace pellix
