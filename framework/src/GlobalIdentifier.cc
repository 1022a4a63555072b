#include "framework/interface/GlobalIdentifier.h"

#include "base/interface/Uuid.h"

namespace edm {

std::string createGlobalIdentifier() { return vorn::uuidText(vorn::randomUuid()); }

}  // namespace edm
