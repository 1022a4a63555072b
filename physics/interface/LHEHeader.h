#pragma once
#include <string>
#include <vector>

#include "physics/interface/LHEParameterCard.h"
#include "physics/interface/LHEWeightDeclarations.h"

namespace lhef {

// One process of the <init> block: its cross section XSECUP, error XERRUP
// and maximum weight XMAXUP (pb), and its id LPRUP.
struct ProcessInit {
  double crossSection = 0;
  double crossSectionError = 0;
  double maxWeight = 0;
  int id = 0;
};

// What the header and <init> block of a Les Houches event file tell about
// all its events: the weights each event carries, the parameter card, the
// processes with their cross sections, and how the run card normalised the
// weights. Events of one file share one header (LHEEventProduct::sharedHeader()).
struct Header {
  std::string file;  // the file's path, for messages (empty for a header made without a file)
  WeightDeclarations weights;
  ParameterCard parameterCard;
  std::vector<ProcessInit> processes;  // in <init> order; empty before (or without) <init>
  int weightingStrategy = 0;           // IDWTUP
  std::string eventNorm;               // the run card's event_norm ("average", "sum", ...), or empty
};

}  // namespace lhef
