#pragma once
// Base of event sources. The host asks nextItem() for the next item, in
// source order (it passes the source's own next() on), then lets the source
// fill it:
//   Run               -> readRun(Run&)                       (run products)
//   LuminosityBlock   -> readLuminosityBlock(LuminosityBlock&) (lumi products)
//   Event             -> readEvent(Event&)                   (event products)
//   Stop              -> end of input
// A run item starts a new run (closing the previous one and its block); a
// luminosity-block item starts a new block of the current run; events
// belong to the current block and must carry its run and block numbers.
//
// skipEvents(n) passes over events as if they had been read and dropped.
// Any source can skip: by default each event is read into a scratch event
// and thrown away, and the runs and blocks passed over are announced again
// only when an event of theirs is read. A source that can find an event
// without building the ones before it overrides skipEvents; its next() must
// then announce the run and block of the following event before it (unless
// they are still the open ones).
//
// Products are declared in the constructor, like a module's:
//   vtxToken_ = produces<std::vector<reco::Vertex>>();                   // label "source"
//   muToken_  = producesAs<std::vector<pat::Muon>>("slimmedMuons", "");   // another label
//   trgToken_ = producesAs<edm::TriggerResults>("TriggerResults", "", "HLT"); // earlier process
// and put while reading: event.put(vtxToken_, std::make_unique<...>(...)).
// Earlier processes named in producesAs must be listed (oldest first) with
// setEarlierProcesses(). Conditions for a block go into its event setup in
// updateConditions, called after readRun and after readLuminosityBlock.
//
// A source whose events are made independently of each other (a generator
// that draws every event from its own random stream, say) can say so with
// readsEventsConcurrently(): on several streams the host then takes the
// items from next() on one thread, in order, as always, and calls
// readEvent on the stream that runs the event, several at once, so that
// making the events does not wait for one thread. readEvent must then
// change nothing but the event, and read nothing that next() changes, as
// next() runs while events are read; skipEvents and the run and block
// methods run only while no event is read. A source that reads files
// reads each event's text in next(), into the item's data, and turns it
// into products in readEvent, from event.sourceData().
//
// Register with DEFINE_FWK_INPUT_SOURCE(MySource) (ModuleFactory.h); the
// maker gets the source's validated parameter set.

#include "framework/interface/Event.h"
#include "framework/interface/EventID.h"
#include "framework/interface/EventSetup.h"
#include "framework/interface/LuminosityBlock.h"
#include "framework/interface/ProductDeclarations.h"
#include "framework/interface/Run.h"

#include <any>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace edm {

class ParameterSet;

struct SourceItem {
  enum class Type { Run, LuminosityBlock, Event, Stop };
  Type type = Type::Stop;
  EventID id;  // (run, 0, 0) for a run; (run, lumi, 0) for a block
  // For an event, what next() already read of it (its text, say), handed to
  // readEvent as event.sourceData(); empty when the source keeps nothing.
  std::any data;

  static SourceItem run(RunNumber_t r) { return {Type::Run, EventID(r, 0, 0), {}}; }
  static SourceItem luminosityBlock(RunNumber_t r, LuminosityBlockNumber_t l) {
    return {Type::LuminosityBlock, EventID(r, l, 0), {}};
  }
  static SourceItem event(EventID const& id) { return {Type::Event, id, {}}; }
  static SourceItem stop() { return {}; }
};

class InputSource : public ProductDeclarations {
public:
  explicit InputSource(ParameterSet const& pset);
  ~InputSource() override;

  // The next item for the host.
  SourceItem nextItem();
  // Passes over the next n events and returns how many it passed over,
  // fewer than n only at the end of the input. Called between items, never
  // between an event and its readEvent. `scratch` holds events that have to
  // be read to be passed over.
  virtual std::uint64_t skipEvents(std::uint64_t n, EventPrincipal& scratch);

  virtual void readRun(Run&) {}
  virtual void readLuminosityBlock(LuminosityBlock&) {}
  virtual void readEvent(Event& event) = 0;
  // True when readEvent may run for several events at once (see above).
  virtual bool readsEventsConcurrently() const { return false; }
  // Called at every run and block start, before modules see it.
  virtual void updateConditions(EventID const& /*block*/, EventSetup& /*setup*/) {}
  // Number of events, when known in advance (for progress).
  virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
  // Where luminosity blocks start, when known without reading: every N
  // events from the first event of the input (N = 0: all in one block).
  // Lets a job be cut into pieces that hold whole blocks.
  virtual std::optional<std::uint64_t> eventsPerLuminosityBlock() const { return std::nullopt; }
  // The files the source reads, as configured: no output may be one of them.
  virtual std::vector<std::string> inputFiles() const { return {}; }

  std::vector<std::string> const& earlierProcesses() const noexcept { return earlierProcesses_; }

protected:
  virtual SourceItem next() = 0;

  template <class T, Transition Tr = Transition::Event>
  EDPutTokenT<T> producesAs(std::string moduleLabel, std::string instance, std::string processName = "") {
    return declare<T>(branchTypeOf(Tr), std::move(instance), std::move(moduleLabel), std::move(processName));
  }
  void setEarlierProcesses(std::vector<std::string> names) { earlierProcesses_ = std::move(names); }

private:
  std::vector<std::string> earlierProcesses_;
  // The run and block whose events were all skipped so far, and the items
  // to hand out before asking next() again.
  std::optional<SourceItem> skippedRun_, skippedBlock_;
  std::deque<SourceItem> ahead_;
};

}  // namespace edm
