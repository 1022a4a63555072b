#pragma once
// The products of one event, luminosity block or run, in the slots of the
// job's product registry. Modules reach them through edm::Event, Run,
// LuminosityBlock; a principal is reused from one event to the next.

#include "framework/interface/BranchDescription.h"
#include "framework/interface/EventID.h"
#include "framework/interface/ProcessHistory.h"
#include "framework/interface/ProductRegistry.h"

#include <any>
#include <memory>
#include <vector>

namespace edm {

class EventSetup;

class Principal {
public:
  Principal(ProductRegistry const& registry, BranchType type, ProcessHistory const& history);
  Principal(Principal const&) = delete;
  Principal& operator=(Principal const&) = delete;
  ~Principal();

  BranchType branchType() const noexcept { return type_; }
  ProductRegistry const& registry() const noexcept { return *registry_; }
  BranchDescription const& branch(std::size_t slot) const { return registry_->branches(type_)[slot]; }
  ProcessHistory const& processHistory() const noexcept { return *history_; }

  // Null when nothing was put in the slot.
  void const* product(std::size_t slot) const noexcept { return products_[slot]; }
  // Takes ownership; throws edm::Exception(InsertFailure) when the slot is taken.
  void insert(std::size_t slot, void const* product);
  // Destroys every product.
  void clear() noexcept;

private:
  ProductRegistry const* registry_;
  BranchType type_;
  ProcessHistory const* history_;
  std::vector<void const*> products_;
};

class RunPrincipal : public Principal {
public:
  RunPrincipal(ProductRegistry const& registry, ProcessHistory const& history) : Principal(registry, InRun, history) {}
  RunNumber_t run() const noexcept { return run_; }
  void setRun(RunNumber_t run) noexcept { run_ = run; }

private:
  RunNumber_t run_ = 0;
};

class LuminosityBlockPrincipal : public Principal {
public:
  LuminosityBlockPrincipal(ProductRegistry const& registry, ProcessHistory const& history)
      : Principal(registry, InLumi, history) {}
  RunNumber_t run() const noexcept { return run_; }
  LuminosityBlockNumber_t luminosityBlock() const noexcept { return lumi_; }
  void setID(RunNumber_t run, LuminosityBlockNumber_t lumi) noexcept {
    run_ = run;
    lumi_ = lumi;
  }

private:
  RunNumber_t run_ = 0;
  LuminosityBlockNumber_t lumi_ = 0;
};

class EventPrincipal : public Principal {
public:
  EventPrincipal(ProductRegistry const& registry, ProcessHistory const& history)
      : Principal(registry, InEvent, history) {}
  EventID const& id() const noexcept { return id_; }
  void setID(EventID const& id) noexcept { id_ = id; }
  // What the source's next() gave with the event, until it is read.
  std::any& sourceData() noexcept { return sourceData_; }

private:
  EventID id_;
  std::any sourceData_;
};

}  // namespace edm
