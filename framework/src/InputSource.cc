#include "framework/interface/InputSource.h"

#include "framework/interface/ParameterSet.h"

namespace edm {

InputSource::InputSource(ParameterSet const& pset) { setLabel(pset.moduleLabel().empty() ? "source" : pset.moduleLabel()); }

InputSource::~InputSource() = default;

}  // namespace edm
