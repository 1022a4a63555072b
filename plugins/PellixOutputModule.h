#pragma once
#include "plugins/EventStringOutputBranches.h"
#include "plugins/HistogramOutputDirectory.h"
#include "plugins/RNTupleEventsOutput.h"
#include "plugins/SummaryTableOutputBranches.h"
#include "plugins/TableOutputBranches.h"
#include "plugins/TriggerOutputBranches.h"

#include "framework/interface/EDGetToken.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/ProcessHistory.h"
#include "framework/interface/one/OutputModule.h"

#include "rootio/interface/TFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TTree;

namespace rootio {
class RecoveryJournal;
}
namespace vorn {
class FileInProgress;
}

namespace edm {
class ConfigurationDescriptions;
}

// Writes the kept flat tables, trigger bits and event strings of every
// accepted event into the Events tree of a compressed ROOT file, counter
// tables into the LuminosityBlocks and Runs trees, run metadata strings as
// string objects and, optionally, the job's provenance. Histogramming
// modules' fills are applied in event order and their histograms written at
// closing, each module's in a directory named after its label.
//
// The file is written under a temporary name beside its own
// ("<fileName>.partial", locked against a second job writing the same
// file) and takes its name when it is closed; a file name that is one of
// the job's input files is refused. Each flush of the Events tree (each cluster) is a
// checkpoint of the file's recovery journal: a job killed later leaves a
// temporary file that pellix-recover rebuilds up to there. After a write
// error the file is given up under its temporary name, and a job that
// fails before writing anything leaves no file (and an earlier file of
// that name as it was).
class PellixOutputModule : public edm::one::OutputModule<> {
public:
  explicit PellixOutputModule(edm::ParameterSet const& pset);
  ~PellixOutputModule() override;

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions);

  bool isFileOpen() const override { return file_ != nullptr; }
  // How the baskets of the last file went through parallel compression.
  std::string writingSummary() const override;

protected:
  void openFile(edm::FileBlock const&) override;
  void write(edm::EventForOutput const& event) override;
  void writeLuminosityBlock(edm::LuminosityBlockForOutput const& lumi) override;
  void writeRun(edm::RunForOutput const& run) override;
  void reallyCloseFile() override;
  void closeFileAfterFailure() override;

private:
  // Events after which the basket layout is optimised once.
  static constexpr std::int32_t kEventsBeforeOptimize = 1000;
  // Memory budget when no compressed size is known yet.
  static constexpr std::uint32_t kDefaultBasketBudget = 104857600;

  void checkCompressionLevel() const;
  void setCompressionAlgorithm();
  void classifyEventProducts();
  void classifyRunAndLumiProducts(edm::BranchType branchType, std::vector<SummaryTableOutputBranches>& writers);
  void createTrees();
  void manageFlushing();
  void optimizeBaskets();
  void flushEvents();
  void fillRNTuple();
  void closeRNTuple(TTree* stagingTree);
  bool wroteAnything() const;
  void discardFile();
  void sortTriggerWriters(edm::ProcessHistory const& history);
  void writeMetadataStrings(edm::RunForOutput const& run);
  void fillProvenance(TTree& metaDataTree, TTree& parameterSetsTree);
  void checkInputsAreNotWritten(std::vector<std::string> const& inputs) const;
  void refuseRecoverableLeftover(std::filesystem::path const& leftover) const;

  std::string fileName_;
  std::string logicalFileName_;
  std::int32_t compressionLevel_;
  std::int32_t eventsSinceFlush_ = 0;
  std::string compressionAlgorithm_;
  bool saveProvenance_;
  bool fakeName_;
  std::int32_t autoFlush_;
  std::int32_t checkpointEvents_;        // cap on autoFlush_ once the baskets are optimised; 0: none
  bool rntuple_;                         // outputFormat "RNTuple": Events is written by rntupleEvents_
  bool overwritePartial_;                // replace a recoverable leftover of a killed job
  std::int32_t largestEventBasket_ = 0;  // after the optimisation, by algorithm; 0: no limit
  edm::ProcessHistoryRegistry processHistoryRegistry_;
  edm::JobReport::Token jobReportToken_ = 0;

  std::unique_ptr<vorn::FileInProgress> output_;  // the file's temporary name, while open
  std::unique_ptr<TFile> file_;
  // Beside the file while it is open: what rebuilds it after a crash, as of
  // the last flush of the event tree.
  std::unique_ptr<rootio::RecoveryJournal> journal_;
  rootio::CompressionQueueStats compression_;  // of the file last closed
  TTree* eventTree_ = nullptr;                 // with outputFormat "RNTuple", the staging tree of the branch writers
  std::unique_ptr<RNTupleEventsOutput> rntupleEvents_;
  TTree* lumiTree_ = nullptr;
  TTree* runTree_ = nullptr;
  TTree* metaDataTree_ = nullptr;
  TTree* parameterSetsTree_ = nullptr;

  struct EventIDBuffer {
    std::uint32_t run = 0;
    std::uint32_t luminosityBlock = 0;
    std::uint64_t event = 0;
  } eventID_;
  struct LumiIDBuffer {
    std::uint32_t run = 0;
    std::uint32_t luminosityBlock = 0;
  } lumiID_;
  std::uint32_t runID_ = 0;

  std::vector<TableOutputBranches> tableWriters_;
  std::vector<TriggerOutputBranches> triggerWriters_;
  bool triggerWritersSorted_ = false;
  std::vector<EventStringOutputBranches> eventStringWriters_;
  std::vector<HistogramOutputDirectory> histogramDirectories_;
  std::vector<SummaryTableOutputBranches> runTableWriters_;
  std::vector<SummaryTableOutputBranches> lumiTableWriters_;
  std::vector<std::pair<std::string, edm::EDGetToken>> metadataEntries_;
};
