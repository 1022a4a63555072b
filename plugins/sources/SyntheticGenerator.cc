/*
 * Makes the generator truth of a synthetic event after the reconstructed objects, so that the two
 * match. A hard scatter is chosen from the leptons and jet axes already in the SyntheticEvent,
 * then written both as an LHE record and as generator particles, to which photons and jet hadrons
 * are added. Generator jets are built last, from the keys of those particles. The muon, electron,
 * photon and jet builders must therefore have run before makeGenerator. Pileup is made separately
 * and depends only on the random stream.
 */
#include <cmath>

#include "plugins/sources/SyntheticBuilders.h"
#include "plugins/sources/SyntheticKinematics.h"

namespace pellix::synthetic {

namespace {

// The hard scatter q qbar -> Z/gamma* -> l+ l- (+ a gluon along the leading
// jet): its leptons are the generator truth of the first two reconstructed
// muons, or else electrons, or made up.
struct HardScatter {
  std::vector<Lepton> leptons;
  XYZTLorentzVector boson, gluon;
  bool withGluon;
};

HardScatter drawHardScatter(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  // A copy, so the trimming and sign change below leave the reconstructed leptons in the event
  // untouched.
  std::vector<Lepton> leptons = e.muons.size() >= 2 ? e.muons : e.electrons;
  if (leptons.size() < 2) {
    auto const a = randomP4(r, 20, 10, 2.5, massOf(13)), b = randomP4(r, 20, 10, 2.5, massOf(13));
    leptons = {{a, 13}, {b, -13}};
  }
  leptons.resize(2);
  // Forces an opposite-sign pair of one flavour: ids 13 and 13 become 13 and -13. The second
  // lepton's truth can thus differ in sign from its reconstructed partner.
  leptons[1].pdgId = -leptons[0].pdgId;
  bool const withGluon = !e.jetAxes.empty();
  XYZTLorentzVector const boson = leptons[0].p4 + leptons[1].p4;
  // The gluon cancels the boson's transverse momentum and takes its pz from the first jet axis.
  // The energy is the length of that momentum, which keeps it massless: a boson with px 3 and py 4
  // and a jet pz of 12 give (-3, -4, 12) with energy 13.
  XYZTLorentzVector const gluon = withGluon ? XYZTLorentzVector(-boson.px(), -boson.py(), e.jetAxes[0].pz(),
                                                                std::hypot(boson.pt(), e.jetAxes[0].pz()))
                                            : XYZTLorentzVector();
  return {std::move(leptons), boson, gluon, withGluon};
}

// The LHE record of the scatter.
void makeLHE(SyntheticEvent& e, HardScatter const& scatter) {
  SyntheticRandom& r = e.random;
  auto const& [leptons, boson, gluon, withGluon] = scatter;
  XYZTLorentzVector const final = boson + gluon;
  // Incoming partons along the beams balance the final state's energy and pz
  // (their transverse momentum is put on the gluon, or neglected without one).
  double const e1 = (final.energy() + final.pz()) / 2, e2 = (final.energy() - final.pz()) / 2;
  int const quark = r.integer(1, 4);

  lhef::HEPEUP h;
  // Appends one entry to every per-particle array, so they all stay the same length.
  auto add = [&](int id, int status, std::pair<int, int> mothers, XYZTLorentzVector const& p, double m) {
    h.IDUP.push_back(id);
    h.ISTUP.push_back(status);
    h.MOTHUP.push_back(mothers);
    h.ICOLUP.push_back({0, 0});
    h.PUP.push_back({p.px(), p.py(), p.pz(), p.energy(), m});
    h.VTIMUP.push_back(0);
    h.SPINUP.push_back(9);
  };
  // A final state with energy 100 and pz 20 gives partons of 60 and 40, whose energies sum to 100
  // and whose pz differ by 20.
  add(quark, -1, {0, 0}, XYZTLorentzVector(0, 0, e1, e1), 0);
  add(-quark, -1, {0, 0}, XYZTLorentzVector(0, 0, -e2, e2), 0);
  // Mothers are given by position counted from 1, so the order of these calls matters: the partons
  // are 1 and 2, and the boson is 3, which both leptons name as their mother.
  add(23, 2, {1, 2}, boson, std::fabs(boson.mass()));
  add(leptons[0].pdgId, 1, {3, 3}, leptons[0].p4, std::fabs(leptons[0].p4.mass()));
  add(leptons[1].pdgId, 1, {3, 3}, leptons[1].p4, std::fabs(leptons[1].p4.mass()));
  if (withGluon) add(21, 1, {1, 2}, gluon, 0);
  // Counted after the last particle is added: 5, or 6 with the gluon.
  h.NUP = static_cast<int>(h.IDUP.size());
  h.IDPRUP = 1;
  // One event in twenty has a negative weight, so that code summing weights meets both signs.
  h.XWGTUP = r.chance(0.05) ? -1.0 : 1.0;
  h.SCALUP = boson.mass();
  h.AQEDUP = 0.0078;
  h.AQCDUP = 0.118 + r.gaussian(0, 0.002);
  e.event.put(e.products.lhe, std::make_unique<LHEEventProduct>(std::move(h), withGluon ? 1 : 0, 1));
}

// Generator particles: the boson, its leptons, the photons and the hadrons
// of each jet (one jet now and then holding a decayed tau). Returns the
// particles of each jet.
std::vector<std::vector<std::size_t>> addGenParticles(SyntheticEvent& e, HardScatter const& scatter,
                                                      reco::GenParticleCollection& gen) {
  SyntheticRandom& r = e.random;
  gen.emplace_back(0, scatter.boson, e.pv, 23, 62);
  for (auto const& l : scatter.leptons) gen.emplace_back(chargeOf(l.pdgId), l.p4, e.pv, l.pdgId, 1);
  for (auto const& g : e.photons) gen.emplace_back(0, g, e.pv, 22, 1);
  // Holds keys into gen, one list per jet axis and in the same order.
  std::vector<std::vector<std::size_t>> jetParticles;
  for (auto const& axis : e.jetAxes) {
    jetParticles.emplace_back();
    if (r.chance(0.1)) {
      int const sign = r.chance(0.5) ? 1 : -1;
      // The tau carries the whole axis momentum and is the only particle of its jet; no decay
      // products are added. Id 15 goes with charge -1.
      gen.emplace_back(-sign, axis, e.pv, 15 * sign, 2);
      jetParticles.back().push_back(gen.size() - 1);
      continue;
    }
    // Equal shares of the axis pt: 40 split among 5 particles gives 8 each.
    int const k = r.integer(2, 8);
    for (int i = 0; i < k; ++i) {
      int const pdg = r.chance(0.6) ? (r.chance(0.5) ? 211 : -211) : 22;
      gen.emplace_back(chargeOf(pdg),
                       XYZTLorentzVector::fromPtEtaPhiM(axis.pt() / k, axis.eta() + r.gaussian(0, 0.08),
                                                        axis.phi() + r.gaussian(0, 0.08), massOf(pdg)),
                       e.pv, pdg, 1);
      jetParticles.back().push_back(gen.size() - 1);
    }
  }
  return jetParticles;
}

// Makes one jet per entry of jetParticles, with the summed momentum of its particles. The keys are
// resolved through the handle, so they must come from the same collection that was put.
void makeGenJets(SyntheticEvent& e, edm::OrphanHandle<reco::GenParticleCollection> const& gen,
                 std::vector<std::vector<std::size_t>> const& jetParticles) {
  auto genJets = std::make_unique<reco::GenJetCollection>();
  for (auto const& particles : jetParticles) {
    reco::GenJet jet;
    XYZTLorentzVector sum;
    for (std::size_t key : particles) {
      jet.addDaughter(reco::CandidatePtr(gen, key));
      sum += (*gen)[key].p4();
    }
    jet.setP4(sum);
    genJets->push_back(std::move(jet));
  }
  e.event.put(e.products.genJets, std::move(genJets));
}

}  // namespace

void makeGenerator(SyntheticEvent& e) {
  HardScatter const scatter = drawHardScatter(e);
  makeLHE(e, scatter);
  auto gen = std::make_unique<reco::GenParticleCollection>();
  auto const jetParticles = addGenParticles(e, scatter, *gen);
  // The particles are put only once all have been added, as the jets' daughter pointers need the
  // handle to the finished collection.
  auto const genHandle = e.event.put(e.products.genParticles, std::move(gen));
  makeGenJets(e, genHandle, jetParticles);
}

// Three crossings, -1 to 1, share one true mean, but each draws its own number of interactions.
void makePileup(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  auto pileup = std::make_unique<std::vector<PileupSummaryInfo>>();
  float const trueMean = static_cast<float>(r.uniform(20, 60));
  for (int bx = -1; bx <= 1; ++bx) {
    // Approximates Poisson scatter by a Gaussian whose width is the square root of the mean: 36
    // gives 36 with a spread of 6. The result is rounded and cut off at 0, so the count can't be
    // negative.
    int const n = std::max(0, static_cast<int>(std::lround(r.gaussian(trueMean, std::sqrt(trueMean)))));
    // Both lists get exactly n entries, one per interaction.
    std::vector<float> z, ptHat;
    for (int i = 0; i < n; ++i) {
      z.push_back(static_cast<float>(r.gaussian(0, 4)));
      ptHat.push_back(static_cast<float>(r.exponential(3)));
    }
    pileup->emplace_back(bx, n, trueMean, std::move(z), std::move(ptHat));
  }
  e.event.put(e.products.pileup, std::move(pileup));
}

}  // namespace pellix::synthetic
