#pragma once
// A run as a module sees it: run products to read and, in begin-run
// production, to put.

#include "framework/interface/ProductAccess.h"

namespace edm {

class Run : public PutAccess {
public:
  Run(RunPrincipal& principal, ProductDeclarations const& module) : PutAccess(principal, module), run_(&principal) {}
  Run(RunPrincipal const& principal, ProductDeclarations const& module)
      : PutAccess(principal, module), run_(&principal) {}

  RunNumber_t run() const noexcept { return run_->run(); }

private:
  RunPrincipal const* run_;
};

}  // namespace edm
