#pragma once
// Diagnostics of histogram operations, printed to standard error in ROOT's
// form ("Error in <TH1D::Add>: ...") because, as in ROOT, a refused operation
// reports and leaves the histogram unchanged instead of throwing.

#include <string>

namespace rootio {

void histError(const std::string& where, const std::string& message);
void histWarning(const std::string& where, const std::string& message);
void histInfo(const std::string& where, const std::string& message);

}  // namespace rootio
