#include "physics/src/HepMCIOGenEventParser.h"

#include <string>

namespace hepmc {

void IOGenEventParser::beginEvent(LineChecker const& line, std::uint64_t lineNumber) {
  event_.begin(line.integer(0), lineNumber);
  // The weights end the line, after their count.
  auto const weightsAt = 11 + static_cast<std::size_t>(line.number(10));
  for (std::size_t i = weightsAt + 1; i < line.fields().size(); ++i) event_.weights().push_back(line.number(i));
  barcodes_.clear();
  ends_.clear();
}

void IOGenEventParser::readEventLine(char kind, LineChecker const& line, std::uint64_t lineNumber) {
  EventGraph& graph = event_.graph();
  if (kind == 'P') {
    std::uint32_t const vertex = currentVertex_;  // the checker let no particle line come before a vertex
    std::uint32_t const particle = graph.addParticle(line.integer(1), line.integer(7), line.number(2), line.number(3),
                                                     line.number(4), line.number(5));
    int const end = line.integer(10);
    if (end != 0 && end == currentBarcode_) {  // an orphan
      graph.addIncoming(vertex, particle);
    } else {
      graph.setProduction(particle, vertex);
      if (end != 0) ends_.emplace_back(particle, end);
    }
  } else if (kind == 'V') {
    currentBarcode_ = line.integer(0);
    currentVertex_ = graph.addVertex(line.number(2), line.number(3), line.number(4), line.number(5));
    barcodes_.add(currentBarcode_, currentVertex_, lineNumber);
  } else if (kind == 'C') {
    event_.setCrossSection(line.number(0), line.number(1));
  }
}

void IOGenEventParser::endEvent() {
  barcodes_.index();
  // After its orphans, a vertex's incoming particles in file order; the
  // checker made sure that the vertices are there.
  for (auto const& [particle, barcode] : ends_) event_.graph().addIncoming(barcodes_.find(barcode), particle);
}

}  // namespace hepmc
