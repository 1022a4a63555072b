#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "physics/interface/GenEventInfo.h"
#include "physics/interface/HepMCReader.h"
#include "physics/src/HepMCEventGraph.h"

namespace hepmc {

class LineChecker;

// What the lines of one event give, whatever the format: its number, units,
// position, weights, cross section and particles; made into an Event with
// the weight names the file gave for it.
class EventBuilder {
public:
  // Starts the event on line `line`, in GeV and mm until a unit line says otherwise.
  void begin(int number, std::uint64_t line);
  void setUnits(LineChecker const& unitLine);
  void setPosition(double x, double y, double z) { position_ = reco::Candidate::Point(x, y, z); }
  std::vector<double>& weights() { return weights_; }
  void setCrossSection(double value, double error) { crossSection_ = GenEventInfo::CrossSection{value, error}; }
  void setWeightNames(std::shared_ptr<GenEventInfo::Names const> names) { names_ = std::move(names); }
  EventGraph& graph() { return graph_; }

  int number() const { return number_; }
  std::uint64_t line() const { return line_; }
  std::size_t weightCount() const { return weights_.size(); }

  Event build();

private:
  int number_ = 0;
  std::uint64_t line_ = 0;
  double toGeV_ = 1, toCm_ = 0.1;
  reco::Candidate::Point position_;
  std::vector<double> weights_;
  std::optional<GenEventInfo::CrossSection> crossSection_;
  std::shared_ptr<GenEventInfo::Names const> names_;
  EventGraph graph_;
};

}  // namespace hepmc
