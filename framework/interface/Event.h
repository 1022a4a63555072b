#pragma once
// An event as a module sees it during one call: its identity, its products
// (read by token) and, for producers and sources, put.
//
//   edm::Handle<std::vector<reco::Vertex>> vertices;
//   event.getByToken(vtxToken_, vertices);           // invalid handle when absent
//   auto table = std::make_unique<pellix::FlatTable>(...);
//   event.put(std::move(table), "pv");               // as declared with produces<>("pv")

#include "framework/interface/EventID.h"
#include "framework/interface/ProductAccess.h"

#include <any>

namespace edm {

class TriggerNames;
class TriggerResults;

class Event : public PutAccess {
public:
  Event(EventPrincipal& principal, ProductDeclarations const& module, StreamID stream)
      : PutAccess(principal, module), event_(&principal), sourceData_(&principal.sourceData()), stream_(stream) {}

  EventID const& id() const noexcept { return event_->id(); }
  RunNumber_t run() const noexcept { return event_->id().run(); }
  LuminosityBlockNumber_t luminosityBlock() const noexcept { return event_->id().luminosityBlock(); }
  StreamID streamID() const noexcept { return stream_; }
  // For the source's readEvent: what its next() gave with this event.
  std::any& sourceData() const noexcept { return *sourceData_; }

  // Names of the paths behind a TriggerResults, from the parameter-set
  // registry. Throws edm::Exception(Configuration) when the set is unknown.
  static TriggerNames const& triggerNames(TriggerResults const& results);

private:
  EventPrincipal const* event_;
  std::any* sourceData_;
  StreamID stream_;
};

}  // namespace edm
