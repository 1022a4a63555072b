/*
 * Checks each read or put of a module against what the module declared and against the principal
 * at hand. Reads go through consumeInfo(), which returns the resolved request. Puts use
 * putTokenSlot() for the slot and writablePrincipal() for the target. The remaining functions only
 * word the errors, with the module label in each message.
 */
#include "framework/interface/ProductAccess.h"

namespace edm {

detail::ConsumeInfo const& ProductAccess::consumeInfo(EDGetToken token) const {
  auto const& consumed = module_->consumed();
  // A token is an index into the consumed list, so the range must be tested before the access
  // below.
  if (token.index() >= consumed.size())
    throw Exception(errors::LogicError) << "Module '" << module_->label()
                                        << "' reads with a token it did not get from consumes<>()\n";
  detail::ConsumeInfo const& info = consumed[token.index()];
  // Slots are counted separately for each branch type. The same number would mean another product
  // in a principal of a different type.
  if (info.branchType != principal_->branchType())
    throw Exception(errors::LogicError) << "Module '" << module_->label() << "' reads the "
                                        << branchTypeName(info.branchType) << " product '" << info.request.tag.encode()
                                        << "' from the " << branchTypeName(principal_->branchType()) << "\n";
  return info;
}

std::size_t ProductAccess::putTokenSlot(EDPutToken token) const {
  auto const& produced = module_->produced();
  // The order of the two tests matters: the entry is read only if the index is in range.
  if (token.index() >= produced.size() || produced[token.index()].branchType != principal_->branchType())
    throw Exception(errors::LogicError) << "Module '" << module_->label() << "' puts into the "
                                        << branchTypeName(principal_->branchType())
                                        << " with a token not declared for it\n";
  return produced[token.index()].slot;
}

Principal& ProductAccess::writablePrincipal() const {
  // A null writable_ marks access that may only read.
  if (!writable_)
    throw Exception(errors::LogicError) << "Module '" << module_->label() << "' cannot put products into this "
                                        << branchTypeName(principal_->branchType()) << "\n";
  return *writable_;
}

void ProductAccess::throwWrongType(BranchDescription const& branch, std::string const& asked) const {
  throw Exception(errors::LogicError) << "Module '" << module_->label() << "' reads the product " << branch.branchName()
                                      << " of class " << branch.className() << " as " << asked << "\n";
}

// The slot must be valid, as the message takes the branch name from it.
void ProductAccess::throwNullPut(std::size_t slot) const {
  throw Exception(errors::InsertFailure) << "Module '" << module_->label() << "' puts a null pointer as "
                                         << principal_->branch(slot).branchName() << "\n";
}

}  // namespace edm
