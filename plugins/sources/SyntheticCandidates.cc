/*
 * Draws the hadronic part of a synthetic event and puts seven products: packed and lost
 * candidates, secondary vertices, isolated tracks, jets and taus. The packed candidates are drawn
 * first and put once complete; everything built later refers to them through the handle from that
 * put and integer keys noted while drawing. The Candidates struct carries the handles and keys
 * from step to step. The code reads the vertex position and the muon and electron handles in the
 * SyntheticEvent, so the builders that set those must have run, and it leaves the jet axes there
 * for later builders.
 */
#include <algorithm>
#include <cmath>

#include "plugins/sources/SyntheticBuilders.h"
#include "plugins/sources/SyntheticKinematics.h"

namespace pellix::synthetic {

namespace {

using PackedHandle = edm::OrphanHandle<pat::PackedCandidateCollection>;

// Draws packed candidates around axes.
class CandidateDrawer {
public:
  // Keeps references to the random stream and the vertex point, so both must outlive the drawer.
  CandidateDrawer(SyntheticRandom& r, reco::Vertex::Point const& pv)
      : candidates(std::make_unique<pat::PackedCandidateCollection>()), r_(r), pv_(pv) {}

  // A candidate spread around `axis` by `cone` in eta and phi; returns its key.
  std::size_t add(XYZTLorentzVector const& axis, double cone, double pt, int pdgId) {
    // Only the direction of the axis is used here; the momentum comes from pt alone. A cone of 0
    // keeps the direction of the axis exactly.
    double const eta = axis.eta() + r_.gaussian(0, cone), phi = axis.phi() + r_.gaussian(0, cone);
    candidates->emplace_back(chargeOf(pdgId), XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, massOf(pdgId)), pv_, pdgId,
                             1);
    // Candidates are only ever appended, so this index stays right and later serves as the key
    // into the put collection.
    return candidates->size() - 1;
  }
  // Charged pions, photons or neutral kaons.
  int hadron() {
    // One draw picks the kind: below 0.6 a charged pion with either sign equally likely, from 0.6
    // to 0.85 a photon, above that a neutral kaon. So 0.7 gives 22 and 0.9 gives 130.
    double const u = r_.uniform();
    return u < 0.6 ? (r_.chance(0.5) ? 211 : -211) : u < 0.85 ? 22 : 130;
  }

