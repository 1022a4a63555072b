#include "plugins/PellixOutputModule.h"

#include "base/interface/FileInProgress.h"
#include "base/interface/SameFile.h"
#include "dataformats/interface/UniqueString.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Digest.h"
#include "framework/interface/Exception.h"
#include "framework/interface/GlobalIdentifier.h"
#include "framework/interface/Handle.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/Service.h"
#include "plugins/ProvenanceTrees.h"

#include "rootio/interface/Compression.h"
#include "rootio/interface/RecoveryJournal.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TTree.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <utility>

namespace {
constexpr int kBufferSize = 32000;
constexpr int kProvenanceBasketSize = 16384;
constexpr int kSplitLevel = 99;
// Most events between two checkpoints: at ZLIB 9 a stop signal then waits
// seconds for the open cluster's compression, not the half minute a cluster
// of ~10 MB could take on a busy machine, for 1.6% more bytes.
constexpr int kDefaultCheckpointEvents = 5000;
// Every algorithm takes the levels 1 to 9 (0: no compression).
constexpr int kMaxCompressionLevel = 9;

// Formats of the Events table.
std::string const kTTree = "TTree";
std::string const kRNTuple = "RNTuple";

bool writesRNTuple(edm::ParameterSet const& pset) {
  const std::string format = pset.getUntrackedParameter<std::string>("outputFormat", kTTree);
  if (format != kTTree && format != kRNTuple)
    throw vorn::Exception("Configuration") << "PellixOutputModule configured with unknown outputFormat '" << format
                                           << "'\nAllowed output formats are TTree and RNTuple\n";
  return format == kRNTuple;
}

// Float-to-integer with saturation: a huge budget or flush interval must not
// overflow the conversion.
// The algorithms "compressionAlgorithm" may name; ZSTD and LZ4 are pellix's
// additions.
//
// Each with the largest Events basket after the optimisation: a large branch
// then writes several baskets per cluster, compressed on the job's threads
// while the next events fill, and a stop waits only for the last basket of
// each branch (a checkpoint waits for none). Measured on the main job
// against baskets of a whole cluster: ZLIB's own window, 32 KiB, costs 2%
// more bytes and saves a fifth of the ZLIB 9 time; the others lose 1% at
// 128 KiB (5% at 32 KiB).
struct NamedAlgorithm {
  char const* name;
  ROOT::RCompressionSetting::EAlgorithm::EValues algorithm;
  std::int32_t largestEventBasket;
};
constexpr NamedAlgorithm kAlgorithms[] = {{"ZLIB", ROOT::RCompressionSetting::EAlgorithm::kZLIB, 32768},
                                          {"LZMA", ROOT::RCompressionSetting::EAlgorithm::kLZMA, 131072},
                                          {"ZSTD", ROOT::RCompressionSetting::EAlgorithm::kZSTD, 131072},
                                          {"LZ4", ROOT::RCompressionSetting::EAlgorithm::kLZ4, 131072}};

// "ZLIB, LZMA, ZSTD and LZ4"
std::string algorithmNames() {
  std::string names;
  const std::size_t n = std::size(kAlgorithms);
  // The first name takes no separator and is tested first, so a list of one name would not start
  // with " and ". Four names get "", ", ", ", " and " and ".
  for (std::size_t i = 0; i < n; ++i)
    names.append(i == 0 ? "" : i + 1 == n ? " and " : ", ").append(kAlgorithms[i].name);
  return names;
}

// The negated test sends NaN, like zero and negative values, to 0. The largest std::int32_t
// becomes 2147483648 as a float, one more than the type holds, so the upper test uses >= and
// returns the limit itself; the next smaller float, 2147483520, converts exactly.
template <typename Int>
Int saturate(float value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<float>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}
}  // namespace

