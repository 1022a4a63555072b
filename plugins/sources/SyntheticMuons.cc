/*
 * Draws the event's muons and stores them with their tracks. For each muon it picks a charge and a
 * momentum, appends three tracks to one shared collection and builds the chamber matches. The
 * tracks go into the event before the muons, which refer to them by position. It needs e.pv to be
 * set beforehand, and it fills e.muons, from which the trigger builder later makes its objects.
 */
#include <cmath>

#include "plugins/sources/SyntheticBuilders.h"
#include "plugins/sources/SyntheticKinematics.h"

namespace pellix::synthetic {

namespace {

// Appends a muon's tracker, muon-system and global tracks; returns the
// number of muon stations it crossed.
int addTracks(reco::TrackCollection& tracks, SyntheticRandom& r, reco::Vertex::Point const& pv,
              XYZTLorentzVector const& p4, int charge) {
  // One reference point, smeared around the vertex, serves all three tracks, so they agree on
  // where the muon starts.
  reco::Track::Point const ref(pv.x() + r.gaussian(0, 0.002), pv.y() + r.gaussian(0, 0.002),
                               pv.z() + r.gaussian(0, 0.01));
  reco::Track::Vector const mom(p4.px(), p4.py(), p4.pz());
  bool const prompt = r.chance(0.9);
  // A muon that is not prompt gets at most 2 pixel layers and, further down, no highPurity flag.
  int const pixelLayers = prompt ? r.integer(3, 4) : r.integer(0, 2);
  int const stripLayers = r.integer(6, 12);
  // Valid strip hits are the layer count plus up to 3, so they cannot fall below the layers with a
  // hit.
  reco::HitPattern::Counts hits{
      pixelLayers, stripLayers + r.integer(0, 3), 0, r.integer(0, 1), 0, r.integer(0, 2), pixelLayers, stripLayers};
  // The relative error grows with pt: at 100 it is 0.01 + 0.01, which gives an error of 2.
  double const ptError = p4.pt() * (0.01 + 0.0001 * p4.pt());
  // Two degrees of freedom per layer less 5: 4 pixel and 10 strip layers give 23, and the smallest
  // case, 0 and 6, still gives 7.
  tracks.emplace_back(r.uniform(0.5, 1.5) * 2 * (pixelLayers + stripLayers), 2.0 * (pixelLayers + stripLayers) - 5, ref,
                      mom, charge, ptError, reco::HitPattern(hits));
  // This has to come before the next emplace_back, while back() is still the tracker track.
  if (prompt) tracks.back().setQuality(reco::Track::highPurity);
  int const stations = r.integer(1, 4);
  reco::HitPattern::Counts muonHits{0, 0, 6 * stations + r.integer(0, 10), 0, 0, 0, 0, 0};
  tracks.emplace_back(r.uniform(10, 40), 6.0 * stations, ref, mom, charge, 5 * ptError, reco::HitPattern(muonHits));
  // The global track combines the tracker's hits with the muon hits of the track just added.
  reco::HitPattern::Counts globalHits = hits;
  globalHits.validMuonHits = muonHits.validMuonHits;
  tracks.emplace_back(r.uniform(0.6, 2.0) * 2 * (pixelLayers + stripLayers + stations),
                      2.0 * (pixelLayers + stripLayers + stations), ref, mom, charge, ptError,
                      reco::HitPattern(globalHits));
  return stations;
}

// One matched chamber per station, each with its best segment.
std::vector<reco::MuonChamberMatch> chamberMatches(SyntheticRandom& r, XYZTLorentzVector const& p4, int stations) {
  std::vector<reco::MuonChamberMatch> matches;
  for (int s = 1; s <= stations; ++s) {
    reco::MuonChamberMatch c;
    c.detector = std::fabs(p4.eta()) < 1.2 ? reco::MuonChamberMatch::DT : reco::MuonChamberMatch::CSC;
    c.station = s;
    c.x = static_cast<float>(r.uniform(-100, 100));
    c.y = static_cast<float>(r.uniform(-100, 100));
    // The error widens outwards, from 1 at station 1 to 2.5 at station 4.
    c.xErr = c.yErr = static_cast<float>(0.5 + s * 0.5);
    c.segmentMatches.push_back({static_cast<float>(c.x + r.gaussian(0, 1)), static_cast<float>(c.y + r.gaussian(0, 2)),
                                0.1f, s == 4 ? 0.f : 0.3f,
                                reco::MuonSegmentMatch::BestInChamber | reco::MuonSegmentMatch::ArbitratedToMuon});
    matches.push_back(std::move(c));
  }
  return matches;
}

}  // namespace

void makeMuons(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  int const n = r.integer(0, e.limits.muons);
  auto tracks = std::make_unique<reco::TrackCollection>();
  std::vector<pat::Muon> muons;
  for (int i = 0; i < n; ++i) {
    int const charge = r.chance(0.5) ? 1 : -1;
    auto const p4 = randomP4(r, 15, 3, 2.4, massOf(13));
    pat::Muon mu(charge, p4, e.pv, -13 * charge, 1);
    e.muons.push_back({p4, -13 * charge});
    int const stations = addTracks(*tracks, r, e.pv, p4, charge);
    mu.setType(reco::Muon::GlobalMuon | reco::Muon::TrackerMuon | reco::Muon::StandAloneMuon |
               (r.chance(0.95) ? reco::Muon::PFMuon : 0u));
    mu.setBestTrack(reco::Muon::CombinedTrack);
    mu.setCombinedQuality({static_cast<float>(r.exponential(2)), static_cast<float>(r.exponential(5))});
    mu.setMatches(chamberMatches(r, p4, stations));
    muons.push_back(std::move(mu));
  }
  // A TrackRef needs the handle that put returns, so the muons wait in a local vector until the
  // tracks are stored.
  auto trackHandle = e.event.put(e.products.muonTracks, std::move(tracks));
  for (std::size_t i = 0; i < muons.size(); ++i) {
    // addTracks appends tracker, muon-system and global track in that order, so muon 1 owns tracks
    // 3, 4 and 5.
    muons[i].setInnerTrack(reco::TrackRef(trackHandle, 3 * i));
    muons[i].setOuterTrack(reco::TrackRef(trackHandle, 3 * i + 1));
    muons[i].setGlobalTrack(reco::TrackRef(trackHandle, 3 * i + 2));
  }
  e.muonHandle = e.event.put(e.products.muons, std::make_unique<pat::MuonCollection>(std::move(muons)));
}

}  // namespace pellix::synthetic
