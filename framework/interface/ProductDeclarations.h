#pragma once
// What a module (or source) declares in its constructor: the products it
// reads (consumes, esConsumes) and those it puts (produces). The framework
// resolves each declaration to a product slot before the first event.

#include "framework/interface/BranchType.h"
#include "framework/interface/ClassName.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/Handle.h"
#include "framework/interface/InputTag.h"
#include "framework/interface/ProductTypeInfo.h"
#include "framework/interface/View.h"

#include <string>
#include <vector>

namespace edm {

namespace detail {

struct ConsumeInfo {
  ProductRequest request;  // class name, tag and place, for messages
  BranchType branchType;
  ProductTypeInfo const* type;                               // null for a View
  bool (*viewConvertible)(SequenceAccess const&) = nullptr;  // set for a View
  std::size_t slot = notFound;                               // set by the framework
  // Without a process name: matches of older processes, newest first, read
  // when the newest is absent from the event.
  std::vector<std::size_t> olderSlots;
  static constexpr std::size_t notFound = static_cast<std::size_t>(-1);
};

struct ProduceInfo {
  ProductTypeInfo const* type;
  std::string instance;
  BranchType branchType;
  std::string moduleLabel;  // empty: the declaring module's label
  std::string processName;  // empty: the current process
  std::size_t slot = 0;     // set by the framework
};

}  // namespace detail

// Base of modules and sources: keeps their product declarations.
class ProductDeclarations {
public:
  ProductDeclarations() = default;
  ProductDeclarations(ProductDeclarations const&) = delete;
  ProductDeclarations& operator=(ProductDeclarations const&) = delete;
  virtual ~ProductDeclarations() = default;

  // Module label ("source" for the source), for messages.
  std::string const& label() const noexcept { return label_; }

  // ---- for the framework
  void setLabel(std::string label) { label_ = std::move(label); }
  std::vector<detail::ConsumeInfo>& consumed() noexcept { return consumes_; }
  std::vector<detail::ConsumeInfo> const& consumed() const noexcept { return consumes_; }
  std::vector<detail::ProduceInfo>& produced() noexcept { return produces_; }
  std::vector<detail::ProduceInfo> const& produced() const noexcept { return produces_; }
  // Slot for a put of `type` under `instance` into `branchType`; throws
  // edm::Exception(InsertFailure) when the module did not declare it.
  std::size_t putSlot(ProductTypeInfo const& type, std::string const& instance, BranchType branchType,
                      std::string const& who) const;
  // A read of an already resolved product (output modules' kept products).
  EDGetToken consumeResolved(ProductTypeInfo const& type, InputTag const& tag, BranchType branchType, std::size_t slot);

protected:
  template <class T, BranchType B = InEvent>
  EDGetTokenT<T> consumes(InputTag const& tag) {
    detail::ConsumeInfo info{ProductRequest{ClassName<T>::name(), tag, branchTypeName(B)},
                             B,
                             nullptr,
                             nullptr,
                             detail::ConsumeInfo::notFound,
                             {}};
    if constexpr (IsView<T>::value) {
      info.viewConvertible = &ElementCast<typename IsView<T>::element_type>::convertible;
    } else {
      info.type = &productTypeInfo<T>();
    }
    consumes_.push_back(std::move(info));
    return EDGetTokenT<T>(static_cast<unsigned int>(consumes_.size() - 1));
  }
  template <class T, BranchType B = InEvent>
  EDGetTokenT<T> mayConsume(InputTag const& tag) {
    return consumes<T, B>(tag);
  }

  template <class T, Transition Tr = Transition::Event>
  EDPutTokenT<T> produces(std::string instance = "") {
    return declare<T>(branchTypeOf(Tr), std::move(instance), "", "");
  }

  template <class T, class R>
  ESGetToken<T, R> esConsumes(std::string label = "") {
    return ESGetToken<T, R>(std::move(label));
  }

  template <class T>
  EDPutTokenT<T> declare(BranchType type, std::string instance, std::string label, std::string process) {
    produces_.push_back(
        detail::ProduceInfo{&productTypeInfo<T>(), std::move(instance), type, std::move(label), std::move(process)});
    return EDPutTokenT<T>(static_cast<unsigned int>(produces_.size() - 1));
  }

private:
  std::string label_;
  std::vector<detail::ConsumeInfo> consumes_;
  std::vector<detail::ProduceInfo> produces_;
};

}  // namespace edm
