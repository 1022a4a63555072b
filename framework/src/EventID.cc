/*
 * Writes event and product identifiers as readable text and gives each branch type its name.
 */
#include "framework/interface/EventID.h"
#include "framework/interface/BranchType.h"
#include "framework/interface/ProductID.h"

#include <array>

namespace edm {

std::ostream& operator<<(std::ostream& out, EventID const& id) {
  return out << "run: " << id.run() << " lumi: " << id.luminosityBlock() << " event: " << id.event();
}

std::ostream& operator<<(std::ostream& out, ProductID const& id) {
  return out << id.processIndex() << ':' << id.productIndex();
}

std::string const& branchTypeName(BranchType type) {
  // The names must stand in the order of the BranchType values that index them; at() throws for a
  // value beyond the last.
  static std::array<std::string, NumBranchTypes> const names{"Event", "LuminosityBlock", "Run"};
  return names.at(type);
}

}  // namespace edm
