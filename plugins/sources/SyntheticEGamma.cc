/*
 * Draws the electrons and photons of a synthetic event along with the calorimeter objects behind
 * them. The four-momenta are drawn first, electrons before photons, and the clusters,
 * superclusters and photon cores derived from them are put in that order, because each refers to
 * the one before through its handle. The electrons and photons are then built on top, sharing one
 * index with the momenta and superclusters. Their momenta and the electron handle stay in the
 * SyntheticEvent for later builders.
 */
#include <cmath>

#include "plugins/sources/SyntheticBuilders.h"
#include "plugins/sources/SyntheticKinematics.h"

namespace pellix::synthetic {

namespace {

// The calorimeter side of the electrons (first) and photons: a cluster, a
// seed and a neighbouring rec hit and a supercluster each, and the photons'
// cores.
struct Showers {
  // Entry i belongs to supercluster i: the electrons take the first nEle places and the photons
  // the rest.
  std::vector<XYZTLorentzVector> p4;
  edm::OrphanHandle<reco::SuperClusterCollection> superClusters;
  edm::OrphanHandle<reco::PhotonCoreCollection> photonCores;
};

// Also puts the rec hits of barrel and endcap, each collection even when it is empty.
Showers makeShowers(SyntheticEvent& e, int nEle, int nPho) {
  SyntheticRandom& r = e.random;
  Showers showers;
  auto clusters = std::make_unique<reco::CaloClusterCollection>();
  std::vector<EcalRecHit> eb, ee;
  for (int i = 0; i < nEle + nPho; ++i) {
    bool const electron = i < nEle;
    auto const p4 = randomP4(r, 20, electron ? 7 : 15, 2.5, electron ? massOf(11) : 0);
    showers.p4.push_back(p4);
    // makeEGamma applies the same 1.479 boundary when it flags an object as barrel; the two must
    // agree, or the flag would point to the wrong hit collection.
    bool const barrel = std::fabs(p4.eta()) < 1.479;
    // Crystal ids: detector 3, sub-detector 1 (barrel) or 2 (endcap), then a cell number.
    std::uint32_t const seedId =
        (3u << 28) | ((barrel ? 1u : 2u) << 25) | static_cast<std::uint32_t>(r.integer(0, 60000) * 4 + i);
    // The seed hit holds 30 to 80% of the object's energy, and its neighbour, with the next id, a
    // tenth of the seed's.
    double const seedEnergy = p4.energy() * r.uniform(0.3, 0.8);
    std::uint32_t flags = 0;
    // The flags add up: a seed of 200 gets only the gain 6 bit, one of 2000 gets both.
    if (seedEnergy > 150) flags |= 1u << EcalRecHit::kHasSwitchToGain6;
    if (seedEnergy > 1500) flags |= 1u << EcalRecHit::kHasSwitchToGain1;
    (barrel ? eb : ee).emplace_back(DetId(seedId), static_cast<float>(seedEnergy), flags);
    (barrel ? eb : ee).emplace_back(DetId(seedId + 1), static_cast<float>(seedEnergy * 0.1), 0u);
    clusters->emplace_back(p4.energy() * r.uniform(0.9, 1.0), DetId(seedId));
  }
  // The superclusters point into the put collection, so the clusters have to go into the event
  // before them.
  auto clusterHandle = e.event.put(e.products.clusters, std::move(clusters));
  auto superClusters = std::make_unique<reco::SuperClusterCollection>();
  for (std::size_t i = 0; i < showers.p4.size(); ++i)
    superClusters->emplace_back(showers.p4[i].energy() * 0.98, reco::CaloClusterPtr(clusterHandle, i));
  showers.superClusters = e.event.put(e.products.superClusters, std::move(superClusters));
  auto cores = std::make_unique<reco::PhotonCoreCollection>();
  // Only photons get cores, so core 0 belongs to supercluster nEle.
  for (std::size_t i = nEle; i < showers.p4.size(); ++i)
    cores->emplace_back(reco::SuperClusterRef(showers.superClusters, i),
                        reco::SuperClusterRef(showers.superClusters, i));
  showers.photonCores = e.event.put(e.products.photonCores, std::move(cores));
  e.event.put(e.products.hitsEB, std::make_unique<edm::SortedCollection<EcalRecHit>>(std::move(eb)));
  e.event.put(e.products.hitsEE, std::make_unique<edm::SortedCollection<EcalRecHit>>(std::move(ee)));
  return showers;
}

}  // namespace

void makeEGamma(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  // Electrons are drawn before photons; swapping the two would change every event made from the
  // same random stream.
  int const nEle = r.integer(0, e.limits.electrons), nPho = r.integer(0, e.limits.photons);
  Showers const showers = makeShowers(e, nEle, nPho);
  auto electrons = std::make_unique<pat::ElectronCollection>();
  auto photons = std::make_unique<pat::PhotonCollection>();
  for (std::size_t i = 0; i < showers.p4.size(); ++i) {
    bool const barrel = std::fabs(showers.p4[i].eta()) < 1.479;
    if (i < static_cast<std::size_t>(nEle)) {
      int const charge = r.chance(0.5) ? 1 : -1;
      // The id is opposite in sign to the charge: charge +1 gives -11, the positron.
      pat::Electron electron(charge, showers.p4[i], e.pv, -11 * charge, 1);
      reco::SuperClusterRef const sc(showers.superClusters, i);
      electron.setSuperClusters(sc, sc);  // energy corrections keep the supercluster here
      electron.setIsEB(barrel);
      // Kept with its signed id, because the generator step falls back on these electrons when
      // there are fewer than two muons.
      e.electrons.push_back({showers.p4[i], -11 * charge});
      electrons->push_back(std::move(electron));
    } else {
      pat::Photon g(0, showers.p4[i], e.pv, 22, 1);
      // Takes the electrons off the shared index: with 2 electrons, the photon at i = 2 has
      // supercluster 2 but core 0.
      g.setPhotonCore(reco::PhotonCoreRef(showers.photonCores, i - nEle));
      g.setIsEB(barrel);
      e.photons.push_back(showers.p4[i]);
      photons->push_back(std::move(g));
    }
  }
  // makeJets reads this handle to find the electrons overlapping a jet, so the electrons must be
  // put before the jets are built.
  e.electronHandle = e.event.put(e.products.electrons, std::move(electrons));
  e.event.put(e.products.photons, std::move(photons));
}

}  // namespace pellix::synthetic
