#pragma once
// Products for the writers without a running job: a product registry with
// declared products, principals holding them, and read tokens the way an
// output module gets them for its kept products.
#include "framework/interface/BranchDescription.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/EventForOutput.h"
#include "framework/interface/Principal.h"
#include "framework/interface/ProcessHistory.h"
#include "framework/interface/ProductDeclarations.h"
#include "framework/interface/ProductRegistry.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace pellix::test {

struct DeclaredProduct {
  edm::BranchType branchType;
  std::size_t slot;
  edm::EDGetToken token;
};

class ProductFixture {
public:
  // Processes oldest first; products are declared in the last one unless named.
  explicit ProductFixture(std::vector<std::string> processes = {"TEST"});

  template <class T>
  DeclaredProduct declare(edm::BranchType type, const std::string& label, const std::string& instance = "",
                          const std::string& process = "") {
    const std::string& proc = process.empty() ? registry_.currentProcess() : process;
    const edm::BranchDescription& desc = registry_.add(type, edm::productTypeInfo<T>(), label, instance, proc);
    const std::size_t slot = registry_.slotOf(desc);
    const edm::EDGetToken token =
        reader_.consumeResolved(edm::productTypeInfo<T>(), edm::InputTag(label, instance, proc), type, slot);
    return DeclaredProduct{type, slot, token};
  }

  const edm::BranchDescription& description(const DeclaredProduct& p) const {
    return registry_.branches(p.branchType)[p.slot];
  }
  const edm::ProductRegistry& registry() const { return registry_; }
  const edm::ProcessHistory& history() const { return history_; }

  // A fresh event (run, lumi, event); products are added with put().
  edm::EventPrincipal& newEvent(unsigned run, unsigned lumi, unsigned long long event);
  edm::LuminosityBlockPrincipal& newLumi(unsigned run, unsigned lumi);
  edm::RunPrincipal& newRun(unsigned run);

  template <class T>
  void put(edm::Principal& principal, const DeclaredProduct& p, T value) {
    principal.insert(p.slot, new T(std::move(value)));
  }

  edm::EventForOutput eventForOutput(const edm::EventPrincipal& e) const { return {e, reader_}; }
  edm::LuminosityBlockForOutput lumiForOutput(const edm::LuminosityBlockPrincipal& l) const { return {l, reader_}; }
  edm::RunForOutput runForOutput(const edm::RunPrincipal& r) const { return {r, reader_}; }

private:
  edm::ProductRegistry registry_;
  edm::ProcessHistory history_;
  edm::ProductDeclarations reader_;
  std::deque<edm::EventPrincipal> events_;
  std::deque<edm::LuminosityBlockPrincipal> lumis_;
  std::deque<edm::RunPrincipal> runs_;
};

}  // namespace pellix::test
