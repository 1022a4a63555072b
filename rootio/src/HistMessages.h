#pragma once
// Diagnostics of histogram operations, printed to standard error in ROOT's
// form ("Error in <TH1D::Add>: ...") because, as in ROOT, a refused operation
// reports and leaves the histogram unchanged instead of throwing.

#include <string>

namespace rootio {

void histError(std::string const& where, std::string const& message);
void histWarning(std::string const& where, std::string const& message);
void histInfo(std::string const& where, std::string const& message);

}  // namespace rootio
