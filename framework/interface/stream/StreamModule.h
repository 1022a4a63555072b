/*
 * Translates the do... calls, which carry principals, into virtual callbacks that take Run and
 * LuminosityBlock objects. The callbacks do nothing by default, so a derived module overrides just
 * those it needs, while the do... functions are final and keep the translation in one place. Event
 * handling is left to the derived module templates.
 */
#pragma once
// Common part of stream modules: stream, run and luminosity-block
// callbacks, each called on this stream's instance only.

#include "framework/interface/Event.h"
#include "framework/interface/EventSetup.h"
#include "framework/interface/LuminosityBlock.h"
#include "framework/interface/ModuleBase.h"
#include "framework/interface/Run.h"

#include <utility>

namespace edm::stream {

class StreamModule : public ModuleBase {
public:
  bool perStream() const final { return true; }

  virtual void beginStream(StreamID) {}
  virtual void endStream() {}
  virtual void beginRun(Run const&, EventSetup const&) {}
  virtual void endRun(Run const&, EventSetup const&) {}
  virtual void beginLuminosityBlock(LuminosityBlock const&, EventSetup const&) {}
  virtual void endLuminosityBlock(LuminosityBlock const&, EventSetup const&) {}

  void doBeginStream(StreamID stream) final { beginStream(stream); }
  void doEndStream() final { endStream(); }
  void doBeginRun(RunPrincipal& principal, EventSetup const& setup) final {
    // as_const selects Run's constructor for a const principal. The Run is a temporary that ends
    // with this call, so an override must not keep its address.
    beginRun(Run(std::as_const(principal), *this), setup);
  }
  void doEndRun(RunPrincipal& principal, EventSetup const& setup) final {
    endRun(Run(std::as_const(principal), *this), setup);
  }
  void doBeginLuminosityBlock(LuminosityBlockPrincipal& principal, EventSetup const& setup) final {
    // The block is likewise built from a const principal and lives only for the callback.
    beginLuminosityBlock(LuminosityBlock(std::as_const(principal), *this), setup);
  }
  void doEndLuminosityBlock(LuminosityBlockPrincipal& principal, EventSetup const& setup) final {
    endLuminosityBlock(LuminosityBlock(std::as_const(principal), *this), setup);
  }
};

}  // namespace edm::stream
