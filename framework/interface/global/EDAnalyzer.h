#pragma once
// Global analyzer: one shared instance that reads events and puts nothing.

#include "framework/interface/global/GlobalModule.h"

namespace edm::global {

template <class... Abilities>
class EDAnalyzer : public GlobalModule {
public:
  ModuleType moduleType() const final { return ModuleType::Analyzer; }
  virtual void analyze(StreamID stream, Event const& event, EventSetup const& setup) const = 0;

  bool doEvent(EventPrincipal& principal, EventSetup const& setup, StreamID stream) final {
    Event const event(principal, *this, stream);
    analyze(stream, event, setup);
    return true;
  }
};

}  // namespace edm::global
