#pragma once
#include <string>

#include "physics/interface/LHEParameterCard.h"
#include "physics/interface/LHEWeightDeclarations.h"

namespace lhef {

// What the header of a Les Houches event file tells about all its events:
// the weights each event carries and the parameter card. Events of one file
// share one header (LHEEventProduct::sharedHeader()).
struct Header {
  std::string file;  // the file's path, for messages (empty for a header made without a file)
  WeightDeclarations weights;
  ParameterCard parameterCard;
};

}  // namespace lhef
