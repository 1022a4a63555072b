/*
 * Builds the record of one product branch from its identifying parts and composes the branch name
 * from four of them at construction.
 */
#include "framework/interface/BranchDescription.h"

namespace edm {

// The address of `type` is kept, so the ProductTypeInfo must outlive this object. branchName_ is
// built from other members and so has to be declared after them.
BranchDescription::BranchDescription(BranchType branchType, ProductTypeInfo const& type, std::string moduleLabel,
                                     std::string productInstanceName, std::string processName, ProductID id)
    : branchType_(branchType),
      type_(&type),
      moduleLabel_(std::move(moduleLabel)),
      productInstanceName_(std::move(productInstanceName)),
      processName_(std::move(processName)),
      id_(id),
      branchName_(type_->friendlyClassName() + "_" + moduleLabel_ + "_" + productInstanceName_ + "_" + processName_) {}

}  // namespace edm
