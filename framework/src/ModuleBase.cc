/*
 * Stores a module's description, setting the label before the description is moved away.
 */
#include "framework/interface/ModuleBase.h"

namespace edm {

ModuleBase::~ModuleBase() = default;

void ModuleBase::setModuleDescription(ModuleDescription description) {
  setLabel(description.label);
  description_ = std::move(description);
}

}  // namespace edm
