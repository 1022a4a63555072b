// The mother rows and status bits of generator records made by hand: a copy
// chain, particles with two mothers, hadron decays, a loop, records one
// after another and a chain of 10^5 particles in reverse record order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "physics/interface/GenRecordTruth.h"

namespace {

using pellix::GenRecordTruth;

// A generator record built particle by particle, linked as the HepMC
// source links it: mothers in the order given, daughters in link order.
class Record {
public:
  explicit Record(std::size_t reserve) { particles.reserve(reserve); }  // refs point into the vector
  std::uint32_t add(int pdgId, int status, std::vector<std::uint32_t> mothers = {}) {
    particles.emplace_back(0, reco::Candidate::LorentzVector(1, 0, 0, 1), reco::Candidate::Point(), pdgId, status);
    auto const i = static_cast<std::uint32_t>(particles.size() - 1);
    for (std::uint32_t const m : mothers) link(m, i);
    return i;
  }
  void link(std::uint32_t mother, std::uint32_t daughter) {
    particles[daughter].addMother(reco::GenParticleRef(edm::ProductID(), &particles, mother));
    particles[mother].addDaughter(reco::GenParticleRef(edm::ProductID(), &particles, daughter));
  }
  std::vector<std::uint32_t> flags(std::vector<int> const& hard = pellix::defaultHardProcessStatuses()) const {
    GenRecordTruth truth;
    truth.update(particles, hard);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < particles.size(); ++i) out.push_back(truth.flags(i));
    return out;
  }
  reco::GenParticleCollection particles;
};

constexpr std::uint32_t kPrompt = 1, kTau = 2, kHard = 4, kFromHard = 8, kFirst = 16, kLast = 32;

TEST(GenRecordTruth, HadronsByThePdgNumbering) {
  struct Case {
    int id;
    bool hadron;
  };
  for (auto const [id, hadron] :
       {Case{211, true}, Case{-211, true}, Case{111, true}, Case{130, true}, Case{2212, true}, Case{-3122, true},
        Case{521, true}, Case{100443, true}, Case{10411, true}, Case{2101, false}, Case{2203, false}, Case{21, false},
        Case{22, false}, Case{15, false}, Case{81, false}, Case{92, false}, Case{1000022, false}, Case{9000211, false},
        Case{0, false}})
    EXPECT_EQ(pellix::isHadron(id), hadron) << id;
}

// proton -> u (hard, 21) -> u (44) -> u (51) + g: the bits of a copy chain.
TEST(GenRecordTruth, CopyChainFirstAndLastCopies) {
  Record r(5);
  r.add(2212, 4);
  r.add(2, 21, {0});
  r.add(2, 44, {1});
  r.add(2, 51, {2});
  r.add(21, 51, {2});
  EXPECT_EQ(r.flags(), (std::vector<std::uint32_t>{kPrompt | kFirst | kLast, kPrompt | kHard | kFromHard | kFirst,
                                                   kPrompt | kFromHard, kPrompt | kFromHard | kLast,
                                                   kPrompt | kFromHard | kFirst | kLast}));
  GenRecordTruth truth;
  truth.update(r.particles, {});
  EXPECT_EQ(truth.firstMother(0), -1);
  EXPECT_EQ(truth.firstMother(3), 2);
  EXPECT_FALSE(truth.has(1, pellix::kHardProcess));  // no hard-process status given
}

// Two mothers: the first is the mother row, both hand their properties down.
TEST(GenRecordTruth, TwoMothersBothPassTheirPropertiesDown) {
  Record r(8);
  r.add(2212, 2);        // 0 a beam with status 2: not a decayed hadron
  r.add(521, 2, {0});    // 1 a decayed B
  r.add(421, 2, {1});    // 2 a decayed D
  r.add(321, 1, {2});    // 3
  r.add(21, 1, {0});     // 4
  r.add(91, 2, {4, 2});  // 5 a cluster of the gluon and the D
  r.add(15, 2, {0});     // 6 a tau
  r.add(11, 1, {4, 6});  // 7 from the gluon and the tau
  auto const f = r.flags();
  std::vector<bool> prompt;
  for (auto const bits : f) prompt.push_back(bits & kPrompt);
  EXPECT_EQ(prompt, (std::vector<bool>{true, true, false, false, true, false, true, true}));
  EXPECT_TRUE(f[7] & kTau);
  EXPECT_FALSE(f[6] & kTau);  // not its own ancestor
  GenRecordTruth truth;
  truth.update(r.particles, {});
  EXPECT_EQ(truth.firstMother(5), 4);
  EXPECT_EQ(truth.firstMother(7), 4);
  EXPECT_EQ(std::vector<std::uint32_t>(truth.mothers(5).begin(), truth.mothers(5).end()),
            (std::vector<std::uint32_t>{4, 2}));
}

// A record that loops (a shower's): every particle gets its bits, nothing hangs.
TEST(GenRecordTruth, LoopsEndTheSearch) {
  Record r(4);
  r.add(15, 2);
  r.add(21, 2, {0});
  r.add(21, 2, {1});
  r.link(2, 1);
  r.add(211, 1, {2});
  auto const f = r.flags();
  for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(f[i] & kTau) << i;
  GenRecordTruth truth;
  truth.update(r.particles, {});
  std::vector<std::uint32_t> below;
  truth.descendants(1, below);
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<std::uint32_t>{1, 2, 3}));
}

// One object serves record after record, in order or not, big or small.
TEST(GenRecordTruth, ServesOneRecordAfterAnother) {
  Record loop(3), chain(3);
  loop.add(15, 2);
  loop.add(21, 2, {0});
  loop.add(21, 1, {1});
  loop.link(2, 1);
  chain.add(2, 21);
  chain.add(2, 44, {0});
  chain.add(2, 1, {1});
  GenRecordTruth truth;
  std::vector<int> const hard = pellix::defaultHardProcessStatuses();
  for (Record const* r : {&loop, &chain, &loop}) {
    truth.update(r->particles, hard);
    auto const fresh = r->flags();
    for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(truth.flags(i), fresh[i]) << i;
    std::vector<std::uint32_t> below;
    truth.descendants(0, below);
    EXPECT_EQ(below.size(), 2u);
  }
}

// 10^5 particles, each the mother of the one before it, topped by a tau of
// the hard process: one pass, however deep.
TEST(GenRecordTruth, LongChainsInAnyRecordOrderStayLinear) {
  constexpr std::uint32_t n = 100000;
  Record r(n);
  for (std::uint32_t i = 0; i < n; ++i) r.add(i + 1 == n ? 15 : 22, i + 1 == n ? 23 : 2);
  for (std::uint32_t i = 0; i + 1 < n; ++i) r.link(i + 1, i);
  GenRecordTruth truth;
  truth.update(r.particles, pellix::defaultHardProcessStatuses());
  EXPECT_EQ(truth.flags(n - 1), kPrompt | kHard | kFromHard | kFirst | kLast);
  EXPECT_EQ(truth.flags(0), kPrompt | kTau | kFromHard | kLast);
  EXPECT_EQ(truth.flags(n / 2), kPrompt | kTau | kFromHard);
  EXPECT_EQ(truth.firstMother(0), 1);
  std::vector<std::uint32_t> below;
  truth.descendants(n - 1, below);
  EXPECT_EQ(below.size(), n - 1);
}

}  // namespace
