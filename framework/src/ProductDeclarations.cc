/*
 * Finds the slot a module declared for a put, and records requests whose product is already
 * resolved.
 */
#include "framework/interface/ProductDeclarations.h"

#include "framework/interface/Exception.h"

namespace edm {

std::size_t ProductDeclarations::putSlot(ProductTypeInfo const& type, std::string const& instance,
                                         BranchType branchType, std::string const& who) const {
  // All three of branch type, instance name and exact type must agree; a class derived from the
  // declared one does not match.
  for (auto const& p : produces_)
    if (p.branchType == branchType && p.instance == instance && p.type->type() == type.type()) return p.slot;
  throw Exception(errors::InsertFailure) << "Module '" << who << "' puts a product of class " << type.className()
                                         << " with instance name '" << instance << "' into the "
                                         << branchTypeName(branchType)
                                         << " but did not declare it with produces<>() in its constructor\n";
}

// The caller supplies the slot, so no lookup by tag happens here. The tag is kept as part of the
// stored request.
EDGetToken ProductDeclarations::consumeResolved(ProductTypeInfo const& type, InputTag const& tag, BranchType branchType,
                                                std::size_t slot) {
  detail::ConsumeInfo info{
      ProductRequest{type.className(), tag, branchTypeName(branchType)}, branchType, &type, nullptr, slot, {}};
  consumes_.push_back(std::move(info));
  // The token is the position of the new entry, 0 for the first. Entries must therefore keep their
  // order, or issued tokens would point to other requests.
  return EDGetToken(static_cast<unsigned int>(consumes_.size() - 1));
}

}  // namespace edm
