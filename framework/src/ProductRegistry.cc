/*
 * Lists the branches of each branch type and finds the one a request means. add() appends a
 * branch, whose position in its list is its slot, and gives it a ProductID. The order of the
 * process names defines age, with the latest last. resolve() picks the match from the latest
 * process, and resolveInto() also records the older matches, newest first.
 */
#include "framework/interface/ProductRegistry.h"

#include "framework/interface/Exception.h"
#include "framework/interface/ProductDeclarations.h"

#include <algorithm>

namespace edm {

ProductRegistry::ProductRegistry(std::vector<std::string> processNames)
    : processNames_(std::move(processNames)), nextProductIndex_(processNames_.size(), 1) {
  if (processNames_.empty()) throw Exception(errors::LogicError) << "ProductRegistry needs at least one process\n";
}

BranchDescription const& ProductRegistry::add(BranchType type, ProductTypeInfo const& info,
                                              std::string const& moduleLabel, std::string const& instance,
                                              std::string const& processName) {
  auto const process = std::find(processNames_.begin(), processNames_.end(), processName);
  if (process == processNames_.end())
    throw Exception(errors::Configuration)
        << "Product " << info.className() << " '" << moduleLabel << ":" << instance << "' names process '"
        << processName << "', which is not in the job's process history\n";
  auto& list = branches_[type];
  // A branch is identified by type, label, instance and process together, so two classes may share
  // the other three.
  for (auto const& b : list)
    if (b.typeInfo().type() == info.type() && b.moduleLabel() == moduleLabel && b.productInstanceName() == instance &&
        b.processName() == processName)
      throw Exception(errors::Configuration) << "The product " << b.branchName() << " (" << info.className()
                                             << ") is declared twice in the " << branchTypeName(type) << "\n";
  auto const processIndex = static_cast<std::size_t>(process - processNames_.begin());
  // Process and product indexes both count from 1. The first product of the second process in the
  // list gets process index 2 and product index 1.
  ProductID const id(static_cast<ProcessIndex>(processIndex + 1), nextProductIndex_[processIndex]++);
  list.emplace_back(type, info, moduleLabel, instance, processName, id);
  // The list is contiguous, so a later add() for the same branch type may move its entries and
  // leave this reference dangling.
  return list.back();
}

std::size_t ProductRegistry::slotOf(BranchDescription const& branch) const {
  auto const& list = branches_[branch.branchType()];
  // Works by address: the argument must be the element in the list itself, not a copy of it.
  return static_cast<std::size_t>(&branch - list.data());
}

std::optional<std::size_t> ProductRegistry::resolve(detail::ConsumeInfo const& request) const {
  return resolveUpTo(request, processNames_.size());
}

void ProductRegistry::resolveInto(detail::ConsumeInfo& request) const {
  auto const slot = resolve(request);
  request.slot = slot.value_or(detail::ConsumeInfo::notFound);
  request.olderSlots.clear();
  // A tag with a process name means that process alone, so it has no older alternatives.
  if (!slot || !request.request.tag.process().empty()) return;
  std::size_t newest = branches_[request.branchType][*slot].productID().processIndex();
  // Each step searches only the processes before the last match. With matches in processes 3 and
  // 1, the first limit of 2 finds process 1, and the next limit of 0 finds nothing, as indexes
  // start at 1.
  while (auto const older = resolveUpTo(request, newest - 1)) {
    request.olderSlots.push_back(*older);
    newest = branches_[request.branchType][*older].productID().processIndex();
  }
}

std::optional<std::size_t> ProductRegistry::resolveUpTo(detail::ConsumeInfo const& request,
                                                        std::size_t lastProcess) const {
  auto const& list = branches_[request.branchType];
  InputTag const& tag = request.request.tag;
  std::optional<std::size_t> best;
  std::size_t bestProcess = 0;
  for (std::size_t slot = 0; slot < list.size(); ++slot) {
    BranchDescription const& b = list[slot];
    if (b.moduleLabel() != tag.label() || b.productInstanceName() != tag.instance()) continue;
    if (!tag.process().empty() && b.processName() != tag.process()) continue;
    // With a type, the request needs exactly that class. Without one it asks for a view, so the
    // product must be a sequence that viewConvertible accepts.
    bool const typeMatches = request.type
                                 ? b.typeInfo().type() == request.type->type()
                                 : (b.typeInfo().sequence() && request.viewConvertible(*b.typeInfo().sequence()));
    if (!typeMatches) continue;
    std::size_t const process = b.productID().processIndex();
    if (process > lastProcess) continue;
    // Requests by exact type cannot tie, because add() refuses duplicates. Views can, when two
    // suitable classes share label, instance and process.
    if (best && process == bestProcess)
      throw Exception(errors::Configuration)
          << "More than one product matches " << request.request.className << " '" << tag.encode()
          << "': " << list[*best].branchName() << " and " << b.branchName() << "\n";
    if (!best || process > bestProcess) {
      best = slot;
      bestProcess = process;
    }
  }
  return best;
}

}  // namespace edm
