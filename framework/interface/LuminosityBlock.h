#pragma once
// A luminosity block as a module sees it: its products to read and, in
// begin-lumi production, to put.

#include "framework/interface/ProductAccess.h"

namespace edm {

class LuminosityBlock : public PutAccess {
public:
  LuminosityBlock(LuminosityBlockPrincipal& principal, ProductDeclarations const& module)
      : PutAccess(principal, module), lumi_(&principal) {}
  LuminosityBlock(LuminosityBlockPrincipal const& principal, ProductDeclarations const& module)
      : PutAccess(principal, module), lumi_(&principal) {}

  RunNumber_t run() const noexcept { return lumi_->run(); }
  LuminosityBlockNumber_t luminosityBlock() const noexcept { return lumi_->luminosityBlock(); }
  LuminosityBlockNumber_t id() const noexcept { return lumi_->luminosityBlock(); }

private:
  LuminosityBlockPrincipal const* lumi_;
};

}  // namespace edm
