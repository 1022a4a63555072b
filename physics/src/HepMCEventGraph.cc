/*
 * Holds one event as indices into two vectors: a particle knows the vertex it comes from and the
 * one it goes into. The parsers add both while reading; build() then groups the particles by
 * vertex, gives every vertex a position and writes the particles out in the order they were added,
 * so an index here is also the index in the event.
 */
#include "physics/src/HepMCEventGraph.h"

#include "physics/interface/ParticleCharge.h"

namespace hepmc {

void EventGraph::clear() {
  particles_.clear();
  vertices_.clear();
  incoming_.clear();
}

std::uint32_t EventGraph::addParticle(int pdgId, int status, double px, double py, double pz, double e) {
  particles_.push_back(Particle{px, py, pz, e, pdgId, status});
  return static_cast<std::uint32_t>(particles_.size() - 1);
}

std::uint32_t EventGraph::addVertex(double x, double y, double z, double t) {
  // A time alone counts as a position: (0, 0, 0, 5) puts the vertex at the origin for good.
  vertices_.push_back(Vertex{x, y, z, x != 0 || y != 0 || z != 0 || t != 0});
  return static_cast<std::uint32_t>(vertices_.size() - 1);
}

bool EventGraph::addIncoming(std::uint32_t vertex, std::uint32_t particle) {
  if (particles_[particle].end != kNone) return false;
  particles_[particle].end = vertex;
  incoming_.emplace_back(vertex, particle);
  return true;
}

void EventGraph::Lists::fill(std::size_t vertices, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& pairs) {
  // A counting sort. The pairs (0,7), (1,4), (0,9) for two vertices give the counts 0 2 1, summed
  // to the starts 0 2 3, and the entries 7 9 4. Filling moves the starts to 2 3 3, which the shift
  // turns back into 0 2 3.
  begin.assign(vertices + 1, 0);
  for (auto const& [v, p] : pairs) ++begin[v + 1];
  for (std::size_t v = 0; v < vertices; ++v) begin[v + 1] += begin[v];
  entries.resize(pairs.size());
  for (auto const& [v, p] : pairs) entries[begin[v]++] = p;
  // Each begin now holds the next vertex's: shift them back.
  for (std::size_t v = vertices; v > 0; --v) begin[v] = begin[v - 1];
  begin[0] = 0;
}

void EventGraph::placeVertices(reco::Candidate::Point const& eventPosition) {
  // Up the chain of first incoming particles to a vertex with a position,
  // a particle from none (the event's position), a vertex without incoming
  // particles or a loop (no position: the origin); every vertex on the way
  // has that position.
  enum : char { kUnplaced, kOnChain, kPlaced };
  std::size_t const n = vertices_.size();
  state_.assign(n, kUnplaced);
  positions_.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    chain_.clear();
    reco::Candidate::Point position(0, 0, 0);
    for (std::uint32_t u = v; u != kNone;) {
      // Each walk ends by placing its whole chain, so a vertex still marked as on the chain
      // belongs to this walk: a loop. Stopping at placed vertices keeps the work linear.
      if (state_[u] != kUnplaced) {
        if (state_[u] == kPlaced) position = positions_[u];
        break;
      }
      if (vertices_[u].positioned) {
        position = reco::Candidate::Point(vertices_[u].x, vertices_[u].y, vertices_[u].z);
      } else if (in_.first(u) != in_.last(u)) {
        state_[u] = kOnChain;
        chain_.push_back(u);
        u = particles_[*in_.first(u)].production;
        if (u == kNone) position = eventPosition;
        continue;
      }
      // A vertex with its own position or without incoming particles joins the chain too, so that
      // it is placed with the others.
      chain_.push_back(u);
      break;
    }
    for (std::uint32_t const u : chain_) {
      positions_[u] = position;
      state_[u] = kPlaced;
    }
  }
}

void EventGraph::build(Event& event, double toGeV, double toCm, reco::Candidate::Point const& eventPosition) {
  std::size_t const n = particles_.size();
  outgoing_.clear();
  for (std::uint32_t p = 0; p < n; ++p)
    if (particles_[p].production != kNone) outgoing_.emplace_back(particles_[p].production, p);
  in_.fill(vertices_.size(), incoming_);
  out_.fill(vertices_.size(), outgoing_);
  // Needs in_ filled, for the first incoming particles. Positions stay in the file's units until
  // the loop below scales them.
  placeVertices(eventPosition);

  event.particles.reserve(n);
  event.relations.reserve(n, incoming_.size() + outgoing_.size());
  for (Particle const& p : particles_) {
    reco::Candidate::Point const& x = p.production == kNone ? eventPosition : positions_[p.production];
    event.particles.emplace_back(0,
                                 reco::Candidate::LorentzVector(p.px * toGeV, p.py * toGeV, p.pz * toGeV, p.e * toGeV),
                                 reco::Candidate::Point(x.x() * toCm, x.y() * toCm, x.z() * toCm), p.pdgId, p.status);
    event.particles.back().setThreeCharge(pellix::threeChargeOf(p.pdgId));
    if (p.production != kNone)
      for (auto m = in_.first(p.production); m != in_.last(p.production); ++m) event.relations.addMother(*m);
    if (p.end != kNone)
      for (auto d = out_.first(p.end); d != out_.last(p.end); ++d) event.relations.addDaughter(*d);
    event.relations.endParticle();
  }
}

}  // namespace hepmc
