/*
 * Owns the products of one branch type as untyped pointers, one slot per registered branch, and
 * destroys them through the type information of their branch.
 */
#include "framework/interface/Principal.h"

#include "framework/interface/Exception.h"

namespace edm {

// The slots are counted once, here. The registry and history are kept by address and must outlive
// the principal.
Principal::Principal(ProductRegistry const& registry, BranchType type, ProcessHistory const& history)
    : registry_(&registry), type_(type), history_(&history), products_(registry.branches(type).size(), nullptr) {}

Principal::~Principal() { clear(); }

void Principal::insert(std::size_t slot, void const* product) {
  if (products_.at(slot) != nullptr) {
    // The rejected product is destroyed here, since ownership has already passed to insert().
    branch(slot).typeInfo().destroy(product);
    throw Exception(errors::InsertFailure)
        << "The product " << branch(slot).branchName() << " was put twice into the " << branchTypeName(type_) << "\n";
  }
  products_[slot] = product;
}

void Principal::clear() noexcept {
  for (std::size_t slot = 0; slot < products_.size(); ++slot) {
    if (products_[slot]) branch(slot).typeInfo().destroy(products_[slot]);
    products_[slot] = nullptr;
  }
}

}  // namespace edm
