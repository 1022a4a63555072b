#pragma once
// Every product the job's source and modules declare, per branch type. The
// index of a product in its list is its slot in every event (run,
// luminosity block) principal.

#include "framework/interface/BranchDescription.h"
#include "framework/interface/InputTag.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace edm {

namespace detail {
struct ConsumeInfo;
}

class ProductRegistry {
public:
  // The job's processes, oldest first; the last one is the current process.
  explicit ProductRegistry(std::vector<std::string> processNames);

  // Throws edm::Exception(Configuration) when the same product (type, label,
  // instance, process) is declared twice.
  BranchDescription const& add(BranchType type, ProductTypeInfo const& info, std::string const& moduleLabel,
                               std::string const& instance, std::string const& processName);

  std::vector<BranchDescription> const& branches(BranchType type) const { return branches_[type]; }
  std::size_t slotOf(BranchDescription const& branch) const;

  // Slot of the product a module asks for; nullopt when nothing matches.
  // Without a process name the newest process holding a match wins (events
  // lacking it fall back to older processes, see resolveInto); several
  // matching types (views) in that process are an edm::Exception naming the tag.
  std::optional<std::size_t> resolve(detail::ConsumeInfo const& request) const;
  // resolve(), and for a request without process name the matches of
  // older processes, newest first, into request.olderSlots.
  void resolveInto(detail::ConsumeInfo& request) const;

  std::vector<std::string> const& processNames() const noexcept { return processNames_; }
  std::string const& currentProcess() const noexcept { return processNames_.back(); }

private:
  // Like resolve, among processes 1..lastProcess (process index, from 1).
  std::optional<std::size_t> resolveUpTo(detail::ConsumeInfo const& request, std::size_t lastProcess) const;

  std::vector<std::string> processNames_;
  std::vector<BranchDescription> branches_[NumBranchTypes];
  std::vector<ProductIndex> nextProductIndex_;  // per process
};

}  // namespace edm
