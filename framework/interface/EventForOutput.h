#pragma once
// Read-only views of an event, luminosity block and run handed to output
// modules; products are read with the tokens of keptProducts().

#include "framework/interface/EventID.h"
#include "framework/interface/ProductAccess.h"

#include <string>
#include <vector>

namespace edm {

class EventForOutput : public ProductAccess {
public:
  EventForOutput(EventPrincipal const& principal, ProductDeclarations const& module)
      : ProductAccess(principal, module), event_(&principal) {}
  EventID const& id() const noexcept { return event_->id(); }
  RunNumber_t run() const noexcept { return event_->id().run(); }
  LuminosityBlockNumber_t luminosityBlock() const noexcept { return event_->id().luminosityBlock(); }

private:
  EventPrincipal const* event_;
};

class LuminosityBlockForOutput : public ProductAccess {
public:
  LuminosityBlockForOutput(LuminosityBlockPrincipal const& principal, ProductDeclarations const& module)
      : ProductAccess(principal, module), lumi_(&principal) {}
  RunNumber_t run() const noexcept { return lumi_->run(); }
  LuminosityBlockNumber_t luminosityBlock() const noexcept { return lumi_->luminosityBlock(); }

private:
  LuminosityBlockPrincipal const* lumi_;
};

class RunForOutput : public ProductAccess {
public:
  RunForOutput(RunPrincipal const& principal, ProductDeclarations const& module)
      : ProductAccess(principal, module), run_(&principal) {}
  RunNumber_t run() const noexcept { return run_->run(); }

private:
  RunPrincipal const* run_;
};

// Handed to openFile: the files the job's source reads, which the output
// must not overwrite.
struct FileBlock {
  std::vector<std::string> inputFiles;
};

}  // namespace edm