PellixOutputModule::PellixOutputModule(edm::ParameterSet const& pset)
    : edm::one::OutputModule<>(pset),
      fileName_(pset.getUntrackedParameter<std::string>("fileName")),
      logicalFileName_(pset.getUntrackedParameter<std::string>("logicalFileName")),
      compressionLevel_(pset.getUntrackedParameter<int>("compressionLevel")),
      compressionAlgorithm_(pset.getUntrackedParameter<std::string>("compressionAlgorithm")),
      saveProvenance_(pset.getUntrackedParameter<bool>("saveProvenance", true)),
      fakeName_(pset.getUntrackedParameter<bool>("fakeNameForDunlo", false)),
      autoFlush_(pset.getUntrackedParameter<int>("autoFlush", -10000000)),
      checkpointEvents_(pset.getUntrackedParameter<int>("checkpointEvents", kDefaultCheckpointEvents)),
      rntuple_(writesRNTuple(pset)),
      overwritePartial_(pset.getUntrackedParameter<bool>("overwritePartial", false)) {
  checkCompressionLevel();
}

// A level outside the algorithm's range would end up in the file's
// compression setting (42 with ZLIB reads as 142, another algorithm), so it
// stops the job before any file is made. An unknown algorithm is reported
// when the file is opened.
void PellixOutputModule::checkCompressionLevel() const {
  for (NamedAlgorithm const& a : kAlgorithms)
    if (compressionAlgorithm_ == a.name && (compressionLevel_ < 0 || compressionLevel_ > kMaxCompressionLevel))
      throw vorn::Exception("Configuration")
          << "PellixOutputModule: compressionLevel " << compressionLevel_ << " is not a level of " << a.name
          << ", which takes 1 (fastest) to " << kMaxCompressionLevel << " (smallest), or 0 for no compression";
}

PellixOutputModule::~PellixOutputModule() = default;

void PellixOutputModule::fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
  edm::ParameterSetDescription desc;
  desc.addUntracked<std::string>("fileName");
  desc.addUntracked<std::string>("logicalFileName", "");
  desc.addUntracked<int>("compressionLevel", 9)->setComment("ROOT compression level of output file.");
  desc.addUntracked<std::string>("compressionAlgorithm", "ZLIB")
      ->setComment("Algorithm used to compress data in the ROOT output file, allowed values are " + algorithmNames());
  desc.addUntracked<bool>("saveProvenance", true)->setComment("Save process provenance information, e.g. for Scrivel");
  desc.addUntracked<bool>("fakeNameForDunlo", false)
      ->setComment(
          "Change the OutputModule name in the fwk job report to fake PoolOutputModule. This is needed to run on "
          "dunlo (and publish) till dunlo is fixed");
  desc.addUntracked<int>("autoFlush", -10000000)->setComment("Autoflush parameter for ROOT file");
  desc.addUntracked<int>("checkpointEvents", kDefaultCheckpointEvents)
      ->setComment(
          "Most events between two ends of clusters of the Events tree, from the 1000th event on (a cap on the "
          "interval autoFlush gives; 0: no cap). Each cluster's end is a checkpoint of the recovery journal: a killed "
          "job loses the events after the last one, and a stop signal waits for the open cluster to be compressed. "
          "Smaller clusters cost file size.");
  desc.addUntracked<bool>("overwritePartial", false)
      ->setComment(
          "Replace the file a killed job left under this file's temporary name (fileName plus .partial), with its "
          "recovery journal, instead of refusing to start (pellix-recover rebuilds that file)");

  desc.addUntracked<std::string>("outputFormat", kTTree)
      ->setComment(
          "Format of the Events table: TTree, or RNTuple (a collection per table, a field per column; clusters of "
          "checkpointEvents events, see docs/rntuple.md). The other trees stay TTrees.");

  edm::ParameterSetDescription anything;
  anything.setAllowAnything();
  desc.addUntracked<edm::ParameterSetDescription>("dataset", anything)
      ->setComment("PSet is only used by Data Operations and not by this module.");
  desc.add<edm::ParameterSetDescription>("branches", anything);

  edm::OutputModule::fillDescription(
      desc, {"drop *", "keep pellixFlatTable_*Table_*_*", "keep edmTriggerResults_*_*_*", "keep String_*_genModel_*",
             "keep pellixMergeableCounterTable_*Table_*_*", "keep pellixUniqueString_pellixMetadata_*_*",
             "keep pellixHistogramFills_*_*_*"});
  descriptions.addDefault(desc);
}

