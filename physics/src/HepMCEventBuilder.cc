/*
 * Gathers what the lines of one event give until build() makes an Event of it; the units are
 * applied there, so a unit line may also come after particles and vertices.
 */
#include "physics/src/HepMCEventBuilder.h"

#include "physics/src/HepMCLineChecker.h"

namespace hepmc {

// names_ is left as it is, so weight names hold until new ones are set.
void EventBuilder::begin(int number, std::uint64_t line) {
  number_ = number;
  line_ = line;
  toGeV_ = 1;
  toCm_ = 0.1;
  position_ = reco::Candidate::Point(0, 0, 0);
  weights_.clear();
  crossSection_.reset();
  graph_.clear();
}

void EventBuilder::setUnits(LineChecker const& unitLine) {
  // The checker let only GEV or MEV and MM or CM through.
  toGeV_ = unitLine.fields()[0] == "MEV" ? 1e-3 : 1.0;
  toCm_ = unitLine.fields()[1] == "MM" ? 0.1 : 1.0;
}

Event EventBuilder::build() {
  Event event;
  event.number = number_;
  event.line = line_;
  graph_.build(event, toGeV_, toCm_, position_);
  event.info = GenEventInfo(weights_, names_, crossSection_);
  return event;
}

}  // namespace hepmc
