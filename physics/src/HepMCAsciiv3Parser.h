#pragma once
#include <cstdint>
#include <vector>

#include "physics/src/HepMCFormatParser.h"

namespace hepmc {

// The Asciiv3 format (before the events, "W name ..." names the weights).
// An event: "E number vertices particles [@ x y z t]", "U", "W weight ...",
// attributes "A id name value" (the event's cross section is
// "A 0 GenCrossSection value error ..."), vertices "V id status
// [incoming,...] [@ x y z t]" and particles "P id parent pdgId px py pz e m
// status". A particle's parent is a vertex id, or a particle: then it comes
// from the vertex that particle goes into, one of its own when it goes into
// none; 0 is none. The event line counts every vertex, those without a
// line of their own too.
class Asciiv3Parser : public FormatParser {
public:
  explicit Asciiv3Parser(EventBuilder& event) : event_(event) {}
  void beginEvent(LineChecker const& line, std::uint64_t lineNumber) override;
  void readEventLine(char kind, LineChecker const& line, std::uint64_t lineNumber) override;
  void endEvent() override;

private:
  void readVertex(LineChecker const& line, std::uint64_t lineNumber);
  void readParticle(LineChecker const& line, std::uint64_t lineNumber);

  struct Listed {
    std::uint32_t vertex, particle;
    std::uint64_t line;
  };
  EventBuilder& event_;
  std::vector<int> parents_;  // of each particle
  std::vector<std::uint64_t> particleLines_;
  VertexNumbers vertexIds_{"id"};
  std::vector<Listed> listed_;  // the vertices' incoming particles
  std::uint64_t eventLine_ = 0;
  std::size_t verticesAnnounced_ = 0;
};

}  // namespace hepmc
