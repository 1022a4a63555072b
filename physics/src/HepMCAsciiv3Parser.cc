/*
 * Turns the checked lines of an Asciiv3 event into the event's graph. Vertices and particles go
 * into the graph at once, but the links between them are first just noted, since a line may name a
 * particle or vertex that comes later. endEvent() makes the links when all lines are in, and
 * throws EventProblem with the line at fault. beginEvent() has to come first, as it empties what
 * the last event left.
 */
#include "physics/src/HepMCAsciiv3Parser.h"

#include <string>

namespace hepmc {

void Asciiv3Parser::beginEvent(LineChecker const& line, std::uint64_t lineNumber) {
  event_.begin(line.integer(0), lineNumber);
  eventLine_ = lineNumber;
  verticesAnnounced_ = static_cast<std::size_t>(line.number(1));
  if (line.fields().size() == 8) event_.setPosition(line.number(4), line.number(5), line.number(6));  // "@ x y z t"
  parents_.clear();
  particleLines_.clear();
  vertexIds_.clear();
  listed_.clear();
}

void Asciiv3Parser::readEventLine(char kind, LineChecker const& line, std::uint64_t lineNumber) {
  auto const& f = line.fields();
  if (kind == 'P') {
    readParticle(line, lineNumber);
  } else if (kind == 'V') {
    readVertex(line, lineNumber);
  } else if (kind == 'W') {
    for (std::size_t i = 0; i < f.size(); ++i) event_.weights().push_back(line.number(i));
  } else if (kind == 'A' && f.size() >= 4 && f[0] == "0" && f[1] == "GenCrossSection") {
    event_.setCrossSection(line.number(2), line.number(3));
  }
}

void Asciiv3Parser::readVertex(LineChecker const& line, std::uint64_t lineNumber) {
  auto const& f = line.fields();
  EventGraph& graph = event_.graph();
  // The checker let "@ x y z t" through only at the end.
  std::size_t const x = f.size() - 4;
  // With fewer than 4 fields x has wrapped round, so the size test has to come before f[x - 1] is
  // read.
  std::uint32_t const vertex =
      f.size() >= 5 && f[x - 1] == "@"
          ? graph.addVertex(line.number(x), line.number(x + 1), line.number(x + 2), line.number(x + 3))
          : graph.addVertex(0, 0, 0, 0);
  vertexIds_.add(line.integer(0), vertex, lineNumber);
  for (std::uint32_t const id : line.listedParticles()) listed_.push_back(Listed{vertex, id - 1, lineNumber});
}

void Asciiv3Parser::readParticle(LineChecker const& line, std::uint64_t lineNumber) {
  event_.graph().addParticle(line.integer(2), line.integer(8), line.number(3), line.number(4), line.number(5),
                             line.number(6));
  parents_.push_back(line.integer(1));
  particleLines_.push_back(lineNumber);
}

void Asciiv3Parser::endEvent() {
  // Particle ids and the ids in the lists count the event's particles from
  // 1; the checker made sure that they are all there.
  EventGraph& graph = event_.graph();
  // The lists go in before the parents are looked at, so that endVertex() below finds the vertex a
  // mother is listed for.
  for (Listed const& l : listed_)
    if (!graph.addIncoming(l.vertex, l.particle))
      throw EventProblem{l.line, "particle " + std::to_string(l.particle + 1) + " goes into two vertices"};

  vertexIds_.index();
  for (std::uint32_t p = 0; p < parents_.size(); ++p) {
    int const parent = parents_[p];
    if (parent > 0) {
      auto const mother = static_cast<std::uint32_t>(parent - 1);
      // With no lists and parents 0, 1, 1, the second particle makes an end vertex for the first,
      // and the third then finds that vertex and shares it.
      std::uint32_t vertex = graph.endVertex(mother);
      if (vertex == EventGraph::kNone) {
        vertex = graph.addVertex(0, 0, 0, 0);
        graph.addIncoming(vertex, mother);
      }
      graph.setProduction(p, vertex);
    } else if (parent < 0) {
      // The checker tested just the range of the id, not that a V line gives it.
      std::uint32_t const vertex = vertexIds_.find(parent);
      if (vertex == EventGraph::kNone)
        throw EventProblem{particleLines_[p],
                           "the particle comes from vertex " + std::to_string(parent) + ", which has no vertex line"};
      graph.setProduction(p, vertex);
    }
  }
  // Counted last, for the vertices made above are part of the announced number.
  if (graph.vertexCount() != verticesAnnounced_)
    throw EventProblem{eventLine_, "the event announces " + std::to_string(verticesAnnounced_) +
                                       " vertices and its lines give " + std::to_string(graph.vertexCount())};
}

}  // namespace hepmc
