#pragma once
// Global filter: one shared instance, const filter; its decision ends the
// paths it stands on for the event.

#include "framework/interface/global/GlobalModule.h"

namespace edm::global {

template <class... Abilities>
class EDFilter : public GlobalModule {
public:
  ModuleType moduleType() const final { return ModuleType::Filter; }
  virtual bool filter(StreamID stream, Event& event, EventSetup const& setup) const = 0;

  bool doEvent(EventPrincipal& principal, EventSetup const& setup, StreamID stream) final {
    Event event(principal, *this, stream);
    return filter(stream, event, setup);
  }
};

}  // namespace edm::global
