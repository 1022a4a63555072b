/*
 * Checks small data classes against values worked out by hand: kinematic vectors, charges, tracks,
 * patterns, containers, detector ids and jets. The tests share no state, and each builds its own
 * objects. Most of the weight lies on edge cases, such as zero transverse momentum, space-like
 * vectors, zero degrees of freedom, crossings out of range and ids that are not found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/interface/BXVector.h"
#include "physics/interface/EcalRecHit.h"
#include "physics/interface/Jet.h"
#include "physics/interface/LorentzVector.h"
#include "physics/interface/QuorpDetId.h"
#include "physics/interface/SortedCollection.h"
#include "physics/interface/TLorentzVector.h"
#include "physics/interface/Track.h"
#include "physics/interface/WildcardPattern.h"

namespace {

TEST(LorentzVector, FollowsUsualConventions) {
  math::XYZTLorentzVector const spaceLike(3, 4, 0, 4);  // m2 = 16 - 25
  // For a negative m2 the mass is -sqrt(-m2), here -sqrt(9), instead of NaN.
  EXPECT_DOUBLE_EQ(spaceLike.mass(), -3.0);
  EXPECT_DOUBLE_EQ(spaceLike.pt(), 5.0);
  EXPECT_DOUBLE_EQ(spaceLike.eta(), 0.0);

  EXPECT_DOUBLE_EQ(math::XYZTLorentzVector(0, 0, 0, 1).phi(), 0.0);
  // With pt = 0 the pseudorapidity would be infinite; the convention is z plus or minus 22756,
  // which stays finite and keeps the sign of z. With z = 0 as well it is 0.
  EXPECT_DOUBLE_EQ(math::XYZTLorentzVector(0, 0, 5, 5).eta(), 5 + 22756.0);
  EXPECT_DOUBLE_EQ(math::XYZTLorentzVector(0, 0, -5, 5).eta(), -5 - 22756.0);
  EXPECT_DOUBLE_EQ(math::XYZTLorentzVector(0, 0, 0, 5).eta(), 0.0);

  auto const v = math::XYZTLorentzVector::fromPtEtaPhiM(20, -1.3, 2.9, 91.2);
  EXPECT_NEAR(v.pt(), 20, 1e-12);
  EXPECT_NEAR(v.eta(), -1.3, 1e-12);
  EXPECT_NEAR(v.phi(), 2.9, 1e-12);
  // Looser than the other tolerances because the mass comes from a difference of squares, which
  // loses digits.
  EXPECT_NEAR(v.mass(), 91.2, 1e-9);
}

TEST(TLorentzVector, FollowsRootConventions) {
  // The momentum squared is 9 + 16 + 144 = 169, so m2 = 182.25 - 169 = 13.25.
  TLorentzVector v(3, 4, 12, 13.5);
  EXPECT_DOUBLE_EQ(v.Pt(), 5.0);
  EXPECT_NEAR(v.Eta(), std::asinh(12.0 / 5.0), 1e-12);
  EXPECT_NEAR(v.M(), std::sqrt(13.5 * 13.5 - 169.0), 1e-12);
  EXPECT_DOUBLE_EQ(TLorentzVector(3, 4, 0, 4).M(), -3.0);
  // Along the beam axis the pseudorapidity is +-1e11, unlike the other vectors.
  EXPECT_EQ(TVector3(0, 0, 5).PseudoRapidity(), 1e11);
  EXPECT_EQ(TVector3(0, 0, -5).PseudoRapidity(), -1e11);
  EXPECT_EQ(TVector3(0, 0, 0).PseudoRapidity(), 0.0);
  EXPECT_EQ(TVector3(0, 0, 1).Phi(), 0.0);
}

TEST(Candidate, ChargeIsThirdsTruncatedTowardZero) {
  reco::Candidate c;
  // The negative values tell truncation from rounding down: -2/3 gives 0 and -4/3 gives -1, where
  // rounding down would give -1 and -2.
  for (auto [three, charge] : {std::pair{2, 0}, {-2, 0}, {-3, -1}, {4, 1}, {-4, -1}, {6, 2}}) {
    c.setThreeCharge(three);
    EXPECT_EQ(c.charge(), charge) << three;
  }
}

TEST(Track, ImpactParametersAgainstHandValues) {
  // Reference point (1, 1, 2), momentum (3, 4, 12), pt 5; vertex (0, 0, 1).
  reco::Track const t(1, 1, {1, 1, 2}, {3, 4, 12}, 1, 0.1, reco::HitPattern());
  reco::Track::Point const pv(0, 0, 1);
  // Only the offset (1, 1, 1) from the vertex enters. dxy is -0.2, with its sign kept, and dz is 1
  // - 1.4 * 2.4 = -2.36.
  EXPECT_DOUBLE_EQ(t.dxy(pv), (-1 * 4 + 1 * 3) / 5.0);
  EXPECT_DOUBLE_EQ(t.dz(pv), 1 - (3 + 4) / 5.0 * 12 / 5.0);
  // With zero degrees of freedom chi2 is multiplied by 1e6, so the result is large but finite.
  EXPECT_DOUBLE_EQ(reco::Track(2.5, 0, {}, {1, 0, 0}, 1, 0, reco::HitPattern()).normalizedChi2(), 2.5e6);
}

// The pattern must cover the whole text, and a star may stand for nothing. "ab*ba" needs at least
// four characters, so "aba" fails although it both starts with "ab" and ends with "ba".
TEST(WildcardPattern, Matches) {
  struct Case {
    char const* pattern;
    char const* text;
    bool expected;
  };
  Case const cases[] = {
      {"abc", "abc", true},     {"abc", "abcd", false},  {"abc*", "abcd", true},
      {"*bcd", "abcd", true},   {"a*d", "abcd", true},   {"a*d", "abdc", false},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "acb", false}, {"ab*ba", "aba", false},  // pieces may not overlap
      {"*", "", true},          {"", "", true},          {"", "x", false},
      {"**", "xy", true},       {"*x*", "abc", false},
  };
  for (auto const& c : cases)
    EXPECT_EQ(pellix::WildcardPattern(c.pattern).matches(c.text), c.expected) << c.pattern << " " << c.text;
}

TEST(BXVector, KeepsCrossingsApart) {
  // The pushes below are out of crossing order on purpose: adding to crossings 0 and -2 must not
  // disturb the value already held by crossing 1, and each crossing keeps its own insertion order.
  BXVector<int> v(-2, 2);
  v.push_back(1, 10);
  v.push_back(0, 1);
  v.push_back(-2, -20);
  v.push_back(0, 2);
  EXPECT_EQ(v.size(0), 2u);
  EXPECT_EQ(std::vector<int>(v.begin(0), v.end(0)), (std::vector<int>{1, 2}));
  EXPECT_EQ(v.at(1, 0), 10);
  EXPECT_EQ(v.at(-2, 0), -20);
  EXPECT_TRUE(v.isEmpty(-1));
  // Reading the size or range of a crossing outside -2..2 gives an empty result, while push_back
  // and at throw.
  EXPECT_EQ(v.size(7), 0u);
  EXPECT_EQ(v.begin(7), v.end(7));
  EXPECT_THROW(v.push_back(3, 0), std::out_of_range);
  EXPECT_THROW(v.at(0, 2), std::out_of_range);
}

TEST(SortedCollection, FindsByIdAfterSorting) {
  edm::SortedCollection<EcalRecHit> hits;
  // The id is also stored as the flag bits, so the lookup below can show that it found the right
  // hit.
  for (std::uint32_t id : {0x80000000u, 5u, 77u}) hits.push_back(EcalRecHit(DetId(id), 1.f, id));
  // Sorting comes before any find(), since the hits were added out of order.
  hits.sort();
  EXPECT_EQ(hits[0].id().rawId(), 5u);
  // As a signed number 0x80000000 would be negative and come first.
  EXPECT_EQ(hits[2].id().rawId(), 0x80000000u);  // unsigned order
  EXPECT_EQ(hits.find(DetId(77))->flagsBits(), 77u);
  // 78 falls between two stored ids, so the nearest hit must not be returned; 0x90000000 lies
  // beyond the last one.
  EXPECT_EQ(hits.find(DetId(78)), hits.end());
  EXPECT_EQ(hits.find(DetId(0x90000000u)), hits.end());
}

TEST(QuorpDetId, FieldsRoundTrip) {
  QuorpDetId const id(QuorpDetId::Pixel, 1, 2, 3);
  auto const raw = id.rawId();
  EXPECT_EQ((raw >> QuorpDetId::startArmBit) & QuorpDetId::maskArm, 1u);
  EXPECT_EQ((raw >> QuorpDetId::startStationBit) & QuorpDetId::maskStation, 2u);
  EXPECT_EQ((raw >> QuorpDetId::startRPBit) & QuorpDetId::maskRP, 3u);
  // Three bits from bit 25 hold the subdetector, 4 for Pixel; the four bits above them hold the
  // detector code.
  EXPECT_EQ((raw >> 25) & 7u, 4u);
  EXPECT_EQ(raw >> 28, QuorpDetId::detectorCode);
}

TEST(GenJet, ConstituentsAreTheGeneratorParticleDaughters) {
  // Sized at once and never grown, because the pointers given to the jet hold the addresses of
  // these elements.
  std::vector<reco::GenParticle> particles(3);
  particles[1].setPdgId(-15);
  std::vector<reco::Candidate> others(1);
  edm::ProductID const genId(1, 1), otherId(1, 2);
  reco::GenJet jet;
  jet.addDaughter(edm::Ptr<reco::Candidate>(genId, &particles[1], 1));
  jet.addDaughter(edm::Ptr<reco::Candidate>(otherId, &others[0], 0));
  jet.addDaughter(edm::Ptr<reco::Candidate>(genId, &particles[2], 2));
  auto const constituents = jet.getGenConstituents();
  // The plain candidate is left out of the constituents but still counts as a daughter; the two
  // particles keep the order in which they were added.
  ASSERT_EQ(constituents.size(), 2u);
  EXPECT_EQ(constituents[0]->pdgId(), -15);
  EXPECT_EQ(jet.numberOfDaughters(), 3u);
  // One past the last daughter gives a null pointer, not an exception.
  EXPECT_EQ(jet.daughter(3), nullptr);
  EXPECT_TRUE(pat::Jet().overlaps("muons").empty());
}

}  // namespace
