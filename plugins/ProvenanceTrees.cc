/*
 * Records a job's configuration and processing history as entries in two trees of text branches.
 * Both fill functions hand their rows to StringColumns, which creates one branch per name and then
 * fills the branches directly. The trees' own entry counts therefore do not follow along.
 */
#include "plugins/ProvenanceTrees.h"

#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSetRegistry.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TTree.h"

#include <string>
#include <vector>

namespace edm {

namespace poolNames {
std::string const& metaDataTreeName() {
  static std::string const name = "MetaData";
  return name;
}
std::string const& parameterSetsTreeName() {
  static std::string const name = "ParameterSets";
  return name;
}
}  // namespace poolNames

namespace {

// String branches filled one entry at a time, each on its own (the tree's
// entry count is set afterwards from the branches).
class StringColumns {
public:
  StringColumns(TTree* tree, std::vector<std::string> const& names, int basketSize) {
    if (!tree) throw Exception(errors::LogicError) << "No tree given for the provenance branches\n";
    for (auto const& name : names)
      branches_.push_back(tree->Branch(name.c_str(), nullptr, (name + "/C").c_str(), basketSize));
  }
  // The values must come in the order of the branch names, with at least one for each branch.
  void fill(std::vector<std::string> const& values) {
    for (std::size_t i = 0; i < branches_.size(); ++i) {
      // The address is set anew for each row and read by the Fill just below, so the strings need
      // to live only until this call returns.
      branches_[i]->SetAddress(const_cast<char*>(values[i].c_str()));
      branches_[i]->Fill();
    }
  }

private:
  std::vector<TBranch*> branches_;
};

}  // namespace

void fillParameterSetBranch(TTree* parameterSetsTree, int basketSize) {
  StringColumns columns(parameterSetsTree, {"ID", "pset"}, basketSize);
  for (auto const& [id, text] : pset::Registry::instance().canonicalForms()) columns.fill({id.toString(), text});
}

void fillProcessHistoryBranch(TTree* metaDataTree, int basketSize, ProcessHistoryRegistry const& registry) {
  StringColumns columns(metaDataTree, {"ProcessHistoryID", "processName", "parameterSetID", "releaseVersion"},
                        basketSize);
  // A process found in two histories is written once for each, and an invalid parameterSetID
  // becomes an empty string.
  for (auto const& [id, history] : registry)
    for (auto const& process : history)
      columns.fill({id.toString(), process.processName,
                    process.parameterSetID.isValid() ? process.parameterSetID.toString() : std::string(),
                    process.releaseVersion});
}

}  // namespace edm
