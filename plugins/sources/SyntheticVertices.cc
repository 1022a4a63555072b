/*
 * Draws the primary vertices with a score for each and stores both. The first vertex becomes e.pv,
 * around which the muon builder places its tracks, so this has to run first.
 */
#include <cmath>

#include "plugins/sources/SyntheticBuilders.h"

namespace pellix::synthetic {

void makeVertices(SyntheticEvent& e) {
  SyntheticRandom& r = e.random;
  int const n = r.integer(1, e.limits.vertices);
  auto vertices = std::make_unique<reco::VertexCollection>();
  std::vector<float> scores;
  double const beamX = 0.0107, beamY = 0.0417;
  for (int i = 0; i < n; ++i) {
    // The hard vertex comes first with the most tracks and the largest score.
    int const tracks = i == 0 ? r.integer(30, 80) : r.integer(3, 25);
    // More tracks give a sharper position: 64 tracks give 0.0005, and twice that in z.
    double const sigma = 0.004 / std::sqrt(double(tracks));
    reco::Vertex::Point const pos(beamX + r.gaussian(0, 0.001), beamY + r.gaussian(0, 0.001), r.gaussian(0, 3.5));
    // The smallest draw, 3 tracks, still gives 3 degrees of freedom.
    float const ndof = static_cast<float>(2 * tracks - 3);
    vertices->emplace_back(pos, math::SymMatrix33::diagonal(sigma * sigma, sigma * sigma, 4 * sigma * sigma),
                           static_cast<float>(r.gaussian(ndof, std::sqrt(2 * ndof))), ndof);
    scores.push_back(static_cast<float>(i == 0 ? 2000 + r.exponential(3000) : r.exponential(200) * tracks / 25.0));
  }
  // The position has to be read before the vertices are moved into the event; front() exists
  // because n is at least 1.
  e.pv = vertices->front().position();
  auto handle = e.event.put(e.products.vertices, std::move(vertices));
  auto map = std::make_unique<edm::ValueMap<float>>();
  edm::ValueMap<float>::Filler filler(*map);
  // Scores are matched to vertices by position, so both lists must keep the order of the loop.
  filler.insert(handle, scores.begin(), scores.end());
  filler.fill();
  e.event.put(e.products.scores, std::move(map));
}

}  // namespace pellix::synthetic
