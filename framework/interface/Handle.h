#pragma once
// Read access to a product. A Handle filled by getByToken is either valid
// (points at the product) or failed (no such product): dereferencing a failed
// handle throws the ProductNotFound error naming type and tag.

#include "framework/interface/Exception.h"
#include "framework/interface/InputTag.h"
#include "framework/interface/ProductID.h"

#include <memory>
#include <string>

namespace edm {

// What a failed lookup was looking for.
struct ProductRequest {
  std::string className;
  InputTag tag;
  std::string where;  // "Event", "LuminosityBlock", "Run"
};

// What dereferencing a failed handle throws: the request travels with it, so
// that the host can name the module's parameter that holds the tag and the
// products of that type the job does have.
class ProductNotFoundException : public Exception {
public:
  explicit ProductNotFoundException(ProductRequest request);
  ProductRequest const& request() const noexcept { return request_; }

private:
  ProductRequest request_;
};

[[noreturn]] void throwProductNotFound(ProductRequest const& request);
[[noreturn]] void throwEmptyHandle();

template <class T>
class Handle {
public:
  using element_type = T;

  Handle() = default;
  Handle(T const* product, ProductID id, std::shared_ptr<void const> owner = {})
      : product_(product), id_(id), owner_(std::move(owner)) {}
  // A failed lookup; `request` outlives the handle (it belongs to the module).
  explicit Handle(ProductRequest const* request) : request_(request) {}

  bool isValid() const noexcept { return product_ != nullptr; }
  bool failedToGet() const noexcept { return request_ != nullptr; }

  T const* product() const {
    check();
    return product_;
  }
  T const& operator*() const { return *product(); }
  T const* operator->() const { return product(); }
  ProductID id() const {
    check();
    return id_;
  }
  void clear() { *this = Handle(); }

private:
  void check() const {
    if (product_) return;
    if (request_) throwProductNotFound(*request_);
    throwEmptyHandle();
  }

  T const* product_ = nullptr;
  ProductID id_;
  std::shared_ptr<void const> owner_;  // keeps a View alive
  ProductRequest const* request_ = nullptr;
};

// Returned by put: the product now owned by the event, run or lumi.
template <class T>
class OrphanHandle {
public:
  OrphanHandle() = default;
  OrphanHandle(T const* product, ProductID id) : product_(product), id_(id) {}

  bool isValid() const noexcept { return product_ != nullptr; }
  T const* product() const {
    if (!product_) throwEmptyHandle();
    return product_;
  }
  T const& operator*() const { return *product(); }
  T const* operator->() const { return product(); }
  ProductID id() const noexcept { return id_; }

private:
  T const* product_ = nullptr;
  ProductID id_;
};

}  // namespace edm
