#pragma once
// A luminosity block as a module sees it: its products to read and, in
// begin-lumi production, to put.

#include "framework/interface/ProductAccess.h"

namespace edm {

class LuminosityBlock : public ProductAccess {
public:
  LuminosityBlock(LuminosityBlockPrincipal& principal, ProductDeclarations const& module)
      : ProductAccess(principal, module), lumi_(&principal) {}
  LuminosityBlock(LuminosityBlockPrincipal const& principal, ProductDeclarations const& module)
      : ProductAccess(principal, module), lumi_(&principal) {}

  RunNumber_t run() const noexcept { return lumi_->run(); }
  LuminosityBlockNumber_t luminosityBlock() const noexcept { return lumi_->luminosityBlock(); }
  LuminosityBlockNumber_t id() const noexcept { return lumi_->luminosityBlock(); }

  template <class T>
  OrphanHandle<T> put(std::unique_ptr<T> product, std::string const& instance = "") {
    return putByInstance(std::move(product), instance);
  }
  template <class T>
  OrphanHandle<T> put(EDPutTokenT<T> token, std::unique_ptr<T> product) {
    return putByToken(token, std::move(product));
  }
  template <class T, class... Args>
  OrphanHandle<T> emplace(EDPutTokenT<T> token, Args&&... args) {
    return putByToken(token, std::make_unique<T>(std::forward<Args>(args)...));
  }

private:
  LuminosityBlockPrincipal const* lumi_;
};

}  // namespace edm