void PellixOutputModule::openFile(edm::FileBlock const& block) {
  checkInputsAreNotWritten(block.inputFiles);
  // Written aside and renamed at closing: what had the name stays until then.
  output_ = std::make_unique<vorn::FileInProgress>(
      fileName_, [this](std::filesystem::path const& leftover) { refuseRecoverableLeftover(leftover); });
  file_ = TFile::CreateAs(output_->path().string(), fileName_, compressionLevel_);
  journal_ = std::make_unique<rootio::RecoveryJournal>(*file_);
  file_->cd();

  edm::Service<edm::JobReport> jobReport;
  jobReportToken_ = jobReport->outputFileOpened(
      fileName_, logicalFileName_, "", fakeName_ ? "PoolOutputModule" : "PellixOutputModule", moduleLabel(),
      edm::createGlobalIdentifier(), "", vorn::Digest().digest().toString(), std::vector<std::string>());

  setCompressionAlgorithm();

  tableWriters_.clear();
  triggerWriters_.clear();
  eventStringWriters_.clear();
  histogramDirectories_.clear();
  runTableWriters_.clear();
  lumiTableWriters_.clear();
  triggerWritersSorted_ = false;

  classifyEventProducts();
  classifyRunAndLumiProducts(edm::InRun, runTableWriters_);
  classifyRunAndLumiProducts(edm::InLumi, lumiTableWriters_);
  createTrees();
}

void PellixOutputModule::setCompressionAlgorithm() {
  for (NamedAlgorithm const& a : kAlgorithms) {
    if (compressionAlgorithm_ == a.name) {
      file_->SetCompressionAlgorithm(a.algorithm);
      largestEventBasket_ = a.largestEventBasket;
      return;
    }
  }
  throw vorn::Exception("Configuration") << "PellixOutputModule configured with unknown compression algorithm '"
                                         << compressionAlgorithm_ << "'\n"
                                         << "Allowed compression algorithms are " << algorithmNames() << "\n";
}

// Picks a writer by the class name of each kept event product. A string is accepted only with the
// instance name "genModel"; any other falls through to the exception, so a product that cannot be
// written stops the job at opening instead of being dropped silently.
void PellixOutputModule::classifyEventProducts() {
  for (auto const& [desc, token] : keptProducts()[edm::InEvent]) {
    if (desc->className() == "pellix::FlatTable") {
      tableWriters_.emplace_back(*desc, token);
    } else if (desc->className() == "edm::TriggerResults") {
      triggerWriters_.emplace_back(*desc, token);
    } else if (desc->className() == "std::basic_string<char,std::char_traits<char> >" &&
               desc->productInstanceName() == "genModel") {
      eventStringWriters_.emplace_back(*desc, token, true);
    } else if (desc->className() == "pellix::HistogramFills") {
      histogramDirectories_.emplace_back(*desc, token);
    } else {
      throw vorn::Exception("Configuration") << "PellixOutputModule cannot handle class " << desc->className();
    }
  }
}

void PellixOutputModule::classifyRunAndLumiProducts(edm::BranchType branchType,
                                                    std::vector<SummaryTableOutputBranches>& writers) {
  for (auto const& [desc, token] : keptProducts()[branchType]) {
    if (desc->className() == "pellix::MergeableCounterTable") {
      writers.emplace_back(*desc, token);
    } else if (desc->className() == "pellix::UniqueString" && desc->moduleLabel() == "pellixMetadata") {
      // The instance name becomes the key under which writeMetadataStrings stores the text in the
      // file.
      metadataEntries_.emplace_back(desc->productInstanceName(), token);
    } else {
      throw vorn::Exception("Configuration")
          << "PellixOutputModule cannot handle class " << desc->className()
          << (branchType == edm::InRun ? " in Run branch" : " in LuminosityBlock branch");
    }
  }
}

