#pragma once
// Global producer: one shared instance, const produce.
//   class LHCInfoProducer : public edm::global::EDProducer<edm::BeginLuminosityBlockProducer> {
//     void produce(edm::StreamID, edm::Event&, edm::EventSetup const&) const override {}
//     void globalBeginLuminosityBlockProduce(edm::LuminosityBlock&, edm::EventSetup const&) const override;
//   };
// Abilities: edm::BeginRunProducer, edm::EndRunProducer,
// edm::BeginLuminosityBlockProducer, edm::EndLuminosityBlockProducer; their
// products are declared with produces<T, edm::Transition::BeginRun>(...) etc.

#include "framework/interface/global/GlobalModule.h"

namespace edm::global {

template <class... Abilities>
class EDProducer : public GlobalModule, public impl::Ability<Abilities>... {
public:
  ModuleType moduleType() const final { return ModuleType::Producer; }
  virtual void produce(StreamID stream, Event& event, EventSetup const& setup) const = 0;

  bool doEvent(EventPrincipal& principal, EventSetup const& setup, StreamID stream) final {
    Event event(principal, *this, stream);
    produce(stream, event, setup);
    return true;
  }
  void doBeginRun(RunPrincipal& principal, EventSetup const& setup) final {
    if constexpr (impl::has<BeginRunProducer, Abilities...>) {
      Run run(principal, *this);
      this->globalBeginRunProduce(run, setup);
    }
  }
  void doEndRun(RunPrincipal& principal, EventSetup const& setup) final {
    if constexpr (impl::has<EndRunProducer, Abilities...>) {
      Run run(principal, *this);
      this->globalEndRunProduce(run, setup);
    }
  }
  void doBeginLuminosityBlock(LuminosityBlockPrincipal& principal, EventSetup const& setup) final {
    if constexpr (impl::has<BeginLuminosityBlockProducer, Abilities...>) {
      LuminosityBlock lumi(principal, *this);
      this->globalBeginLuminosityBlockProduce(lumi, setup);
    }
  }
  void doEndLuminosityBlock(LuminosityBlockPrincipal& principal, EventSetup const& setup) final {
    if constexpr (impl::has<EndLuminosityBlockProducer, Abilities...>) {
      LuminosityBlock lumi(principal, *this);
      this->globalEndLuminosityBlockProduce(lumi, setup);
    }
  }
};

}  // namespace edm::global
