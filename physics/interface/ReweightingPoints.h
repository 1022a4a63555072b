#pragma once
// The points of a reweighted sample in Wilson-coefficient space. Each point
// starts from the parameter card the events were generated with and applies
// its own "set" lines:
//
//   set param_card BLOCK INDEX... VALUE   (or set BLOCK INDEX... VALUE)
//   set param_card NAME VALUE             (or set NAME VALUE; NAME from the card's comments)
//
// Block and parameter names compare without case; "#" starts a comment.
// The coefficients are the parameters that at least one point moves away
// from the card, in card order, named after the card's comments unless a
// renaming map names them otherwise.
#include <map>
#include <string>
#include <vector>

#include "physics/interface/LHEParameterCard.h"
#include "physics/interface/LHEWeightDeclarations.h"

namespace pellix::eft {

class ReweightingPoints {
public:
  // Throws edm::Exception (Configuration) naming `context` and the weight or
  // the renaming at fault: a line that is not a set line, a parameter the
  // card lacks, a value that is not a number, a renaming of no coefficient,
  // two coefficients of one name.
  // A parameter without a name in the card is called block_index
  // ("smeft_7") in lower case.
  ReweightingPoints(lhef::ParameterCard const& card, std::vector<lhef::WeightDeclaration> const& points,
                    std::map<std::string, std::string> const& renames, std::string const& context);

  std::vector<std::string> const& coefficientNames() const { return names_; }
  std::vector<std::string> const& pointIds() const { return ids_; }
  // values()[p][c]: coefficient c at declared point p.
  std::vector<std::vector<double>> const& values() const { return values_; }
  // The coefficients at the card's own point, where the events were generated.
  std::vector<double> const& reference() const { return reference_; }

private:
  std::vector<std::string> names_;
  std::vector<std::string> ids_;
  std::vector<std::vector<double>> values_;
  std::vector<double> reference_;
};

}  // namespace pellix::eft