void PellixOutputModule::createTrees() {
  eventTree_ = new TTree("Events", "Events", kSplitLevel, file_.get());
  eventTree_->SetAutoSave(0);
  eventTree_->SetAutoFlush(0);
  eventTree_->Branch("run", &eventID_.run, "run/i", kBufferSize);
  eventTree_->Branch("luminosityBlock", &eventID_.luminosityBlock, "luminosityBlock/i", kBufferSize);
  eventTree_->Branch("event", &eventID_.event, "event/l", kBufferSize);
  if (rntuple_) {
    int const interval = checkpointEvents_ > 0 ? checkpointEvents_
                         : autoFlush_ > 0      ? autoFlush_
                                               : kDefaultCheckpointEvents;
    rntupleEvents_ = std::make_unique<RNTupleEventsOutput>(*file_, file_->GetCompressionSettings(),
                                                           static_cast<std::uint64_t>(interval));
  }

  // The summary and provenance trees are small: no periodic header rewrites.
  lumiTree_ = new TTree("LuminosityBlocks", "LuminosityBlocks", kSplitLevel, file_.get());
  lumiTree_->SetAutoSave(0);
  lumiTree_->Branch("run", &lumiID_.run, "run/i", kBufferSize);
  lumiTree_->Branch("luminosityBlock", &lumiID_.luminosityBlock, "luminosityBlock/i", kBufferSize);

  runTree_ = new TTree("Runs", "Runs", kSplitLevel, file_.get());
  runTree_->SetAutoSave(0);
  runTree_->Branch("run", &runID_, "run/i", kBufferSize);

  if (saveProvenance_) {
    metaDataTree_ = new TTree(edm::poolNames::metaDataTreeName().c_str(), "Job metadata", kSplitLevel, file_.get());
    metaDataTree_->SetAutoSave(0);
    parameterSetsTree_ =
        new TTree(edm::poolNames::parameterSetsTreeName().c_str(), "Parameter sets", kSplitLevel, file_.get());
    parameterSetsTree_->SetAutoSave(0);
  }
}

void PellixOutputModule::flushEvents() {
  eventTree_->FlushBaskets();
  // Committed once the cluster's last baskets are written, while the next fill.
  journal_->capture({eventTree_, lumiTree_, runTree_});
}

void PellixOutputModule::fillRNTuple() {
  if (rntupleEvents_->fill(*eventTree_)) journal_->checkpoint({lumiTree_, runTree_}, {&rntupleEvents_->writer()});
}

// The staging tree is not part of the file.
void PellixOutputModule::closeRNTuple(TTree* stagingTree) {
  rntupleEvents_->close(*stagingTree);
  rntupleEvents_.reset();
  stagingTree->SetDirectory(nullptr);
  delete stagingTree;
}

void PellixOutputModule::optimizeBaskets() {
  flushEvents();
  auto const totBytes = static_cast<float>(eventTree_->GetTotBytes());
  auto const zipBytes = static_cast<float>(eventTree_->GetZipBytes());
  float budget = 0;
  if (autoFlush_ > 0) {
    budget = totBytes / (1000.0f / static_cast<float>(autoFlush_));
  } else if (zipBytes == 0) {
    budget = static_cast<float>(kDefaultBasketBudget);
  } else {
    // A negative setting is a compressed size per cluster: turn it into the
    // number of events that compress to about that size.
    budget = static_cast<float>(-autoFlush_) * (totBytes / zipBytes);
    autoFlush_ = saturate<std::int32_t>(1000.0f / (-zipBytes / static_cast<float>(autoFlush_)));
  }
  // Counted in events, never in time, so the layout is the same on any machine.
  if (checkpointEvents_ > 0 && (autoFlush_ < 0 || autoFlush_ > checkpointEvents_)) autoFlush_ = checkpointEvents_;
  // Baskets need not hold more than the cluster they belong to: sized for a
  // larger one, no basket would be written (and compressed) before the
  // cluster's end.
  if (autoFlush_ > 0)
    budget = std::min(budget, totBytes / (static_cast<float>(kEventsBeforeOptimize) / static_cast<float>(autoFlush_)));
  eventTree_->SetMaxBasketSize(largestEventBasket_);
  eventTree_->OptimizeBaskets(saturate<std::uint32_t>(budget), 1.0f, "");
}

