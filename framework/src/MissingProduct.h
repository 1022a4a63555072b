#pragma once
// A product a module asked for that the event does not have, explained in the
// job's terms: the module and its parameter that holds the tag, and the
// products of that type the job does make.

#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/ProductRegistry.h"

namespace edm {

Exception explainMissingProduct(ProductNotFoundException const& missing, ModuleDescription const& module,
                                ProductRegistry const& registry);

}  // namespace edm
