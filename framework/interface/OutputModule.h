#pragma once
// Base of output modules. The host calls, one at a time and in source
// order: openFile (when isFileOpen() is false, before the first event),
// write for every event accepted by the paths in "SelectEvents" (all events
// when it is empty), writeLuminosityBlock and writeRun after the last event
// of each block and run, and reallyCloseFile at the end of the job. When the
// job fails, closeFileAfterFailure instead, which by default closes the file
// the same way, so that everything written stays readable.
//
// Standard parameters (untracked): "outputCommands" (vstring, default
// {"keep *"}) and "SelectEvents" (PSet with vstring "SelectEvents").
// keptProducts()[InEvent / InLumi / InRun] lists what the commands keep,
// sorted by branch name, each with a token for getByToken.

#include "framework/interface/BranchDescription.h"
#include "framework/interface/EventForOutput.h"
#include "framework/interface/ModuleBase.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ProductSelector.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace edm {

class ParameterSetDescription;
class ProductRegistry;

using SelectedProducts = std::vector<std::pair<BranchDescription const*, EDGetToken>>;
using SelectedProductsForBranchType = std::array<SelectedProducts, NumBranchTypes>;

class OutputModule : public ModuleBase {
public:
  explicit OutputModule(ParameterSet const& pset);

  // Adds "outputCommands" (with these defaults) and "SelectEvents".
  static void fillDescription(ParameterSetDescription& desc,
                              std::vector<std::string> const& defaultOutputCommands = {"keep *"});

  SelectedProductsForBranchType const& keptProducts() const noexcept { return kept_; }
  // Paths whose acceptance lets an event through; empty: every event.
  std::vector<std::string> const& selectEvents() const noexcept { return selectEvents_; }

  // ---- for the framework
  ModuleType moduleType() const final { return ModuleType::OutputModule; }
  bool perStream() const final { return false; }
  bool doEvent(EventPrincipal&, EventSetup const&, StreamID) final { return true; }
  // Picks the kept products from the job's registry.
  void selectProducts(ProductRegistry const& registry);
  void doOpenFile(FileBlock const& block = {}) { openFile(block); }
  void doWriteEvent(EventPrincipal const& principal) { write(EventForOutput(principal, *this)); }
  void doWriteLuminosityBlock(LuminosityBlockPrincipal const& principal) {
    writeLuminosityBlock(LuminosityBlockForOutput(principal, *this));
  }
  void doWriteRun(RunPrincipal const& principal) { writeRun(RunForOutput(principal, *this)); }
  void doCloseFile() { reallyCloseFile(); }
  void doCloseFileAfterFailure() { closeFileAfterFailure(); }
  virtual bool isFileOpen() const { return true; }
  // A line for the job summary on how the files were written; empty when
  // there is nothing to say.
  virtual std::string writingSummary() const { return {}; }

protected:
  virtual void openFile(FileBlock const&) {}
  virtual void write(EventForOutput const& event) = 0;
  virtual void writeLuminosityBlock(LuminosityBlockForOutput const& lumi) = 0;
  virtual void writeRun(RunForOutput const& run) = 0;
  virtual void reallyCloseFile() {}
  virtual void closeFileAfterFailure() { reallyCloseFile(); }

private:
  ProductSelector selector_;
  std::vector<std::string> selectEvents_;
  SelectedProductsForBranchType kept_;
};

namespace one {
template <class... Abilities>
class OutputModule : public edm::OutputModule {
public:
  using edm::OutputModule::OutputModule;
};
}  // namespace one

}  // namespace edm
