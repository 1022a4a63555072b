// "EmptySource": runs, luminosity blocks and events with ids only, no
// products. For tests and benchmarks of modules that make everything
// themselves.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"

namespace edm {
namespace {

// Steps through counters, one item per call of next. With 5 events, 2 per block, 2 blocks per run
// and the other defaults, it gives run 1, block 1, events 1 and 2, block 2, events 3 and 4, run 2,
// block 1, event 5, then stop.
class EmptySource : public InputSource {
public:
  explicit EmptySource(ParameterSet const& pset)
      : InputSource(pset),
        numberOfEvents_(pset.getUntrackedParameter<std::uint64_t>("numberOfEvents")),
        eventsPerLumi_(pset.getUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock")),
        lumisPerRun_(pset.getUntrackedParameter<std::uint32_t>("luminosityBlocksPerRun")),
        run_(pset.getUntrackedParameter<std::uint32_t>("firstRun")),
        firstLumi_(pset.getUntrackedParameter<std::uint32_t>("firstLuminosityBlock")),
        lumi_(firstLumi_),
        event_(pset.getUntrackedParameter<std::uint64_t>("firstEvent")) {}

  static void fillDescriptions(ConfigurationDescriptions& descriptions) {
    ParameterSetDescription desc;
    // The one parameter declared without a default; the others start from 0 or 1.
    desc.addUntracked<std::uint64_t>("numberOfEvents")->setComment("events to make");
    desc.addUntracked<std::uint32_t>("eventsPerLuminosityBlock", 0)
        ->setComment("events in each luminosity block; 0: all in one");
    desc.addUntracked<std::uint32_t>("luminosityBlocksPerRun", 0)
        ->setComment("luminosity blocks in each run; 0: all in one");
    desc.addUntracked<std::uint32_t>("firstRun", 1)->setComment("number of the first run");
    desc.addUntracked<std::uint32_t>("firstLuminosityBlock", 1)
        ->setComment("number of the first luminosity block of every run");
    desc.addUntracked<std::uint64_t>("firstEvent", 1)->setComment("number of the first event");
    descriptions.addDefault(desc);
  }

  SourceItem next() override {
    if (!runStarted_) {
      runStarted_ = true;
      lumiStarted_ = false;
      return SourceItem::run(run_);
    }
    if (!lumiStarted_) {
      lumiStarted_ = true;
      return SourceItem::luminosityBlock(run_, lumi_);
    }
    // Tested before the change of block, so that the end opens no empty block: with 4 events and 2
    // per block, stop follows event 4 directly. With 0 events there is still one run and one
    // block.
    if (made_ == numberOfEvents_) return SourceItem::stop();
    if (eventsPerLumi_ != 0 && inLumi_ == eventsPerLumi_) {
      inLumi_ = 0;
      ++lumisInRun_;
      lumiStarted_ = false;
      if (lumisPerRun_ != 0 && lumisInRun_ == lumisPerRun_) {
        lumisInRun_ = 0;
        ++run_;
        // Block numbers start over in each run, while event_ keeps counting across blocks and
        // runs.
        lumi_ = firstLumi_;
        runStarted_ = false;
      } else {
        ++lumi_;
      }
      // Goes one level deep: lumiStarted_ or runStarted_ was just cleared, so the nested call
      // returns a block or a run at once.
      return next();
    }
    ++inLumi_;
    ++made_;
    return SourceItem::event(EventID(run_, lumi_, event_++));
  }

  void readEvent(Event&) override {}

  std::optional<std::uint64_t> size() const override { return numberOfEvents_; }
  // A value of 0 is passed on as it is and means one block for all events, not an unknown size.
  std::optional<std::uint64_t> eventsPerLuminosityBlock() const override { return eventsPerLumi_; }

private:
  std::uint64_t numberOfEvents_;
  std::uint32_t eventsPerLumi_, lumisPerRun_;
  RunNumber_t run_;
  // lumi_ is initialized from firstLumi_, so it must stay declared after it.
  LuminosityBlockNumber_t firstLumi_, lumi_;
  EventNumber_t event_;
  std::uint64_t made_ = 0;
  // Events so far in the open block, and blocks completed in the current run.
  std::uint32_t inLumi_ = 0, lumisInRun_ = 0;
  bool runStarted_ = false, lumiStarted_ = false;
};

}  // namespace
}  // namespace edm

DEFINE_FWK_INPUT_SOURCE_NAMED(edm::EmptySource, "EmptySource");
