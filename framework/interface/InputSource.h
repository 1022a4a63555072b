#pragma once
// Base of event sources. The host asks next() for the next item, in source
// order, then lets the source fill it:
//   Run               -> readRun(Run&)                       (run products)
//   LuminosityBlock   -> readLuminosityBlock(LuminosityBlock&) (lumi products)
//   Event             -> readEvent(Event&)                   (event products)
//   Stop              -> end of input
// A run item starts a new run (closing the previous one and its block); a
// luminosity-block item starts a new block of the current run; events
// belong to the current block and must carry its run and block numbers.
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
// Register with DEFINE_FWK_INPUT_SOURCE(MySource) (ModuleFactory.h); the
// maker gets the source's validated parameter set.

#include "framework/interface/Event.h"
#include "framework/interface/EventID.h"
#include "framework/interface/EventSetup.h"
#include "framework/interface/LuminosityBlock.h"
#include "framework/interface/ProductDeclarations.h"
#include "framework/interface/Run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace edm {

class ParameterSet;

struct SourceItem {
  enum class Type { Run, LuminosityBlock, Event, Stop };
  Type type = Type::Stop;
  EventID id;  // (run, 0, 0) for a run; (run, lumi, 0) for a block

  static SourceItem run(RunNumber_t r) { return {Type::Run, EventID(r, 0, 0)}; }
  static SourceItem luminosityBlock(RunNumber_t r, LuminosityBlockNumber_t l) {
    return {Type::LuminosityBlock, EventID(r, l, 0)};
  }
  static SourceItem event(EventID const& id) { return {Type::Event, id}; }
  static SourceItem stop() { return {}; }
};

class InputSource : public ProductDeclarations {
public:
  explicit InputSource(ParameterSet const& pset);
  ~InputSource() override;

  virtual SourceItem next() = 0;
  virtual void readRun(Run&) {}
  virtual void readLuminosityBlock(LuminosityBlock&) {}
  virtual void readEvent(Event& event) = 0;
  // Called at every run and block start, before modules see it.
  virtual void updateConditions(EventID const& /*block*/, EventSetup& /*setup*/) {}
  // Number of events, when known in advance (for progress).
  virtual std::optional<std::uint64_t> size() const { return std::nullopt; }

  std::vector<std::string> const& earlierProcesses() const noexcept { return earlierProcesses_; }

protected:
  template <class T, Transition Tr = Transition::Event>
  EDPutTokenT<T> producesAs(std::string moduleLabel, std::string instance, std::string processName = "") {
    return declare<T>(branchTypeOf(Tr), std::move(instance), std::move(moduleLabel), std::move(processName));
  }
  void setEarlierProcesses(std::vector<std::string> names) { earlierProcesses_ = std::move(names); }

private:
  std::vector<std::string> earlierProcesses_;
};

}  // namespace edm
