/*
 * Derives the trigger's view of an event from the objects that earlier builders left in it.
 * High-level objects are slightly rescaled copies that earn filters and paths by passing
 * thresholds, and the paths that fired are carried on to the path decisions. The L1 objects are
 * coarser copies of the same inputs, with energy sums computed from the jets. The lists of muons,
 * electrons, photons and jet axes must be filled before makeTrigger runs.
 */
#include <algorithm>
#include <cmath>

#include "plugins/sources/SyntheticBuilders.h"
#include "plugins/sources/SyntheticKinematics.h"

namespace pellix::synthetic {

namespace {

// Which of the earlier process's object paths fired.
struct HltDecisions {
  bool isoMu = false, ele = false, jet500 = false;
};

// High-level trigger objects: the reconstructed objects, rescaled a little,
// with the filters and paths they passed.
HltDecisions makeHltObjects(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  auto objects = std::make_unique<pat::TriggerObjectStandAloneCollection>();
  // The returned reference points into the growing vector, so it holds just until the next call;
  // the loops below finish with one object before adding another.
  auto hltObject = [&](XYZTLorentzVector const& p4, int charge, int type,
                       char const* collection) -> pat::TriggerObjectStandAlone& {
    // One factor scales all four components, so the direction stays as it was while pt and energy
    // shift by about 2%.
    double const scale = r.gaussian(1.0, 0.02);
    objects->emplace_back(charge,
                          XYZTLorentzVector(p4.px() * scale, p4.py() * scale, p4.pz() * scale, p4.energy() * scale));
    objects->back().addTriggerObjectType(type);
    objects->back().setCollection(collection);
    return objects->back();
  };
  HltDecisions fired;
  for (auto const& m : e.muons) {
    // A positive lepton id means negative charge, hence 13 gives -1.
    auto& o = hltObject(m.p4, m.pdgId > 0 ? -1 : 1, trigger::TriggerMuon, "hltIterL3MuonCandidates::HLT");
    o.addFilterLabel("hltL3fL1sMu22L1f0L2f10QL3Filtered24Q");
    // The cut looks at the rescaled pt: a muon of 24.2 scaled by 0.98 has 23.7, keeps its first
    // filter and does not fire the path.
    if (o.pt() > 24 && std::fabs(o.eta()) < 2.4) {
      o.addFilterLabel("hltL3crIsoL1sSingleMu22L1f0L2f10QL3f24QL3trkIsoFiltered0p07");
      o.addPathName(kHltPaths[0]);
      fired.isoMu = true;
    }
  }
  for (auto const& el : e.electrons) {
    auto& o = hltObject(el.p4, el.pdgId > 0 ? -1 : 1, trigger::TriggerElectron, "hltEgammaCandidates::HLT");
    o.addTriggerObjectType(trigger::TriggerCluster);  // also a cluster-level photon object
    if (o.pt() > 32) {
      o.addFilterLabel("hltEle32WPTightGsfTrackIsoFilter");
      o.addPathName(kHltPaths[1]);
      fired.ele = true;
    }
  }
  // Photons get their filter with no threshold and fire no path.
  for (auto const& g : e.photons)
    hltObject(g, 0, trigger::TriggerCluster, "hltEgammaCandidates::HLT").addFilterLabel("hltEG20L1SingleEGOrEtFilter");
  for (auto const& j : e.jetAxes) {
    auto& o = hltObject(j, 0, trigger::TriggerJet, "hltAK4PFJetsCorrected::HLT");
    if (o.pt() > 500) {
      o.addFilterLabel("hltSinglePFJet500");
      o.addPathName(kHltPaths[2]);
      fired.jet500 = true;
    }
  }
  e.event.put(e.products.triggerObjects, std::move(objects));
  return fired;
}

// L1 objects at bunch crossing 0 (and some noise in the neighbours).
void makeL1Objects(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  auto eg = std::make_unique<l1t::EGammaBxCollection>(-2, 2);
  auto sums = std::make_unique<l1t::EtSumBxCollection>(-2, 2);
  auto l1jets = std::make_unique<l1t::JetBxCollection>(-2, 2);
  auto l1mu = std::make_unique<l1t::MuonBxCollection>(-2, 2);
  auto l1tau = std::make_unique<l1t::TauBxCollection>(-2, 2);
  // For example, a smeared pt of 23.3 doubles to 46.6, rounds to 47 and becomes 23.5; an eta of
  // 1.0 is 11.49 steps, rounds to 11 and becomes 0.957.
  auto coarse = [&](XYZTLorentzVector const& p4) {
    // L1 resolution: 0.5 GeV steps in pt, 0.087 in eta and phi.
    double const pt = std::round(p4.pt() * r.gaussian(1.0, 0.1) * 2) / 2, eta = std::round(p4.eta() / 0.087) * 0.087,
                 phi = std::round(p4.phi() / 0.087) * 0.087;
    // The floor of 0.5 keeps a soft object from rounding to zero pt.
    return XYZTLorentzVector::fromPtEtaPhiM(std::max(pt, 0.5), eta, phi, 0);
  };
  for (auto const& el : e.electrons) eg->push_back(0, l1t::EGamma(coarse(el.p4), r.integer(0, 3)));
  for (auto const& g : e.photons) eg->push_back(0, l1t::EGamma(coarse(g), r.integer(0, 3)));
  for (auto const& m : e.muons) l1mu->push_back(0, l1t::Muon(coarse(m.p4), r.integer(0, 1), m.pdgId > 0 ? -1 : 1));
  double ht = 0, mhtX = 0, mhtY = 0;
  for (auto const& j : e.jetAxes) {
    l1jets->push_back(0, l1t::Jet(coarse(j)));
    // The sums take the jets' own momenta, not the coarse copies, so they need not match the
    // stored L1 jets exactly. The missing part is minus the vector sum.
    ht += j.pt();
    mhtX -= j.px();
    mhtY -= j.py();
  }
  // This noise jet sits in a neighbouring crossing and does not enter the sums.
  if (r.chance(0.3)) l1jets->push_back(r.chance(0.5) ? -1 : 1, l1t::Jet(randomP4(r, 10, 10, 3, 0)));
  double const mht = std::hypot(mhtX, mhtY), mhtPhi = math::phiFromXY(mhtX, mhtY);
  // The exponential term is not negative, so the total cannot fall below the jet sum stored next.
  sums->push_back(0,
                  l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(ht + r.exponential(20), 0, 0, 0), l1t::EtSum::kTotalEt));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(ht, 0, 0, 0), l1t::EtSum::kTotalHt));
  sums->push_back(
      0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(mht + r.exponential(5), 0, mhtPhi, 0), l1t::EtSum::kMissingEt));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(mht, 0, mhtPhi, 0), l1t::EtSum::kMissingHt));
  sums->push_back(
      0, l1t::EtSum(XYZTLorentzVector::fromPtEtaPhiM(mht + r.exponential(8), 0, mhtPhi, 0), l1t::EtSum::kMissingEtHF));
  sums->push_back(0, l1t::EtSum(XYZTLorentzVector(), l1t::EtSum::kTotalEtx));  // a kind no table keeps
  e.event.put(e.products.l1EGamma, std::move(eg));
  e.event.put(e.products.l1Sums, std::move(sums));
  e.event.put(e.products.l1Jets, std::move(l1jets));
  e.event.put(e.products.l1Muons, std::move(l1mu));
  // No tau is added above, so this collection is stored empty.
  e.event.put(e.products.l1Taus, std::move(l1tau));
}

// The earlier process's path decisions; the zero-bias path fires at random.
void makeHltResults(SyntheticEvent& e, HltDecisions const& fired) {
  edm::HLTGlobalStatus status(kHltPaths.size());
  // The order must follow kHltPaths, whose entries 0 to 2 are named in makeHltObjects. The loop
  // runs over kHltPaths, so a path added there needs an entry here too.
  bool const decisions[] = {fired.isoMu, fired.ele, fired.jet500, e.random.chance(0.01)};
  for (std::size_t i = 0; i < kHltPaths.size(); ++i)
    status.set(i, edm::HLTPathStatus(decisions[i] ? edm::hlt::Pass : edm::hlt::Fail, decisions[i] ? 0 : 3));
  e.event.put(e.products.hltResults, std::make_unique<edm::TriggerResults>(status, e.hltPaths));
}

}  // namespace

// The path decisions need the result of makeHltObjects. All three steps draw from one random
// stream, so swapping them would change the events a seed gives.
void makeTrigger(SyntheticEvent& e) {
  HltDecisions const fired = makeHltObjects(e);
  makeL1Objects(e);
  makeHltResults(e, fired);
}

}  // namespace pellix::synthetic
