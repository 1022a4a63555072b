#pragma once
// Product access shared by Event, LuminosityBlock, Run and the output
// module's views of them: reads by token through the module's declarations,
// and (PutAccess, where writing is allowed) puts.

#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"
#include "framework/interface/Principal.h"
#include "framework/interface/ProductDeclarations.h"
#include "framework/interface/View.h"

#include <memory>
#include <string>
#include <utility>

namespace edm {

class ProductAccess {
public:
  ProductAccess(Principal const& principal, ProductDeclarations const& module)
      : principal_(&principal), module_(&module) {}

  // Fills `handle`; returns false (and leaves it failed) when the product is
  // absent. Asking for another type than the product's is an
  // edm::Exception(LogicError).
  template <class T>
  bool getByToken(EDGetToken token, Handle<T>& handle) const {
    detail::ConsumeInfo const& info = consumeInfo(token);
    std::size_t const slot = presentSlot(info);
    if (slot == detail::ConsumeInfo::notFound) {
      handle = Handle<T>(&info.request);
      return false;
    }
    void const* product = principal_->product(slot);
    BranchDescription const& branch = principal_->branch(slot);
    if constexpr (IsView<T>::value) {
      auto view = std::make_shared<T const>(branch.typeInfo(), product, branch.productID());
      T const* raw = view.get();
      handle = Handle<T>(raw, branch.productID(), std::move(view));
    } else {
      if (branch.typeInfo().type() != typeid(T)) throwWrongType(branch, ClassName<T>::name());
      handle = Handle<T>(static_cast<T const*>(product), branch.productID());
    }
    return true;
  }

  template <class T>
  Handle<T> getHandle(EDGetTokenT<T> token) const {
    Handle<T> handle;
    getByToken(token, handle);
    return handle;
  }

  // The product itself; throws the not-found error when it is absent.
  template <class T>
  T const& get(EDGetTokenT<T> token) const {
    static_assert(!IsView<T>::value, "use getHandle for a View");
    Handle<T> handle;
    getByToken(token, handle);
    return *handle;
  }

  ProcessHistory const& processHistory() const noexcept { return principal_->processHistory(); }

  // The ID the product put with `token` will carry, known before the put so
  // that a collection can refer to its own elements (edm::Ref needs it).
  template <class T>
  ProductID productIDBeforePut(EDPutTokenT<T> token) const {
    return principal_->branch(putTokenSlot(token)).productID();
  }

protected:
  // Writable access (producers and sources).
  ProductAccess(Principal& principal, ProductDeclarations const& module)
      : principal_(&principal), writable_(&principal), module_(&module) {}

  template <class T>
  OrphanHandle<T> putInSlot(std::size_t slot, std::unique_ptr<T> product) {
    if (!product) throwNullPut(slot);
    Principal& target = writablePrincipal();
    T const* raw = product.release();
    target.insert(slot, raw);  // owns raw from here on, even when it throws
    return OrphanHandle<T>(raw, principal_->branch(slot).productID());
  }
  // The slot a product of type T under `instance` was declared in.
  template <class T>
  std::size_t instanceSlot(std::string const& instance) const {
    return module_->putSlot(productTypeInfo<T>(), instance, principal_->branchType(), module_->label());
  }
  std::size_t putTokenSlot(EDPutToken token) const;

  Principal const& principal() const noexcept { return *principal_; }

private:
  detail::ConsumeInfo const& consumeInfo(EDGetToken token) const;
  // The slot to read (see ConsumeInfo::olderSlots); notFound when absent.
  std::size_t presentSlot(detail::ConsumeInfo const& info) const {
    if (info.slot != detail::ConsumeInfo::notFound && principal_->product(info.slot)) return info.slot;
    for (std::size_t older : info.olderSlots)
      if (principal_->product(older)) return older;
    return detail::ConsumeInfo::notFound;
  }
  Principal& writablePrincipal() const;
  [[noreturn]] void throwWrongType(BranchDescription const& branch, std::string const& asked) const;
  [[noreturn]] void throwNullPut(std::size_t slot) const;

  Principal const* principal_;
  Principal* writable_ = nullptr;
  ProductDeclarations const* module_;
};

// Reads and puts: the interface of Event, LuminosityBlock and Run. Putting
// through one made over a read-only principal is an edm::Exception(LogicError).
class PutAccess : public ProductAccess {
public:
  template <class T>
  OrphanHandle<T> put(std::unique_ptr<T> product, std::string const& instance = "") {
    return putInSlot(instanceSlot<T>(instance), std::move(product));
  }
  template <class T>
  OrphanHandle<T> put(EDPutTokenT<T> token, std::unique_ptr<T> product) {
    return putInSlot(putTokenSlot(token), std::move(product));
  }
  template <class T, class... Args>
  OrphanHandle<T> emplace(EDPutTokenT<T> token, Args&&... args) {
    return put(token, std::make_unique<T>(std::forward<Args>(args)...));
  }

protected:
  PutAccess(Principal const& principal, ProductDeclarations const& module) : ProductAccess(principal, module) {}
  PutAccess(Principal& principal, ProductDeclarations const& module) : ProductAccess(principal, module) {}
};

}  // namespace edm
