#pragma once
// Implicit multi-threading, as ROOT offers it: while it is enabled, files
// compress the baskets of their trees on a pool of `nthreads` threads and
// the filling thread goes on meanwhile. Baskets land in the file in the
// order they were filled, with the bytes a single thread writes, so the
// file does not depend on the thread count. A file keeps the pool it
// started with until it is closed.

#include "Rtypes.h"

namespace ROOT {

// Starts (or resizes) the pool; 0 means one thread per core.
void EnableImplicitMT(UInt_t nthreads = 0);
void DisableImplicitMT();
Bool_t IsImplicitMTEnabled();
// Threads of the pool; 0 when implicit multi-threading is off.
UInt_t GetThreadPoolSize();

}  // namespace ROOT

namespace rootio {

// Implicit multi-threading on `threads` threads for a scope (none for 0),
// unless it is on already; the scope turns off only what it turned on.
class ImplicitMTScope {
public:
  explicit ImplicitMTScope(UInt_t threads) : fOwned(threads > 0 && !ROOT::IsImplicitMTEnabled()) {
    if (fOwned) ROOT::EnableImplicitMT(threads);
  }
  ~ImplicitMTScope() {
    if (fOwned) ROOT::DisableImplicitMT();
  }
  ImplicitMTScope(const ImplicitMTScope&) = delete;
  ImplicitMTScope& operator=(const ImplicitMTScope&) = delete;

private:
  bool fOwned;
};

}  // namespace rootio