void PellixOutputModule::manageFlushing() {
  // With autoFlush 0 the baskets are not resized, checkpointEvents has no effect, and the one
  // checkpoint is the one taken at closing.
  if (autoFlush_ == 0) return;
  // write calls this once before each Fill, so the entry count meets this value once per tree and
  // the sizes are set a single time.
  if (eventTree_->GetEntriesFast() == kEventsBeforeOptimize) optimizeBaskets();
  if (eventsSinceFlush_ == autoFlush_) {
    flushEvents();
    // Restarts at 1, not 0, because the event that write is about to fill already belongs to the
    // new cluster. With an interval of 200 the next flush then comes exactly 200 calls later.
    eventsSinceFlush_ = 1;
  } else {
    ++eventsSinceFlush_;
  }
}

// Orders the writers by the position of their process in the history, highest first; the stable
// sort keeps the existing order among writers of one process. It needs a process history, so it
// waits for the first event, and that order then holds for all later events.
void PellixOutputModule::sortTriggerWriters(edm::ProcessHistory const& history) {
  auto position = [&](TriggerOutputBranches const& writer) { return history.indexOf(writer.processName()); };
  // Newest process first, so it claims the plain branch names.
  std::stable_sort(
      triggerWriters_.begin(), triggerWriters_.end(),
      [&](TriggerOutputBranches const& a, TriggerOutputBranches const& b) { return position(a) > position(b); });
  triggerWritersSorted_ = true;
}

void PellixOutputModule::write(edm::EventForOutput const& event) {
  edm::Service<edm::JobReport> jobReport;
  jobReport->eventWrittenToFile(jobReportToken_, event.id().run(), event.id().event());

  if (!rntuple_) manageFlushing();

  eventID_.run = event.id().run();
  eventID_.luminosityBlock = event.id().luminosityBlock();
  eventID_.event = event.id().event();

  for (TableOutputBranches& writer : tableWriters_) writer.fill(event, *eventTree_, false);
  for (TableOutputBranches& writer : tableWriters_) writer.fill(event, *eventTree_, true);

  if (!triggerWritersSorted_) sortTriggerWriters(event.processHistory());
  for (TriggerOutputBranches& writer : triggerWriters_) writer.fill(event, *eventTree_);
  for (EventStringOutputBranches& writer : eventStringWriters_) writer.fill(event, *eventTree_);
  for (HistogramOutputDirectory& histograms : histogramDirectories_) histograms.fill(event);

  if (rntuple_) {
    fillRNTuple();
  } else {
    eventTree_->Fill();
  }
  processHistoryRegistry_.registerProcessHistory(event.processHistory());
}

// Adds one row and does not flush it; the checkpoints made while events are flushed include this
// tree too.
void PellixOutputModule::writeLuminosityBlock(edm::LuminosityBlockForOutput const& lumi) {
  edm::Service<edm::JobReport> jobReport;
  jobReport->reportLumiSection(jobReportToken_, lumi.run(), lumi.luminosityBlock(), 0);

  lumiID_.run = lumi.run();
  lumiID_.luminosityBlock = lumi.luminosityBlock();
  for (SummaryTableOutputBranches& writer : lumiTableWriters_) writer.fill(lumi, *lumiTree_);
  lumiTree_->Fill();
  processHistoryRegistry_.registerProcessHistory(lumi.processHistory());
}

