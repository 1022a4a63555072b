#pragma once
// Base of every module the host builds (see ModuleFactory.h for the maker
// signature). Module classes derive from one of the kinds:
//   edm::stream::EDProducer<>, edm::stream::EDFilter<>        one instance per stream
//   edm::global::EDProducer<Abilities...>, edm::global::EDFilter<>,
//   edm::global::EDAnalyzer<>                                  one shared const instance
//   edm::one::OutputModule<>                                   called serially
// The do* functions are the framework's entry points; modules override
// the kind's own functions (produce, filter, ...).

#include "framework/interface/EventID.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/ProductDeclarations.h"

#include <string>

namespace edm {

class EventPrincipal;
class EventSetup;
class LuminosityBlockPrincipal;
class RunPrincipal;

enum class ModuleType { Producer, Filter, Analyzer, OutputModule };

class ModuleBase : public ProductDeclarations {
public:
  ~ModuleBase() override;

  // Label, plug-in name, kind and parameters, as the job gave them.
  ModuleDescription const& moduleDescription() const noexcept { return description_; }
  std::string const& moduleLabel() const noexcept { return label(); }

  // ---- for the framework
  virtual ModuleType moduleType() const = 0;
  // True for stream modules: the host builds one instance per stream.
  virtual bool perStream() const = 0;
  void setModuleDescription(ModuleDescription description);

  virtual void doBeginJob() {}
  virtual void doEndJob() {}
  virtual void doBeginStream(StreamID) {}
  virtual void doEndStream() {}
  virtual void doBeginRun(RunPrincipal&, EventSetup const&) {}
  virtual void doEndRun(RunPrincipal&, EventSetup const&) {}
  virtual void doBeginLuminosityBlock(LuminosityBlockPrincipal&, EventSetup const&) {}
  virtual void doEndLuminosityBlock(LuminosityBlockPrincipal&, EventSetup const&) {}
  // Runs the module on one event; returns the filter decision (true for
  // producers and analyzers).
  virtual bool doEvent(EventPrincipal&, EventSetup const&, StreamID) = 0;

private:
  ModuleDescription description_;
};

}  // namespace edm
