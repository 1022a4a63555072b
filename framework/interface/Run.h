#pragma once
// A run as a module sees it: run products to read and, in begin-run
// production, to put.

#include "framework/interface/ProductAccess.h"

namespace edm {

class Run : public ProductAccess {
public:
  Run(RunPrincipal& principal, ProductDeclarations const& module) : ProductAccess(principal, module), run_(&principal) {}
  Run(RunPrincipal const& principal, ProductDeclarations const& module)
      : ProductAccess(principal, module), run_(&principal) {}

  RunNumber_t run() const noexcept { return run_->run(); }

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
  RunPrincipal const* run_;
};

}  // namespace edm
