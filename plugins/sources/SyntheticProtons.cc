/*
 * Makes forward protons and the local tracks they are built from. A first loop draws the arms that
 * saw a proton and appends two tracks for each; once those are stored, a second loop builds one
 * proton from both tracks and two more from one track each.
 */
#include "physics/interface/QuorpDetId.h"
#include "plugins/sources/SyntheticBuilders.h"
#include "plugins/sources/SyntheticKinematics.h"

namespace pellix::synthetic {

void makeProtons(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  // Tracks in two stations per arm, pixel units at station 0 and 2; a proton
  // seen in an arm leaves one track in each station.
  auto tracks = std::make_unique<QuorpLocalTrackLiteCollection>();
  // Entry i owns tracks 2 * i and 2 * i + 1; an arm without a proton adds to neither list, so the
  // numbering has no gaps.
  std::vector<std::pair<std::uint32_t, double>> seen;  // arm, xi
  for (std::uint32_t arm = 0; arm < 2; ++arm) {
    if (!r.chance(0.4)) continue;
    double const xi = r.uniform(0.02, 0.15);
    for (std::uint32_t station : {0u, 2u}) {
      QuorpDetId const id(station == 0 ? QuorpDetId::Pixel : QuorpDetId::Strip, arm, station, 3);
      // The position follows xi, so both stations see nearly the same value: 0.1 gives about 8.
      tracks->emplace_back(id.rawId(), static_cast<float>(xi * 80 + r.gaussian(0, 0.1)),
                           static_cast<float>(r.gaussian(0, 1)), static_cast<float>(r.gaussian(0, 0.05)), 0.05f);
    }
    seen.emplace_back(arm, xi);
  }
  auto trackHandle = e.event.put(e.products.localTracks, std::move(tracks));
  auto multi = std::make_unique<reco::ForwardProtonCollection>();
  auto single = std::make_unique<reco::ForwardProtonCollection>();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    auto [arm, xi] = seen[i];
    // The proton keeps the share 1 - xi of the beam energy: 0.1 gives 5850 in arm 0 and -5850 in
    // arm 1.
    float const pz = static_cast<float>((arm == 0 ? 1 : -1) * kBeamEnergy * (1 - xi));
    QuorpLocalTrackLiteRef const near(trackHandle, 2 * i), far(trackHandle, 2 * i + 1);
    multi->emplace_back(reco::ForwardProton::Vector(0, 0, pz), std::vector<QuorpLocalTrackLiteRef>{near, far});
    single->emplace_back(reco::ForwardProton::Vector(0, 0, pz), std::vector<QuorpLocalTrackLiteRef>{near});
    single->emplace_back(reco::ForwardProton::Vector(0, 0, pz), std::vector<QuorpLocalTrackLiteRef>{far});
  }
  e.event.put(e.products.multiRP, std::move(multi));
  e.event.put(e.products.singleRP, std::move(single));
}

}  // namespace pellix::synthetic
