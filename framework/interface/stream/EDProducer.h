#pragma once
// Stream producer: one instance per stream, one event at a time.
//   class VertexTableProducer : public edm::stream::EDProducer<> {
//     void produce(edm::Event&, edm::EventSetup const&) override;
//   };

#include "framework/interface/stream/StreamModule.h"

namespace edm::stream {

template <class... Abilities>
class EDProducer : public StreamModule {
public:
  ModuleType moduleType() const final { return ModuleType::Producer; }
  virtual void produce(Event& event, EventSetup const& setup) = 0;

  bool doEvent(EventPrincipal& principal, EventSetup const& setup, StreamID stream) final {
    Event event(principal, *this, stream);
    produce(event, setup);
    return true;
  }
};

}  // namespace edm::stream
