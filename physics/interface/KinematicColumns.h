#pragma once
#include <vector>

#include "dataformats/interface/FlatTable.h"

namespace pellix {

// The pt, eta, phi and mass columns of a table of candidates (any range of
// objects with those accessors), rounded to the precision the object
// tables use.
template <class Candidates>
void addKinematicColumns(Candidates const& candidates, FlatTable& table) {
  std::vector<float> pt, eta, phi, mass;
  for (auto const& c : candidates) {
    pt.push_back(static_cast<float>(c.pt()));
    eta.push_back(static_cast<float>(c.eta()));
    phi.push_back(static_cast<float>(c.phi()));
    mass.push_back(static_cast<float>(c.mass()));
  }
  table.addColumn<float>("pt", pt, "transverse momentum (GeV)", FlatTable::ColumnType::Float32, 10);
  table.addColumn<float>("eta", eta, "pseudorapidity", FlatTable::ColumnType::Float32, 12);
  table.addColumn<float>("phi", phi, "azimuthal angle", FlatTable::ColumnType::Float32, 12);
  table.addColumn<float>("mass", mass, "mass (GeV)", FlatTable::ColumnType::Float32, 10);
}

}  // namespace pellix
