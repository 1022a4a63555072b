#pragma once
// Provenance of an output file: the job's parameter sets and the process
// histories of what it wrote, as trees of string branches. The caller
// creates the trees (names below), calls these functions at closing, then
// sets the entry counts from the branches (TTree::SetEntries(-1)).
//
//   parameter-set tree: one entry per registered set,
//     "ID" (hexadecimal set ID) and "pset" (canonical text of its tracked content)
//   metadata tree: one entry per process of every history,
//     "ProcessHistoryID", "processName", "parameterSetID", "releaseVersion"

#include "framework/interface/ProcessHistory.h"

class TTree;

namespace edm {

namespace poolNames {
std::string const& metaDataTreeName();       // "MetaData"
std::string const& parameterSetsTreeName();  // "ParameterSets"
}  // namespace poolNames

// Every set of edm::pset::Registry.
void fillParameterSetBranch(TTree* parameterSetsTree, int basketSize);
void fillProcessHistoryBranch(TTree* metaDataTree, int basketSize, ProcessHistoryRegistry const& registry);

}  // namespace edm
