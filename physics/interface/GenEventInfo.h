#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The event-level record of a generator event: its weights, with their names
// when the generator named them, and the cross section it reported with the
// event (its running estimate, in pb). Events of one file share one list of
// names.
class GenEventInfo {
public:
  using Names = std::vector<std::string>;

  struct CrossSection {
    double value = 0;  // pb
    double error = 0;  // pb
  };

  GenEventInfo() = default;
  GenEventInfo(std::vector<double> weights, std::shared_ptr<Names const> weightNames,
               std::optional<CrossSection> crossSection)
      : weights_(std::move(weights)), weightNames_(std::move(weightNames)), crossSection_(crossSection) {}

  std::vector<double> const& weights() const { return weights_; }
  // One name per weight, or none.
  Names const& weightNames() const { return weightNames_ ? *weightNames_ : noNames(); }
  // The shared list itself, to see cheaply whether two events name their weights alike.
  std::shared_ptr<Names const> const& sharedWeightNames() const { return weightNames_; }
  std::optional<CrossSection> const& crossSection() const { return crossSection_; }

private:
  static Names const& noNames() {
    static Names const none;
    return none;
  }

  std::vector<double> weights_;
  std::shared_ptr<Names const> weightNames_;
  std::optional<CrossSection> crossSection_;
};
