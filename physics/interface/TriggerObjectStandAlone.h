#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "physics/interface/Candidate.h"

namespace trigger {

// Trigger object type codes, the numbers selections test with type(...).
enum TriggerObjectType : int {
  TriggerElectron = 82,
  TriggerMuon = 83,
  TriggerJet = 85,
  TriggerCluster = 92,
};

}  // namespace trigger

namespace pat {

// A trigger object with its context: the collection it came from, its
// trigger object type codes, and the labels of the filters and the names of
// the paths it passed. Label and path queries accept '*' wildcards.
class TriggerObjectStandAlone : public reco::Candidate {
public:
  using reco::Candidate::Candidate;

  std::string const& collection() const { return collection_; }
  void setCollection(std::string collection) { collection_ = std::move(collection); }
  bool hasCollection(std::string_view pattern) const;

  std::vector<int> const& triggerObjectTypes() const { return types_; }
  void addTriggerObjectType(int type) { types_.push_back(type); }
  bool hasTriggerObjectType(int type) const;

  std::vector<std::string> const& filterLabels() const { return filterLabels_; }
  void addFilterLabel(std::string label) { filterLabels_.push_back(std::move(label)); }
  bool hasFilterLabel(std::string_view pattern) const;

  std::vector<std::string> const& pathNames() const { return pathNames_; }
  void addPathName(std::string name) { pathNames_.push_back(std::move(name)); }
  bool hasPathName(std::string_view pattern) const;

private:
  std::string collection_;
  std::vector<int> types_;
  std::vector<std::string> filterLabels_;
  std::vector<std::string> pathNames_;
};

using TriggerObjectStandAloneCollection = std::vector<TriggerObjectStandAlone>;

}  // namespace pat