// Stores each string once per file, however many runs bring it. The first run writes the key;
// later runs must bring the same text, and a different one throws.
void PellixOutputModule::writeMetadataStrings(edm::RunForOutput const& run) {
  for (auto const& [name, token] : metadataEntries_) {
    edm::Handle<pellix::UniqueString> handle;
    run.getByToken(token, handle);
    std::string const& value = handle->value();

    TObject* stored = file_->Get(name.c_str());
    // Objects read back from a key belong to us; attached ones (trees) to the file.
    std::unique_ptr<TObject> owned(stored != nullptr && !file_->GetList()->Contains(stored) ? stored : nullptr);
    if (auto const* text = dynamic_cast<TObjString const*>(stored)) {
      // A null result of the cast means that nothing, or nothing that is a string, has this name
      // yet, and the value is written below.
      if (text->GetString() != value)
        throw vorn::Exception("LogicError") << "Inconsistent pellixMetadata " << name << " (" << value << ")";
    } else {
      const TObjString fresh(value.c_str());
      file_->WriteTObject(&fresh, name.c_str(), "");
    }
  }
}

void PellixOutputModule::writeRun(edm::RunForOutput const& run) {
  edm::Service<edm::JobReport> jobReport;
  jobReport->reportRunNumber(jobReportToken_, run.run());

  runID_ = run.run();
  for (SummaryTableOutputBranches& writer : runTableWriters_) writer.fill(run, *runTree_);
  // Comes before Fill, so a run whose metadata contradicts an earlier run throws without leaving a
  // row in the tree.
  writeMetadataStrings(run);
  runTree_->Fill();
  processHistoryRegistry_.registerProcessHistory(run.processHistory());
}

// The file, its temporary name and the journal beside that are all written.
void PellixOutputModule::checkInputsAreNotWritten(std::vector<std::string> const& inputs) const {
  std::string const temporary = vorn::FileInProgress::temporaryPathFor(fileName_).string();
  std::string const journal = rootio::RecoveryJournal::pathFor(temporary);
  for (std::string const& input : inputs)
    for (std::string const& written : {fileName_, temporary, journal})
      if (vorn::sameFile(input, written))
        throw vorn::Exception("Configuration")
            << "PellixOutputModule: the output file " << fileName_
            << (written == fileName_
                    ? std::string()
                    : " is written as " + temporary + " (with its recovery journal " + journal + "), and " + written)
            << " is the job's input file " << input
            << "; writing it would destroy the input: choose another output file";
}

// A killed job's file with its journal holds events pellix-recover can
// rebuild: a new job does not delete them unless told to.
void PellixOutputModule::refuseRecoverableLeftover(std::filesystem::path const& leftover) const {
  std::string const journal = rootio::RecoveryJournal::pathFor(leftover.string());
  std::error_code ignored;
  if (overwritePartial_ || !std::filesystem::exists(journal, ignored)) return;
  throw vorn::Exception("Configuration")
      << "PellixOutputModule: " << leftover.string() << " holds the data of an earlier job on " << fileName_
      << " that did not finish (its recovery journal " << journal << " is beside it); run 'pellix-recover " << fileName_
      << "' to rebuild that file, or run the job again with --overwrite-partial to replace it";
}

void PellixOutputModule::fillProvenance(TTree& metaDataTree, TTree& parameterSetsTree) {
  edm::fillParameterSetBranch(&parameterSetsTree, kProvenanceBasketSize);
  edm::fillProcessHistoryBranch(&metaDataTree, kProvenanceBasketSize, processHistoryRegistry_);
  // TTree::Fill is not called for these trees, so -1 makes each take its entry count from its
  // branches. A tree without branches has nothing to count and is left alone.
  for (TTree* tree : {&metaDataTree, &parameterSetsTree})
    if (tree->GetNbranches() > 0) tree->SetEntries(-1);
}