  // Public because makeCandidates moves the collection into the event; add must not be called
  // after that.
  std::unique_ptr<pat::PackedCandidateCollection> candidates;

private:
  SyntheticRandom& r_;
  reco::Vertex::Point const& pv_;
};

// The packed candidates and lost tracks, put, and which candidates make
// each jet and each tau.
struct Candidates {
  // Keys in the members below index packed, never lost.
  PackedHandle packed, lost;
  std::vector<double> chargedPt;     // per packed candidate; 0 for a neutral one
  std::vector<std::size_t> charged;  // keys of the charged packed candidates
  std::vector<std::vector<std::size_t>> jetConstituents, tauProducts;
};

// Jets: constituents spread around an axis.
std::vector<std::vector<std::size_t>> drawJets(SyntheticEvent& e, CandidateDrawer& draw) {
  SyntheticRandom& r = e.random;
  int const nJets = r.integer(0, e.limits.jets);
  std::vector<std::vector<std::size_t>> jetConstituents;
  for (int j = 0; j < nJets; ++j) {
    auto const axis = randomP4(r, 40, 20, 4.7, 0);
    // The generator step takes its jets from these axes, and the first one also steers its gluon,
    // so the order matters there.
    e.jetAxes.push_back(axis);
    // Each constituent gets between 0.2 and 1.8 times an equal share of the axis pt. For a pt of
    // 60 and 6 constituents that is 2 to 18 each, averaging 10, so the jet ends up near its axis
    // pt without matching it.
    int const k = r.integer(2, 12);
    jetConstituents.emplace_back();
    for (int c = 0; c < k; ++c)
      jetConstituents.back().push_back(draw.add(axis, 0.1, axis.pt() * r.uniform(0.2, 1.8) / k, draw.hadron()));
  }
  return jetConstituents;
}

// Taus: one or three charged pions and maybe a photon, collimated.
std::vector<std::vector<std::size_t>> drawTaus(SyntheticEvent& e, CandidateDrawer& draw) {
  SyntheticRandom& r = e.random;
  int const nTaus = r.integer(0, e.limits.taus);
  std::vector<std::vector<std::size_t>> tauProducts;
  for (int t = 0; t < nTaus; ++t) {
    auto const axis = randomP4(r, 20, 18, 2.3, 0);
    int const sign = r.chance(0.5) ? 1 : -1;
    tauProducts.emplace_back();
    // In a three-prong tau the middle pion has the opposite sign, so the charges add up to one
    // unit: for sign 1 they are +1, -1, +1. makeTaus relies on this when it derives the tau's id
    // from the summed charge.
    int const prongs = r.chance(0.7) ? 1 : 3;
    for (int c = 0; c < prongs; ++c)
      tauProducts.back().push_back(
          draw.add(axis, 0.02, axis.pt() / prongs * r.uniform(0.5, 1.0), c == 1 ? -211 * sign : 211 * sign));
    if (r.chance(0.5)) tauProducts.back().push_back(draw.add(axis, 0.03, axis.pt() * 0.3, 22));
  }
  return tauProducts;
}

// Jets and taus draw from the same drawer, so their constituents share one collection and one key
// space, and no candidate belongs to two of them.
Candidates makeCandidates(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  Candidates made;
  CandidateDrawer draw(r, e.pv);
  made.jetConstituents = drawJets(e, draw);
  made.tauProducts = drawTaus(e, draw);
  int const extra = r.integer(0, e.limits.extraCandidates);
  // These loose candidates join no jet or tau, but makeSecondaryVertices and makeIsolatedTracks
  // can still pick up the charged ones. The pt is drawn apart from the axis and is at least 0.3.
  for (int c = 0; c < extra; ++c) draw.add(randomP4(r, 1, 0.3, 2.5, 0), 0, r.exponential(1.5) + 0.3, draw.hadron());
  auto lost = std::make_unique<pat::PackedCandidateCollection>();
  // The count is drawn once, in the loop's initialiser, and then counted down.
  for (int c = r.integer(0, 4); c > 0; --c) {
    int const pdg = r.chance(0.5) ? 211 : -211;
    lost->emplace_back(chargeOf(pdg), randomP4(r, 2, 0.5, 2.5, massOf(pdg)), e.pv, pdg, 1);
  }
  // Has to run before the put below, which moves the collection out of the drawer. Neutral
  // candidates get an entry too, so that the same key works for both chargedPt and packed.
  for (auto const& c : *draw.candidates) made.chargedPt.push_back(c.charge() != 0 ? c.pt() : 0.0);
  for (std::size_t i = 0; i < made.chargedPt.size(); ++i)
    if (made.chargedPt[i] > 0) made.charged.push_back(i);
  made.packed = e.event.put(e.products.packed, std::move(draw.candidates));
  made.lost = e.event.put(e.products.lost, std::move(lost));
  return made;
}

// Secondary vertices: pairs or triples of charged candidates, displaced
// along their summed momentum.
void makeSecondaryVertices(SyntheticEvent& e, Candidates const& made) {
  SyntheticRandom& r = e.random;
  auto svs = std::make_unique<reco::VertexCompositePtrCandidateCollection>();
  // Each vertex owns three slots of the charged list, so the count is capped at a third of its
  // size. With 7 charged candidates at most 2 vertices are made, from slots 0-2 and 3-5, and no
  // candidate is used twice.
  int const nSV = std::min<int>(r.integer(0, e.limits.secondaryVertices), static_cast<int>(made.charged.size() / 3));
  for (int s = 0; s < nSV; ++s) {
    reco::VertexCompositePtrCandidate sv;
    XYZTLorentzVector sum;
    int charge = 0;
    // The limit is drawn anew at each test, but tests 0 and 1 pass with either value and test 3
    // fails with either. Only the test for the third daughter depends on the draw, which gives
    // three daughters in 30% of cases.
    for (int d = 0; d < (r.chance(0.7) ? 2 : 3); ++d) {
      std::size_t const key = made.charged[static_cast<std::size_t>(3 * s + d)];
      sv.addDaughter(reco::CandidatePtr(made.packed, key));
      sum += (*made.packed)[key].p4();
      charge += (*made.packed)[key].charge();
    }
    // The flight length times the unit vector of the summed momentum is the displacement from the
    // primary vertex.
    double const flight = r.exponential(0.3), p = sum.p();
    sv.setP4(sum);
    sv.setCharge(charge);
    sv.setVertex(
        {e.pv.x() + flight * sum.px() / p, e.pv.y() + flight * sum.py() / p, e.pv.z() + flight * sum.pz() / p});
    // The position error grows with the flight length: a flight of 0.3 gives 0.005 + 0.015 = 0.02,
    // hence a variance of 0.0004, doubled along z.
    double const e2 = std::pow(0.005 + 0.05 * flight, 2);
    // The degrees of freedom are 1 for two daughters and 3 for three.
    sv.setVertexFit(r.uniform(0.1, 5), 2.0 * sv.numberOfDaughters() - 3, math::SymMatrix33::diagonal(e2, e2, 2 * e2));
    svs->push_back(std::move(sv));
  }
  e.event.put(e.products.secondaryVertices, std::move(svs));
}

// Isolated tracks: the harder charged candidates, the lost tracks, and now
// and then one without a packed candidate.
void makeIsolatedTracks(SyntheticEvent& e, Candidates const& made) {
  auto isoTracks = std::make_unique<pat::IsolatedTrackCollection>();
  // The key must belong to the handle passed with it, as the track keeps a reference made from
  // both.
  auto add = [&](PackedHandle const& handle, std::size_t key) {
    auto const& c = (*handle)[key];
    isoTracks->emplace_back(c.charge(), c.p4(), c.vertex(), c.pdgId(), 1);
    isoTracks->back().setPackedCandRef(pat::PackedCandidateRef(handle, key));
  };
  // Charged candidates below a pt of 5 are left out; lost tracks are taken whatever their pt.
  for (std::size_t key : made.charged)
    if (made.chargedPt[key] >= 5) add(made.packed, key);
  for (std::size_t key = 0; key < made.lost->size(); ++key) add(made.lost, key);
  // No reference is set on this track, so consumers also meet the case of a missing packed
  // candidate.
  if (e.random.chance(0.2)) isoTracks->emplace_back(1, randomP4(e.random, 5, 5, 2.5, massOf(211)), e.pv, 211, 1);
  e.event.put(e.products.isolatedTracks, std::move(isoTracks));
}

// Adds the packed candidates `keys` to a jet or tau as daughters; returns
// their summed momentum and charge.
template <class Composite>
std::pair<XYZTLorentzVector, int> addDaughters(Composite& composite, PackedHandle const& packed,
                                               std::vector<std::size_t> const& keys) {
  // The sum is taken from the stored candidates, so a composite's momentum always agrees with its
  // daughters rather than with the axis they were drawn around.
  XYZTLorentzVector sum;
  int charge = 0;
  for (std::size_t key : keys) {
    composite.addDaughter(reco::CandidatePtr(packed, key));
    sum += (*packed)[key].p4();
    charge += (*packed)[key].charge();
  }
  return {sum, charge};
}

// Jets from their constituents, listing the leptons they overlap.
void makeJets(SyntheticEvent& e, Candidates const& made) {
  auto jets = std::make_unique<pat::JetCollection>();
  for (auto const& constituents : made.jetConstituents) {
    pat::Jet jet;
    auto const sum = addDaughters(jet, made.packed, constituents).first;
    jet.setP4(sum);
    jet.setVertex(e.pv);
    // Generic because the muon and electron handles differ in type. Leptons within 0.4 of the
    // summed jet momentum are listed, and a label is set only if it has at least one lepton.
    auto overlaps = [&](auto const& handle, char const* label) {
      reco::CandidatePtrVector list;
      for (std::size_t k = 0; k < handle->size(); ++k)
        if (deltaR((*handle)[k].p4(), sum) < 0.4) list.push_back(reco::CandidatePtr(handle, k));
      if (!list.empty()) jet.setOverlaps(label, list);
    };
    overlaps(e.muonHandle, "muons");
    overlaps(e.electronHandle, "electrons");
    jets->push_back(std::move(jet));
  }
  e.event.put(e.products.jets, std::move(jets));
}

// Taus from their charged pions and photon. The momentum is the sum of these visible products.
void makeTaus(SyntheticEvent& e, Candidates const& made) {
  auto taus = std::make_unique<pat::TauCollection>();
  for (auto const& products : made.tauProducts) {
    pat::Tau tau;
    auto const [sum, charge] = addDaughters(tau, made.packed, products);
    tau.setP4(sum);
    tau.setCharge(charge);
    // The id has the opposite sign to the charge: charge +1 gives -15, the positive tau.
    tau.setPdgId(-15 * charge);
    tau.setVertex(e.pv);
    taus->push_back(std::move(tau));
  }
  e.event.put(e.products.taus, std::move(taus));
}

}  // namespace

// makeCandidates must come first, since the other steps read its handles and keys. Those steps
// don't depend on each other's results, but reordering them shifts the random draws.
void makeCandidatesAndJets(SyntheticEvent& e) {
  Candidates const made = makeCandidates(e);
  makeSecondaryVertices(e, made);
  makeIsolatedTracks(e, made);
  makeJets(e, made);
  makeTaus(e, made);
}

}  // namespace pellix::synthetic
