/*
 * Turns a failed product lookup into a message a job's author can act on. explainMissingProduct
 * finds the module parameter that holds the requested tag, then searches the registry for products
 * of the same class and branch type. It adds the closest name as a guess, followed by the full
 * list.
 */
#include "MissingProduct.h"

#include "base/interface/ClosestName.h"

#include <algorithm>

namespace edm {
namespace {

// The module's parameters (tracked or not, VInputTag elements too) whose
// value is `tag`.
std::vector<std::string> parametersHolding(ParameterSet const& parameters, InputTag const& tag) {
  std::vector<std::string> found;
  // Tracked parameters come first, which decides the name quoted when several hold the tag. The
  // getters are chosen to match, because a read with the wrong trackedness throws.
  for (bool const tracked : {true, false}) {
    for (std::string const& name : parameters.getParameterNamesForType(ParameterType::InputTag, tracked)) {
      InputTag const value =
          tracked ? parameters.getParameter<InputTag>(name) : parameters.getUntrackedParameter<InputTag>(name);
      if (value == tag) found.push_back(name);
    }
    for (std::string const& name : parameters.getParameterNamesForType(ParameterType::VInputTag, tracked)) {
      auto const values = tracked ? parameters.getParameter<std::vector<InputTag>>(name)
                                  : parameters.getUntrackedParameter<std::vector<InputTag>>(name);
      if (std::find(values.begin(), values.end(), tag) != values.end()) found.push_back(name);
    }
  }
  return found;
}

std::string tagText(std::string const& label, std::string const& instance) {
  // Leaves the process name out: label "tracks" with instance "good" gives "tracks:good", and an
  // empty instance adds no colon.
  return instance.empty() ? label : label + ":" + instance;
}

}  // namespace

Exception explainMissingProduct(ProductNotFoundException const& missing, ModuleDescription const& module,
                                ProductRegistry const& registry) {
  ProductRequest const& r = missing.request();
  Exception e(errors::ProductNotFound);
  e << "module '" << module.label << "' (" << module.type << ")";
  std::vector<std::string> const holders = parametersHolding(module.parameters, r.tag);
  // A tag that is in no parameter, such as one fixed in the module's code, leaves this part out.
  if (!holders.empty()) e << ", parameter '" << holders.front() << "'";
  e << ": no " << r.className << " '" << r.tag.encode() << "' in the " << r.where;

  std::vector<std::string> existing;
  for (BranchType const type : {InEvent, InLumi, InRun})
    for (BranchDescription const& b : registry.branches(type))
      if (b.className() == r.className && branchTypeName(b.branchType()) == r.where) {
        std::string const text = tagText(b.moduleLabel(), b.productInstanceName());
        // Branches that differ just in process name give the same text, so it is listed once.
        if (std::find(existing.begin(), existing.end(), text) == existing.end()) existing.push_back(text);
      }
  // With no product of that class in the place searched there is nothing to suggest.
  if (existing.empty()) {
    e << "; the job makes no " << r.className;
  } else {
    if (auto const meant = vorn::closestName(tagText(r.tag.label(), r.tag.instance()), existing))
      e << "; did you mean '" << *meant << "'?";
    e << "\nthe job's " << r.className << " products: ";
    for (std::size_t i = 0; i < existing.size(); ++i) e << (i ? ", " : "") << existing[i];
  }
  return e;
}

}  // namespace edm
