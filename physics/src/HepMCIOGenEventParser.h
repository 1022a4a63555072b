#pragma once
#include <cstdint>
#include <vector>

#include "physics/src/HepMCFormatParser.h"

namespace hepmc {

// The IO_GenEvent format. An event: "E number mpi scale alphaQCD alphaQED
// process signalVertex vertices beam1 beam2 nRandom random... nWeights
// weight...", "N count "name"..." (the weight names), "U", "C value error"
// (the cross section), vertices "V barcode id x y z t orphans outgoing
// nWeights weight..." each followed by its particles "P barcode pdgId px py
// pz e m status theta phi endVertex nFlows flow...". A vertex's particles
// come from it, but for those that go into it (its orphans, which come
// from none).
class IOGenEventParser : public FormatParser {
public:
  explicit IOGenEventParser(EventBuilder& event) : event_(event) {}
  void beginEvent(LineChecker const& line, std::uint64_t lineNumber) override;
  void readEventLine(char kind, LineChecker const& line, std::uint64_t lineNumber) override;
  void endEvent() override;

private:
  EventBuilder& event_;
  VertexNumbers barcodes_{"barcode"};
  std::uint32_t currentVertex_ = 0;
  int currentBarcode_ = 0;
  std::vector<std::pair<std::uint32_t, int>> ends_;  // particle, barcode of the vertex it goes into
};

}  // namespace hepmc
