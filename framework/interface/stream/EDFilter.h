#pragma once
// Stream filter: one instance per stream; its decision ends the paths it
// stands on for the event. A filter may also put products.

#include "framework/interface/stream/StreamModule.h"

namespace edm::stream {

template <class... Abilities>
class EDFilter : public StreamModule {
public:
  ModuleType moduleType() const final { return ModuleType::Filter; }
  virtual bool filter(Event& event, EventSetup const& setup) = 0;

  bool doEvent(EventPrincipal& principal, EventSetup const& setup, StreamID stream) final {
    Event event(principal, *this, stream);
    return filter(event, setup);
  }
};

}  // namespace edm::stream