void PellixOutputModule::reallyCloseFile() {
  // Also called after a failed job; the file may have failed before its trees.
  if (!file_) return;
  // From here on the module is closed, even when closing fails: the trees
  // belong to the file, and a failed close is not tried again.
  std::unique_ptr<vorn::FileInProgress> output = std::move(output_);
  std::unique_ptr<TFile> file = std::move(file_);
  std::unique_ptr<rootio::RecoveryJournal> journal = std::move(journal_);
  TTree* const eventTree = std::exchange(eventTree_, nullptr);
  TTree* const lumiTree = std::exchange(lumiTree_, nullptr);
  TTree* const runTree = std::exchange(runTree_, nullptr);
  TTree* const metaDataTree = std::exchange(metaDataTree_, nullptr);
  TTree* const parameterSetsTree = std::exchange(parameterSetsTree_, nullptr);
  // After a write error (in the file or its journal: the disk is full, say)
  // the file is only released under its temporary name, the error was
  // reported; the journal's last checkpoint stays for pellix-recover.
  if (file->HasWriteError() || journal->failed()) {
    rntupleEvents_.reset();
    file->Abandon();
    return;
  }
  try {
    if (metaDataTree != nullptr) fillProvenance(*metaDataTree, *parameterSetsTree);
    if (eventTree != nullptr && rntupleEvents_) {
      // Every event is in the journal, then the RNTuple closed: a job killed
      // in between loses none.
      if (rntupleEvents_->commit()) journal->checkpoint({lumiTree, runTree}, {&rntupleEvents_->writer()});
      closeRNTuple(eventTree);
      journal->checkpoint({lumiTree, runTree});
    } else if (eventTree != nullptr) {
      // Every event is on disk now: a job killed while the file closes loses none.
      eventTree->FlushBaskets();
      journal->checkpoint({eventTree, lumiTree, runTree});
    }
    for (HistogramOutputDirectory const& histograms : histogramDirectories_) histograms.write(*file);
    file->Write();
    file->Close("");
  } catch (...) {
    // A file whose closing failed must not look closed: its header stays as
    // it was, and the journal stays for pellix-recover.
    rntupleEvents_.reset();
    file->Abandon();
    throw;
  }
  compression_ = file->GetCompressionQueueStats();
  journal->remove();
  output->commit();

  edm::Service<edm::JobReport> jobReport;
  jobReport->outputFileClosed(jobReportToken_);
}

// Returns an empty string when no compression threads were used.
std::string PellixOutputModule::writingSummary() const {
  if (compression_.threads == 0) return {};
  return "compressed " + std::to_string(compression_.records) + " baskets on " + std::to_string(compression_.threads) +
         " threads, at most " + std::to_string(compression_.mostWaiting) + " waiting (cap " +
         std::to_string(compression_.cap) + "); filling waited for room " + std::to_string(compression_.waits) +
         " times";
}

bool PellixOutputModule::wroteAnything() const {
  return eventTree_ != nullptr && (eventTree_->GetEntries() > 0 || lumiTree_->GetEntries() > 0 ||
                                   runTree_->GetEntries() > 0 || (rntupleEvents_ && rntupleEvents_->entries() > 0));
}

// Separates three cases: no open file, a file with rows, which is closed like that of a successful
// job, and a file without rows, which is discarded.
void PellixOutputModule::closeFileAfterFailure() {
  if (!file_) {
    // output_ without file_ means that openFile stopped while creating the file. After a normal
    // close both are null and nothing happens.
    if (output_) output_->discard();  // the file could not even start
    output_.reset();
    return;
  }
  if (wroteAnything()) {
    reallyCloseFile();
    return;
  }
  discardFile();
}

// A job that failed before writing anything leaves no file behind, and
// what had its name before as it was.
void PellixOutputModule::discardFile() {
  std::unique_ptr<vorn::FileInProgress> output = std::move(output_);
  std::unique_ptr<TFile> file = std::move(file_);
  std::unique_ptr<rootio::RecoveryJournal> journal = std::move(journal_);
  eventTree_ = lumiTree_ = runTree_ = metaDataTree_ = parameterSetsTree_ = nullptr;
  rntupleEvents_.reset();
  file->Abandon();
  output->discard();
  journal->remove();
}

DEFINE_FWK_MODULE(PellixOutputModule);
