#pragma once
// Describes one product of the job: where it lives (event, luminosity block,
// run), its type and class names, and the module label, product instance
// name and process name that identify it.

#include "framework/interface/BranchType.h"
#include "framework/interface/ProductID.h"
#include "framework/interface/ProductTypeInfo.h"

#include <string>

namespace edm {

class BranchDescription {
public:
  BranchDescription(BranchType branchType, ProductTypeInfo const& type, std::string moduleLabel,
                    std::string productInstanceName, std::string processName, ProductID id);

  BranchType branchType() const noexcept { return branchType_; }
  ProductTypeInfo const& typeInfo() const noexcept { return *type_; }
  std::string const& className() const noexcept { return type_->className(); }
  std::string const& friendlyClassName() const noexcept { return type_->friendlyClassName(); }
  std::string const& moduleLabel() const noexcept { return moduleLabel_; }
  std::string const& productInstanceName() const noexcept { return productInstanceName_; }
  std::string const& processName() const noexcept { return processName_; }
  ProductID productID() const noexcept { return id_; }
  // friendlyClassName_moduleLabel_productInstanceName_processName.
  std::string const& branchName() const noexcept { return branchName_; }

private:
  BranchType branchType_;
  ProductTypeInfo const* type_;
  std::string moduleLabel_;
  std::string productInstanceName_;
  std::string processName_;
  ProductID id_;
  std::string branchName_;
};

}  // namespace edm
