#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "physics/interface/HepMCReader.h"

namespace hepmc {

// The particles and vertices of one event as a file lists them: each
// particle comes from at most one vertex and goes into at most one (a
// record may loop: a parton shower's). Made
// into the event's particles, in the order they were added, with their
// production positions and their mothers and daughters.
class EventGraph {
public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  void clear();
  std::uint32_t addParticle(int pdgId, int status, double px, double py, double pz, double e);
  // A vertex at (x, y, z, t) in the file's units. One at (0, 0, 0, 0) has no
  // position of its own: it has that of the production vertex of its first
  // incoming particle, or the event's when that particle comes from none.
  std::uint32_t addVertex(double x, double y, double z, double t);
  void setProduction(std::uint32_t particle, std::uint32_t vertex) { particles_[particle].production = vertex; }
  // Adds the particle to the vertex's incoming particles, which keep the
  // order of the calls; false when it goes into a vertex already.
  bool addIncoming(std::uint32_t vertex, std::uint32_t particle);
  std::uint32_t endVertex(std::uint32_t particle) const { return particles_[particle].end; }
  std::size_t particleCount() const { return particles_.size(); }
  std::size_t vertexCount() const { return vertices_.size(); }

  // The event's particles and relations: momenta times toGeV, positions
  // (the event's, `eventPosition`, in the file's units) times toCm.
  void build(Event& event, double toGeV, double toCm, reco::Candidate::Point const& eventPosition);

private:
  struct Particle {
    double px, py, pz, e;
    int pdgId, status;
    std::uint32_t production = kNone, end = kNone;
  };
  struct Vertex {
    double x, y, z;
    bool positioned;
  };
  // Lists per vertex, kept in one array: the entries of vertex v are
  // [begin[v], begin[v + 1]).
  struct Lists {
    std::vector<std::uint32_t> begin, entries;
    // From (vertex, particle) pairs, keeping their order per vertex.
    void fill(std::size_t vertices, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& pairs);
    std::uint32_t const* first(std::uint32_t v) const { return entries.data() + begin[v]; }
    std::uint32_t const* last(std::uint32_t v) const { return entries.data() + begin[v + 1]; }
  };
  void placeVertices(reco::Candidate::Point const& eventPosition);

  std::vector<Particle> particles_;
  std::vector<Vertex> vertices_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> incoming_;  // vertex, particle
  std::vector<std::pair<std::uint32_t, std::uint32_t>> outgoing_;
  Lists in_, out_;
  std::vector<reco::Candidate::Point> positions_;
  std::vector<char> state_;
  std::vector<std::uint32_t> chain_;
};

}  // namespace hepmc
